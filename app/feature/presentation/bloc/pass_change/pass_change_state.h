#pragma once

#include <variant>

// The password-change feedback states; none carries data, every publication reaches the
// listeners.
struct PassChangeInitial {};
struct PassChangeLoading {};
struct PassChangeSuccess {};
struct PassChangeError {};

using PassChangeState =
    std::variant<PassChangeInitial, PassChangeLoading, PassChangeSuccess, PassChangeError>;
