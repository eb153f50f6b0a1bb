#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;

// Makes sure one Korvalune runs per user. The first start holds a lock file and listens on a
// local socket beside it, both in the user's private runtime folder; a later start finds the
// lock taken, hands its command line to the socket and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `directory` holds the lock and the socket: the user's runtime folder by default.
    explicit SingleInstance(QString directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultDirectory();

    // The lock of the first start, or nothing when another start holds it. Taken before the
    // application object exists, so that a later start can end without opening a display.
    static std::unique_ptr<QLockFile> claim(const QString &directory);
    // The first start keeps its lock here until it ends.
    void keepLock(std::unique_ptr<QLockFile> lock) { m_lock = std::move(lock); }

    // Later start: hands the arguments to the first one. False when none answered in time.
    QCoro::Task<bool> forward(QList<QByteArray> arguments);

    // First start: receives the command lines of later starts (the deep-link receiver).
    bool listen();

    QString serverName() const;

    // A command line on the wire: a 4-byte big-endian length, then a JSON array of strings.
    static QByteArray encode(const QList<QByteArray> &arguments);
    // The arguments of one complete message; nothing when `buffer` does not hold one yet or
    // holds something else.
    static std::optional<QList<QByteArray>> decode(const QByteArray &buffer);

    static constexpr int kMaxMessageBytes = 1 << 20;

Q_SIGNALS:
    void commandLineReceived(const QList<QByteArray> &arguments);

private:
    void acceptConnections();

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
