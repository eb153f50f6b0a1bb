#pragma once

#include <QString>

// The recovery token the service hands out when a password recovery starts.
struct TokenEntity {
    QString token;

    friend bool operator==(const TokenEntity &, const TokenEntity &) = default;
};
