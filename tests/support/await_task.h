#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

// Runs a task to completion in a local event loop and returns its value or rethrows its
// exception (QCoro's own waitFor never returns when the task throws). Tests only.
template<typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("awaitTask: timed out");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void awaitTask(QCoro::Task<void> task, int timeoutMs = 30000)
{
    auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    awaitTask<bool>(wrapped(std::move(task)), timeoutMs);
}
