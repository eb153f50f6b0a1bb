// Korvalune: opens the window, loads the application library beside the program and runs the
// event loop. Only one instance runs per user; a later start hands its command line to it.

#include "command_line.h"
#include "host_application.h"
#include "host_trace.h"
#include "host_window.h"
#include "plugin_registrant.h"
#include "single_instance.h"
#include "window_geometry.h"

#include "main/app_entry.h"

#include <QDir>
#include <QLibrary>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
QtMessageHandler previousHandler = nullptr;

// Until the window stands, a fatal Qt message (no display, no platform plug-in) means the window
// cannot be had: end with 1 and say why, instead of aborting.
void startupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Korvalune: cannot create the window: %s\n", qPrintable(text));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

int fail(const QString &message) {
    std::fprintf(stderr, "Korvalune: %s\n", qPrintable(message));
    return 1;
}

QCoro::Task<void> handOver(SingleInstance *instance, QList<QByteArray> arguments, bool *delivered,
                           bool *done) {
    *delivered = co_await instance->forward(std::move(arguments));
    *done = true;
    QCoreApplication::exit(1);
}

int runSecondStart(int &argc, char **argv, const QString &directory, QList<QByteArray> arguments) {
    QCoreApplication application(argc, argv);
    SingleInstance instance(directory);
    bool delivered = false;
    bool done = false;
    auto handing = handOver(&instance, std::move(arguments), &delivered, &done);
    if (!done)
        application.exec();
    std::fprintf(stderr, delivered ? "Korvalune is already running; the command line was handed "
                                     "to it.\n"
                                   : "Korvalune is already running but did not answer.\n");
    return 1;
}
} // namespace

int main(int argc, char **argv) {
    // Taken before Qt removes its own options from argv.
    const QList<QByteArray> arguments = utf8Arguments(argc, argv);

    const QString directory = SingleInstance::defaultDirectory();
    std::unique_ptr<QLockFile> lock = SingleInstance::claim(directory);
    if (!lock)
        return runSecondStart(argc, argv, directory, arguments);

    previousHandler = qInstallMessageHandler(startupMessageHandler);
    HostApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvalune"));

    SingleInstance instance(directory);
    instance.keepLock(std::move(lock));

    HostWindow window;
    window.setWindowTitle(QString::fromUtf8(kHostWindowTitle));
    window.setGeometry(QRect(kHostWindowOrigin, kHostWindowSize));
    window.show();
    qInstallMessageHandler(previousHandler);
    if (const QScreen *screen = window.screen()) {
        const int dpi = qRound(96 * screen->devicePixelRatio());
        const PhysicalGeometry physical = scaleForDpi(kHostWindowOrigin, kHostWindowSize, dpi);
        hostTrace(QStringLiteral("window %1,%2 %3x%4 at %5 dpi")
                      .arg(physical.origin.x())
                      .arg(physical.origin.y())
                      .arg(physical.size.width())
                      .arg(physical.size.height())
                      .arg(dpi)
                      .toUtf8());
    }

    // The first frame goes out before the library loads: loading it and the libraries it
    // needs (media, keychain, crypto) takes longer than opening the window itself. A later
    // start meanwhile finds the lock taken and waits for the listener below.
    window.waitForFirstFrame(250);

    PluginHost pluginHost{&window, &instance};
    if (!registerPlugins(pluginHost))
        return 1;

    // "app" becomes libapp.so on Linux, app.dll on Windows.
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("app")));
    if (!library.load())
        return fail(QStringLiteral("cannot load the application library: ") +
                    library.errorString());
    const auto entry =
        reinterpret_cast<KorvaluneEntryFunction>(library.resolve(kKorvaluneEntryPoint));
    if (!entry)
        return fail(QStringLiteral("the application library has no entry point %1: %2")
                        .arg(QString::fromLatin1(kKorvaluneEntryPoint), library.errorString()));

    std::vector<const char *> argumentPointers;
    for (const QByteArray &argument : arguments)
        argumentPointers.push_back(argument.constData());
    KorvaluneHostContext context;
    context.window = &window;
    context.argc = static_cast<int>(argumentPointers.size());
    context.argv = argumentPointers.data();
    if (entry(&context) != 0)
        return fail(QStringLiteral("the application library could not start"));
    application.setExceptionHandler(context.uncaughtException);

    return application.exec();
}
