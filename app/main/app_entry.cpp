#include "main/app_entry.h"

#include "core/audio/audio_output.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/platform/service_locator.h"
#include "locator_service/locator_service.h"
#include "main/error_hooks.h"
#include "main/my_app.h"
#include "main/startup_trace.h"
#include "main/window_setup.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLayout>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {
QStringList launchArguments(const KorvaluneHostContext &context) {
    QStringList arguments;
    for (int i = 0; i < context.argc && context.argv; ++i)
        arguments.append(QString::fromUtf8(context.argv[i] ? context.argv[i] : ""));
    return arguments;
}

// The registry is filled first so that the first screen finds every entry it asks for. An
// error here (the preference store cannot be opened) ends start-up at this step and reaches
// the uncaught-error hook; no screen is shown.
QCoro::Task<void> startInterface(QPointer<QWidget> window) {
    co_await locator_service::init();
    if (!window)
        co_return;
    QLayout *layout = window->layout();
    if (!layout) {
        layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto *root = new MyApp(window);
    traceFirstPaint(root);
    layout->addWidget(root);
    root->setFocus(Qt::OtherFocusReason);
    startupTrace(QStringLiteral("interface-ready"));
}
} // namespace

extern "C" KORVALUNE_APP_EXPORT int korvalune_app_main(KorvaluneHostContext *context) {
    if (!context || !context->window ||
        !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fputs("korvalune: the application library needs a running QApplication and the "
                   "host window\n",
                   stderr);
        return 1;
    }

    const QStringList arguments = launchArguments(*context);
    if (startupTraceEnabled()) {
        const QByteArray json =
            QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
        startupTrace(QStringLiteral("args ") + QString::fromUtf8(json));
    }

    // The registry's single instances (network managers among them) go while Qt still runs,
    // not among the static destructors after it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { sl().reset(); });

    context->uncaughtException = &ErrorHooks::onFrameworkError;
    ErrorHooks::install();

    prepareMainWindow(context->window);
    // An idle sound device can take a second or two to play a new stream's first frames (it
    // has rendered that far ahead): the output opens as the program starts, so the first
    // track a user clicks does not wait for it.
    QTimer::singleShot(0, qApp, [] { AudioOutput::instance(); });

    fireAndForget(startInterface(QPointer<QWidget>(context->window)));
    return 0;
}
