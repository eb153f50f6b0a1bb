#pragma once

// The user's own lists: sets (with their share page), favourites and the activity record
// of listened tracks and named searches. Owned by ServiceApi.

#include "service_context.h"

class UserListRoutes {
public:
    explicit UserListRoutes(ServiceContext &context);

private:
    void addSetRoutes();
    void addFavouriteRoutes();
    void addActivityRoutes();
    QJsonArray setsJson(qint64 userId) const;

    ServiceContext &m_context;
};
