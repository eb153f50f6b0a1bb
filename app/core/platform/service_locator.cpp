/*
 * Finds the entry registered for a type and returns its object: a new one per request for a
 * factory, one shared object for a single entry.
 */
#include "core/platform/service_locator.h"

#include <cxxabi.h>
#include <cstdlib>

QString ServiceLocator::typeName(const std::type_index &type)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = status == 0 && demangled ? QString::fromUtf8(demangled)
                                            : QString::fromUtf8(type.name());
    // The demangler allocates with malloc, so the buffer goes to free(), which accepts null as
    // well.
    std::free(demangled);
    return name;
}

std::shared_ptr<void> ServiceLocator::resolve(const std::type_index &type)
{
    auto it = m_entries.find(type);
    if (it == m_entries.end())
        throw UnregisteredTypeError(
            QString("sl: no registration for " + typeName(type)).toStdString());
    Entry &entry = it->second;
    if (!entry.single)
        return entry.build();
    if (!entry.instance) {
        // Build first, then store: a builder may itself ask the registry for other entries.
        auto instance = entry.build();
        // Looked up again by type, because the builder has run in between and may have changed the
        // registry.
        m_entries[type].instance = std::move(instance);
        return m_entries[type].instance;
    }
    return entry.instance;
}

ServiceLocator &sl()
{
    static ServiceLocator instance;
    return instance;
}
