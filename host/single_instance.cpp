/*
 * Lets one start of the program per lock directory act as the first and carries later command
 * lines to it. The start that gets the lock from claim() calls listen(); one that gets null calls
 * forward(), which sends a single encode() message over the local socket. On the receiving side
 * acceptConnections() gathers the bytes of each socket until decode() accepts them, then emits
 * commandLineReceived. Call listen() only with the lock held, because it removes any socket file
 * already at that name.
 */
#include "single_instance.h"

#include <QCoroLocalSocket>
#include <QCoroTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>
#include <chrono>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {
// Fifty attempts with a 100 ms pause after each give the first start about five seconds to open
// its socket, plus the time spent connecting.
constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = 100ms;
} // namespace

SingleInstance::SingleInstance(QString directory, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultDirectory() {
    // The runtime folder belongs to the user alone (mode 0700), so no other account can take the
    // name first or read what a second start sends.
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty()) {
#ifdef Q_OS_WIN
        directory = QDir::tempPath();
#else
        directory = QDir::tempPath() + QStringLiteral("/korvalune-") + QString::number(::getuid());
#endif
    }
    QDir().mkpath(directory);
    return directory;
}

QString SingleInstance::serverName() const {
#ifdef Q_OS_WIN
    // Local sockets are named pipes on Windows, not files, so the user name and not the directory
    // separates users.
    return QStringLiteral("korvalune-instance-") + qEnvironmentVariable("USERNAME");
#else
    return QDir(m_directory).filePath(QStringLiteral("korvalune.socket"));
#endif
}

std::unique_ptr<QLockFile> SingleInstance::claim(const QString &directory) {
    auto lock =
        std::make_unique<QLockFile>(QDir(directory).filePath(QStringLiteral("korvalune.lock")));
    // Only a lock whose process has ended is stale, however long the first instance runs.
    lock->setStaleLockTime(0);
    // The zero timeout makes a later start give up at once instead of waiting for the holder.
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

QByteArray SingleInstance::encode(const QList<QByteArray> &arguments) {
    QJsonArray array;
    for (const QByteArray &argument : arguments)
        array.append(QString::fromUtf8(argument));
    const QByteArray body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // The prefix counts the body alone: an empty list gives the body [] and the prefix 00 00 00
    // 02, six bytes in all.
    QByteArray message(4, Qt::Uninitialized);
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), message.data());
    return message + body;
}

std::optional<QList<QByteArray>> SingleInstance::decode(const QByteArray &buffer) {
    if (buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // With a prefix of 10 and 12 bytes buffered, 12 - 4 = 8 is too few, so the caller must wait
    // for two more. Bytes beyond the announced length are ignored.
    if (length > kMaxMessageBytes || buffer.size() - 4 < qsizetype(length))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(buffer.mid(4, length), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<QByteArray> arguments;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        arguments.append(value.toString().toUtf8());
    }
    return arguments;
}

QCoro::Task<bool> SingleInstance::forward(QList<QByteArray> arguments) {
    const QByteArray message = encode(arguments);
    const QString name = serverName();
    // The first instance may still be starting: its socket appears a moment after its lock.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        auto coSocket = qCoro(socket);
        const bool connected = co_await coSocket.connectToServer(name);
        if (connected) {
            socket.write(message);
            // Ends when the queue is empty, the peer hangs up or a wait fails. True from forward()
            // means the bytes were written, not that the first start decoded them.
            while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState) {
                const auto written = co_await coSocket.waitForBytesWritten(5000);
                if (!written)
                    break;
            }
            const bool sent = socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            co_return sent;
        }
        co_await QCoro::sleepFor(kConnectPause);
    }
    co_return false;
}

bool SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to an instance that has ended.
    QLocalServer::removeServer(serverName());
    if (!m_server->listen(serverName()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Shared because the lambda is copied into two connections and also called directly; all
        // copies must append to the same bytes.
        auto buffer = std::make_shared<QByteArray>();
        auto handle = [this, socket, buffer] {
            buffer->append(socket->readAll());
            const auto arguments = decode(*buffer);
            const bool done = arguments || socket->state() != QLocalSocket::ConnectedState ||
                              buffer->size() > 4 + kMaxMessageBytes;
            if (!done)
                return;
            // Disconnecting first keeps a later disconnected signal from running the handler again
            // and emitting the same command line twice.
            socket->disconnect(this);
            socket->deleteLater();
            if (arguments)
                Q_EMIT commandLineReceived(*arguments);
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        connect(socket, &QLocalSocket::disconnected, this, handle);
        // Data may have arrived before the signals were connected, and no readyRead would announce
        // it again.
        handle();
    }
}
