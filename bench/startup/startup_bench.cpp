// Process start to first painted frame: Korvalune against a bare Qt window, the two started
// alternately in one run so that both meet the same machine load. Prints both medians and the
// ratio. Usage: bench_startup [runs per program, default 10]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
constexpr int kTimeoutMs = 60000;

struct Milestones {
    double firstFrame = 0;       // the window's first painted frame
    std::optional<double> ready; // the finished interface painted (Korvalune only)
};

// Milliseconds from the start of the process to its first-paint line and, where the program
// prints one, to its interface-painted line; nothing when the first frame never came.
std::optional<Milestones> timeToFirstPaint(const QString &program, const QProcessEnvironment &env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray output;
    std::optional<double> first;
    std::optional<double> ready;
    while (!ready && clock.elapsed() < kTimeoutMs) {
        if (!process.waitForReadyRead(1000) && process.state() == QProcess::NotRunning)
            break;
        output += process.readAllStandardOutput();
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (!first && output.contains("KORVALUNE_TRACE first-paint"))
            first = now;
        if (!ready && output.contains("KORVALUNE_TRACE interface-painted"))
            ready = now;
    }
    if (!process.waitForFinished(kTimeoutMs))
        process.kill();
    if (!first)
        return std::nullopt;
    return Milestones{*first, ready};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString korvalune = bin.filePath(QStringLiteral("Korvalune"));
    const QString bare = bin.filePath(QStringLiteral("bench_startup_bare"));

    QTemporaryDir home;
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KORVALUNE_TRACE", "1");
    env.insert("KORVALUNE_EXIT_AFTER_FIRST_PAINT", "1");
    // A closed loopback port: nothing leaves the machine.
    env.insert("KORVALUNE_API_BASE", "http://127.0.0.1:1/");

    // One start each that is not counted: the first one also fills the file cache.
    if (!timeToFirstPaint(korvalune, env) || !timeToFirstPaint(bare, env)) {
        std::fprintf(stderr, "bench_startup: a program did not report its first frame\n");
        return 1;
    }

    std::vector<double> app;
    std::vector<double> appReady;
    std::vector<double> baseline;
    for (int i = 0; i < runs; ++i) {
        const auto a = timeToFirstPaint(korvalune, env);
        const auto b = timeToFirstPaint(bare, env);
        if (!a || !b) {
            std::fprintf(stderr, "bench_startup: a program did not report its first frame\n");
            return 1;
        }
        app.push_back(a->firstFrame);
        if (a->ready)
            appReady.push_back(*a->ready);
        baseline.push_back(b->firstFrame);
    }

    const double appMedian = median(app);
    const double baseMedian = median(baseline);
    std::printf("start-up to first painted frame, %d runs each, offscreen\n", runs);
    std::printf("  Korvalune          median %8.1f ms\n", appMedian);
    std::printf("  bare Qt window     median %8.1f ms\n", baseMedian);
    std::printf("  ratio              %8.2f  (goal: at most 1.30)\n", appMedian / baseMedian);
    if (!appReady.empty()) {
        const double readyMedian = median(appReady);
        std::printf("start-up to the whole interface painted (library loaded, registry filled, "
                    "main page built)\n");
        std::printf("  Korvalune          median %8.1f ms  (%.2f x the bare window)\n",
                    readyMedian, readyMedian / baseMedian);
    }
    return 0;
}
