#pragma once

#include "feature/domain/entities/account_entity.h"

#include <QString>
#include <variant>

// The sign-in states. They carry no equality: every publication reaches the listeners, also
// two states of the same kind in a row.

// The stored account was not read yet.
struct AccountEmptyState {};

// A login or sign-up request is running.
struct AccountLoginState {};

// The last login or sign-up failed.
struct AccountLoginErrorState {
    QString message;
};

// A user is signed in.
struct AccountLoginedState {
    AccountEntity account;
};

// No user is signed in.
struct AccountLogoutState {};

// The service accepted a sign-up; the user still has to log in.
struct AccountSignUpState {};

using AccountState = std::variant<AccountEmptyState, AccountLoginState, AccountLoginErrorState,
                                  AccountLoginedState, AccountLogoutState, AccountSignUpState>;
