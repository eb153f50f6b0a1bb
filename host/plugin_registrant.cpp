#include "plugin_registrant.h"

#include "host_trace.h"
#include "single_instance.h"
#include "window_geometry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>
#include <cstdio>

namespace {
QByteArray describe(Qt::WindowStates states) {
    if (states & Qt::WindowMinimized)
        return "minimized";
    if (states & Qt::WindowFullScreen)
        return "fullscreen";
    if (states & Qt::WindowMaximized)
        return "maximized";
    return "normal";
}

// Deep links: a later start hands its command line here; the window comes back to the front,
// restored if it was minimised and still maximised if it was.
bool registerDeepLinks(PluginHost &host) {
    if (!host.instance->listen()) {
        std::fprintf(stderr, "Korvalune: cannot listen for later starts on %s\n",
                     qPrintable(host.instance->serverName()));
        return false;
    }
    QWidget *window = host.window;
    QObject::connect(host.instance, &SingleInstance::commandLineReceived, window,
                     [window](const QList<QByteArray> &arguments) {
                         QJsonArray array;
                         for (const QByteArray &argument : arguments)
                             array.append(QString::fromUtf8(argument));
                         hostTrace("second-start " +
                                   QJsonDocument(array).toJson(QJsonDocument::Compact));
                         window->setWindowState(restoredWindowState(window->windowState()));
                         window->show();
                         window->raise();
                         window->activateWindow();
                         hostTrace("raised " + describe(window->windowState()));
                     });
    hostTrace("listening");
    return true;
}

struct Registrar {
    const char *name;
    bool (*registerWith)(PluginHost &host);
};

// Audio playback, file dialogs, screen information, drag and drop, the clipboard, URL launching
// and window management are Qt's own and need no registration; nothing uses the cloud-messaging
// SDK, so nothing registers it.
constexpr Registrar kRegistrars[] = {
    {"deep_links", registerDeepLinks},
};
} // namespace

bool registerPlugins(PluginHost &host) {
    for (const Registrar &registrar : kRegistrars) {
        if (!registrar.registerWith(host)) {
            std::fprintf(stderr, "Korvalune: the %s plug-in could not be registered\n",
                         registrar.name);
            return false;
        }
    }
    return true;
}
