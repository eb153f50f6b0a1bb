#pragma once

#include <QString>
#include <QUrl>

// The few settings the client has. Each has a default fixed at build time that an
// environment variable overrides (see the README for the variable names).
class AppSettings
{
public:
    // The Service API base address, always ending with "/".
    static QUrl apiBaseUrl();
    // An address under the base: apiUrl("v1/sound/search").
    static QUrl apiUrl(const QString &path);
    static QUrl websocketHost();
    static QUrl websiteUrl();
    static QUrl supportUrl();
    // The two support chats of the profile page: a messenger bot and a messenger channel.
    static QUrl supportBotUrl();
    static QUrl supportChannelUrl();
    // 40 hexadecimal digits identifying this build.
    static QString buildId();
    static QString version();
    // The largest JSON or text reply body the client accepts, in bytes (64 MiB unless
    // KORVALUNE_MAX_REPLY_BYTES names another positive number). Files are streamed to disk
    // and not bound by it.
    static qint64 maxReplyBodyBytes();
    // The largest file of each kind the client downloads, in bytes; a download past it stops
    // and fails, so an endless body cannot fill the disk. Each has an environment variable.
    enum class DownloadKind { track, engine, licenceBundle, report };
    static qint64 maxDownloadBytes(DownloadKind kind);
    // The Ed25519 public key (32 raw bytes) a downloaded stem engine must be signed with;
    // empty when none is configured, and then no downloaded engine is ever started.
    static QByteArray enginePublicKey();

    // Plain http is only acceptable when the peer is this machine.
    static bool isAcceptableTransport(const QUrl &url);
};
