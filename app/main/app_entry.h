#pragma once

#include <QtGlobal>

class QWidget;

#define KORVALUNE_APP_EXPORT Q_DECL_EXPORT

// What the host hands the application library when it starts it.
struct KorvaluneHostContext
{
    QWidget *window = nullptr;          // the top-level window the host created
    int argc = 0;
    const char *const *argv = nullptr;  // UTF-8 arguments, program path dropped
    // Filled in by the library: the host calls it for an exception that escaped an event handler.
    void (*uncaughtException)(void *exceptionPtr) = nullptr;
};

extern "C" KORVALUNE_APP_EXPORT int korvalune_app_main(KorvaluneHostContext *context);
