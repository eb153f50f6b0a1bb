#pragma once

#include <QtGlobal>
#include <exception>

class QWidget;

#define KORVALUNE_APP_EXPORT Q_DECL_EXPORT

// What the host hands the application library when it starts it. The host owns the window and
// the argument strings for the life of the process.
struct KorvaluneHostContext {
    QWidget *window = nullptr; // the top-level window the host created
    int argc = 0;
    const char *const *argv = nullptr; // UTF-8 arguments, program path dropped
    // Filled in by the library: the host calls it for an exception that escaped an event handler.
    // `where` names the event and its receiver (UTF-8), standing in for a stack trace.
    void (*uncaughtException)(const std::exception_ptr &error, const char *where) = nullptr;
};

// The library's one exported entry point, looked up by this name at run time.
inline constexpr char kKorvaluneEntryPoint[] = "korvalune_app_main";
using KorvaluneEntryFunction = int (*)(KorvaluneHostContext *);

// Returns 0 when the interface is starting, 1 when the context is unusable.
extern "C" KORVALUNE_APP_EXPORT int korvalune_app_main(KorvaluneHostContext *context);
