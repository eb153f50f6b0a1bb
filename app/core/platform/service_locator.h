#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

// The process-wide registry that wires state holders, use cases, repositories and data sources.
// Registration builds nothing: a factory builds on every request, a lazy single instance on
// the first request only. Asking for a type nobody registered is a programming error.
class ServiceLocator
{
public:
    template<typename T>
    void registerFactory(std::function<std::shared_ptr<T>()> build)
    {
        m_entries[std::type_index(typeid(T))] = Entry{wrap<T>(std::move(build)), false, {}};
    }

    template<typename T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> build)
    {
        m_entries[std::type_index(typeid(T))] = Entry{wrap<T>(std::move(build)), true, {}};
    }

    // An instance built elsewhere (the preference store obtained at start).
    template<typename T>
    void registerInstance(std::shared_ptr<T> instance)
    {
        m_entries[std::type_index(typeid(T))] =
            Entry{{}, true, std::static_pointer_cast<void>(std::move(instance))};
    }

    template<typename T>
    std::shared_ptr<T> get()
    {
        return std::static_pointer_cast<T>(resolve(std::type_index(typeid(T))));
    }

    template<typename T>
    bool isRegistered() const
    {
        return m_entries.count(std::type_index(typeid(T))) != 0;
    }

    void reset() { m_entries.clear(); }

    static QString typeName(const std::type_index &type);

private:
    struct Entry
    {
        std::function<std::shared_ptr<void>()> build;
        bool single = false;
        std::shared_ptr<void> instance;
    };

    template<typename T>
    static std::function<std::shared_ptr<void>()> wrap(std::function<std::shared_ptr<T>()> build)
    {
        return [build = std::move(build)]() { return std::static_pointer_cast<void>(build()); };
    }

    std::shared_ptr<void> resolve(const std::type_index &type);

    std::unordered_map<std::type_index, Entry> m_entries;
};

// Thrown when a type is requested that was never registered.
class UnregisteredTypeError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

ServiceLocator &sl();
