/*
 * Wraps Qt's event delivery so that a handler's exception is turned into a report naming the event
 * and receiver class, sent to the installed handler or, without one, to standard error.
 */
#include "host_application.h"

#include <QEvent>
#include <QMetaEnum>
#include <cstdio>

HostApplication::HostApplication(int &argc, char **argv)
    : QApplication(argc, argv) {}

bool HostApplication::notify(QObject *receiver, QEvent *event) {
    // Taken before delivery: the receiver may be gone once its handler has thrown.
    const QMetaObject *receiverType = receiver ? receiver->metaObject() : nullptr;
    const QEvent::Type type = event ? event->type() : QEvent::None;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Null for a type without a name in the enum, such as a custom event; its number is
        // reported instead.
        const char *typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        const QByteArray where = QByteArray("in the handler of ") +
                                 (typeName ? QByteArray(typeName) : QByteArray::number(type)) +
                                 " for " +
                                 (receiverType ? receiverType->className() : "an unknown object");
        if (m_handler) {
            // A throwing hook must not let its exception escape into Qt's event loop either.
            try {
                m_handler(error, where.constData());
            } catch (...) {
                std::fprintf(stderr, "Korvalune: the error hook failed %s\n", where.constData());
            }
        } else {
            std::fprintf(stderr, "Korvalune: unhandled exception %s\n", where.constData());
        }
        return false;
    }
}
