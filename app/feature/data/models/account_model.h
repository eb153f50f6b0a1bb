#pragma once

#include "feature/domain/entities/account_entity.h"

// The account as the local store and the remote data source hand it over.
struct AccountModel : AccountEntity {
    AccountModel() = default;
    AccountModel(QString user, QString pass, QString session, bool remember)
        : AccountEntity{std::move(user), std::move(pass), std::move(session), remember} {}
    explicit AccountModel(const AccountEntity &entity)
        : AccountEntity(entity) {}
};
