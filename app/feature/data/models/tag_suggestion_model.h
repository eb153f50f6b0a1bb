#pragma once

#include "feature/domain/entities/tag_suggestion_entity.h"

#include <QJsonObject>

// TagSuggestionEntity as the service sends it.
struct TagSuggestionModel : TagSuggestionEntity
{
    static TagSuggestionModel fromJson(const QJsonObject &json, const QString &path = {});
};
