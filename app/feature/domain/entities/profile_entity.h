#pragma once

#include <QString>

// The signed-in user's personal data; the phone stays empty until it was confirmed.
struct ProfileEntity {
    QString firstName;
    QString email;
    QString lastName;
    QString phone;

    friend bool operator==(const ProfileEntity &, const ProfileEntity &) = default;
};
