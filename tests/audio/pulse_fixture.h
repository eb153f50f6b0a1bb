#pragma once

// A private sound server for tests that listen: a PulseAudio daemon with one null sink, under a
// runtime folder of its own, started and ended by the test by its process id. Its monitor is
// recorded with parec, so a test can compare what played with what should have.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <sys/stat.h>
#include <vector>

class PulseFixture {
public:
    static constexpr int kRate = 48000;

    ~PulseFixture() { stop(); }

    // Empty when the daemon runs; otherwise why it does not.
    QString start() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        m_pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        m_parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
        if (daemon.isEmpty() || m_pactl.isEmpty() || m_parec.isEmpty())
            return QStringLiteral("pulseaudio, pactl or parec is not installed");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(runtime);
        QDir().mkpath(home);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        // The application's sink finds the server through the same variables.
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        qputenv("HOME", home.toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        m_daemon.setProgram(daemon);
        m_daemon.setArguments(
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
             // The machines that run the tests are busy; a server that is
             // late renders gaps that no client could have prevented.
             QStringLiteral("--high-priority=yes"), QStringLiteral("--realtime=yes"),
             QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=kvnull rate=48000"),
             QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix")});
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (m_daemon.state() != QProcess::Running)
                return QStringLiteral("pulseaudio ended: ") +
                       QString::fromLocal8Bit(m_daemon.readAll()).trimmed();
            QProcess info;
            info.start(m_pactl, {QStringLiteral("info")});
            if (info.waitForFinished(3000) && info.exitCode() == 0) {
                QProcess::execute(m_pactl,
                                  {QStringLiteral("set-default-sink"), QStringLiteral("kvnull")});
                return {};
            }
            QThread::msleep(50);
        }
        return QStringLiteral("pulseaudio did not answer within 10 s");
    }

    void stop() {
        stopRecording();
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(2000);
            }
        }
    }

    void startRecording() {
        m_recordingPath = m_dir.filePath(QStringLiteral("recording.raw"));
        QFile::remove(m_recordingPath);
        m_recorder.setProgram(m_parec);
        m_recorder.setArguments({QStringLiteral("-d"), QStringLiteral("kvnull.monitor"),
                                 QStringLiteral("--format=float32le"),
                                 QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                                 QStringLiteral("--latency-msec=250")});
        m_recorder.setStandardOutputFile(m_recordingPath);
        m_recorder.start();
        m_recorder.waitForStarted(5000);
        // Recording has begun once the monitor's data flows; what came before is the tail of
        // the sink's buffer, which the caller skips (see recordedFrames()).
        QElapsedTimer clock;
        clock.start();
        while (recordedFrames() < kRate * 3 / 10 && clock.elapsed() < 3000)
            QThread::msleep(10);
    }

    // Frames on disk so far: sound started after this point is at or after this frame.
    std::int64_t recordedFrames() const {
        return QFileInfo(m_recordingPath).size() / qint64(2 * sizeof(float));
    }

    // What has been recorded so far, while the recording goes on.
    std::vector<float> recordedSoFar() const {
        QFile file(m_recordingPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        std::vector<float> samples(std::size_t(bytes.size()) / (2 * sizeof(float)) * 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

    // Interleaved float stereo of what played since startRecording().
    std::vector<float> stopRecording() {
        if (m_recorder.state() == QProcess::NotRunning)
            return {};
        m_recorder.terminate();
        m_recorder.waitForFinished(5000);
        QFile file(m_recordingPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_recorder;
    QString m_pactl;
    QString m_parec;
    QString m_recordingPath;
};
