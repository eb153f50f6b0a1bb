#pragma once

#include <QString>

// A signed-in account as the repository hands it around; the password lives in memory only.
struct AccountEntity
{
    QString user;
    QString pass;
    QString session;
    bool remember = false;

    friend bool operator==(const AccountEntity &, const AccountEntity &) = default;
};
