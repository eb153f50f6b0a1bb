#pragma once

class SingleInstance;
class QWidget;

// What the native plug-ins may need from the host.
struct PluginHost {
    QWidget *window = nullptr;
    SingleInstance *instance = nullptr;
};

// Registers the host's plug-ins, in their fixed order; false (with a message on standard error)
// when one of them cannot start.
bool registerPlugins(PluginHost &host);
