#pragma once

#include <QString>
#include <functional>

// The process-wide console logger. Lines never carry secrets (passwords, cookies, tokens).
class Logger
{
public:
    void log(const QString &text);

    // Tests capture lines here; an empty sink restores console output.
    using Sink = std::function<void(const QString &)>;
    void setSink(Sink sink);

private:
    Sink m_sink;
};

Logger &logger();
