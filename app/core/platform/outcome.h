#pragma once

#include "core/error/failure.h"

#include <utility>
#include <variant>

// The empty value of an operation that returns nothing but may fail.
struct Unit
{
    friend bool operator==(Unit, Unit) = default;
};

// Holds exactly one of a Failure or a value of T.
template<typename T>
class Outcome
{
public:
    using ValueType = T;

    // An unset outcome reads as the base failure, so exactly one side is always present.
    Outcome() = default;

    Outcome(T value)
        : m_data(std::in_place_index<1>, std::move(value))
    {
    }
    template<typename F>
        requires std::is_base_of_v<Failure, F>
    Outcome(F failure)
        : m_data(std::in_place_index<0>, static_cast<Failure>(std::move(failure)))
    {
    }

    bool isFailure() const { return m_data.index() == 0; }
    const Failure &failure() const { return std::get<0>(m_data); }
    const T &value() const { return std::get<1>(m_data); }
    T &value() { return std::get<1>(m_data); }

    // Failure handler first, value handler second; returns what the chosen one returns.
    template<typename OnFailure, typename OnValue>
    decltype(auto) fold(OnFailure &&onFailure, OnValue &&onValue) const
    {
        if (isFailure())
            return std::forward<OnFailure>(onFailure)(failure());
        return std::forward<OnValue>(onValue)(value());
    }

    friend bool operator==(const Outcome &, const Outcome &) = default;

private:
    std::variant<Failure, T> m_data;
};

using VoidOutcome = Outcome<Unit>;
