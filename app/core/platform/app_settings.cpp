/*
 * Supplies the client's addresses, build identity, engine key and size limits. Apart from
 * version(), each getter looks at an environment variable first and uses a built-in value when
 * that is missing or empty; the build id and the limits also fall back when the variable does not
 * parse. Overrides are not cached, so a changed variable shows at the next call.
 * isAcceptableTransport() stands apart and judges a URL by its scheme and host alone.
 */
#include "core/platform/app_settings.h"

#include "build_config.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {
QString setting(const char *envName, const char *fallback)
{
    // A variable set to nothing counts as unset, so it cannot blank out a built-in value.
    const QString value = qEnvironmentVariable(envName);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

QUrl withTrailingSlash(QString text)
{
    // apiUrl() joins by plain text and relies on this slash: a base ending in "/v1" and the path
    // "tracks" give "/v1/tracks". A path with its own leading slash would give two.
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return QUrl(text);
}
} // namespace

QUrl AppSettings::apiBaseUrl()
{
    return withTrailingSlash(setting("KORVALUNE_API_BASE", BuildConfig::kApiBase));
}

QUrl AppSettings::apiUrl(const QString &path)
{
    // Paths are appended as text so that a base with a path prefix keeps it.
    return QUrl(apiBaseUrl().toString() + path);
}

QUrl AppSettings::websocketHost()
{
    return withTrailingSlash(setting("KORVALUNE_WS_HOST", BuildConfig::kWsHost));
}

QUrl AppSettings::websiteUrl()
{
    return QUrl(setting("KORVALUNE_WEBSITE_URL", BuildConfig::kWebsite));
}

QUrl AppSettings::supportUrl()
{
    return QUrl(setting("KORVALUNE_SUPPORT_URL", BuildConfig::kSupport));
}

QUrl AppSettings::supportBotUrl()
{
    return QUrl(setting("KORVALUNE_SUPPORT_BOT_URL", "https://korvalune.example/support/bot"));
}

QUrl AppSettings::supportChannelUrl()
{
    return QUrl(
        setting("KORVALUNE_SUPPORT_CHANNEL_URL", "https://korvalune.example/support/channel"));
}

QString AppSettings::buildId()
{
    static const QRegularExpression hex40(QStringLiteral("^[0-9a-f]{40}$"));
    const QString fromEnv = qEnvironmentVariable("KORVALUNE_BUILD_ID").toLower();
    // The override counts only as exactly 40 hex digits, in either case since it was lowercased
    // above; a shortened id is ignored.
    if (hex40.match(fromEnv).hasMatch())
        return fromEnv;
    return QString::fromLatin1(BuildConfig::kBuildId);
}

QString AppSettings::version()
{
    return QString::fromLatin1(BuildConfig::kVersion);
}

QByteArray AppSettings::enginePublicKey()
{
    const QByteArray key = QByteArray::fromBase64(
        setting("KORVALUNE_ENGINE_PUBLIC_KEY", BuildConfig::kEnginePublicKey).trimmed().toLatin1());
    // Whatever does not decode to 32 bytes becomes an empty array, so callers have one value to
    // test for "no usable key". A malformed override does not bring the built-in key back.
    return key.size() == 32 ? key : QByteArray();
}

qint64 AppSettings::maxReplyBodyBytes()
{
    constexpr qint64 kDefault = qint64(64) * 1024 * 1024;
    bool ok = false;
    const qint64 value = qEnvironmentVariable("KORVALUNE_MAX_REPLY_BYTES").toLongLong(&ok);
    // Text, an overflowing number, zero and negatives all give the 64 MiB default; the value is
    // plain bytes, without a unit suffix.
    return ok && value > 0 ? value : kDefault;
}

qint64 AppSettings::maxDownloadBytes(DownloadKind kind)
{
    // The 64-bit type matters: 4096 MiB is 4,294,967,296 bytes, too large for a 32-bit int.
    constexpr qint64 kMiB = 1024 * 1024;
    const char *variable = "";
    qint64 fallback = 0;
    switch (kind) {
    case DownloadKind::track:
        // An hour of 96 kHz 24-bit stereo PCM is just under 2 GiB.
        variable = "KORVALUNE_MAX_TRACK_BYTES";
        // 96,000 samples x 2 channels x 3 bytes x 3,600 seconds is 2,073,600,000 bytes, so 4 GiB
        // holds about two such hours.
        fallback = 4096 * kMiB;
        break;
    case DownloadKind::engine:
        variable = "KORVALUNE_MAX_ENGINE_BYTES";
        fallback = 1024 * kMiB;
        break;
    case DownloadKind::licenceBundle:
        variable = "KORVALUNE_MAX_LICENCE_BYTES";
        fallback = 512 * kMiB;
        break;
    case DownloadKind::report:
        variable = "KORVALUNE_MAX_REPORT_BYTES";
        fallback = 256 * kMiB;
        break;
    }
    bool ok = false;
    const qint64 value = qEnvironmentVariable(variable).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

bool AppSettings::isAcceptableTransport(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    // Unencrypted schemes go on to the loopback test; any other scheme, or none, is refused.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("ws"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Parses a literal address without a lookup, so a host name other than localhost leaves it
    // null and is refused even if it would resolve to this computer.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
