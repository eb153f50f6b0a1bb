#pragma once

#include <QString>

// A pack of the catalogue; every pack is always part of a search's filter.
struct PackEntity {
    int id = 0;
    QString title;

    friend bool operator==(const PackEntity &, const PackEntity &) = default;
};
