#pragma once

#include <QApplication>
#include <exception>

// The host's application object. An exception that escapes an event handler is caught here,
// where Qt hands out every event, and passed to the handler the application library installed
// (its framework error hook); the event loop goes on.
class HostApplication : public QApplication {
    Q_OBJECT
public:
    using ExceptionHandler = void (*)(const std::exception_ptr &error, const char *where);

    HostApplication(int &argc, char **argv);

    void setExceptionHandler(ExceptionHandler handler) { m_handler = handler; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    ExceptionHandler m_handler = nullptr;
};
