/*
 * Abstract coroutine interface for the catalogue's categories; apart from the suggestions, each
 * list pairs an entry with its track counter.
 */
#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/genre_sounds_entity.h"
#include "feature/domain/entities/moods_sounds_entity.h"
#include "feature/domain/entities/super_tag_sounds_entity.h"
#include "feature/domain/entities/tag_suggestion_entity.h"
#include "feature/domain/entities/tags_sounds_entity.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>

// Tags, super tags, moods and genres with their counts, as outcomes.
class TegRepository
{
public:
    virtual ~TegRepository() = default;

    // Text and locale are taken by value, so a suspended coroutine holds its own copies.
    virtual QCoro::Task<Outcome<QList<TagSuggestionEntity>>> suggestTags(QString text,
                                                                         QLocale locale) = 0;
    virtual QCoro::Task<Outcome<QList<SuperTagSoundsEntity>>> getSuperTags(QLocale locale) = 0;
    virtual QCoro::Task<Outcome<QList<TagsSoundsEntity>>> getCountTegs(QLocale locale) = 0;
    virtual QCoro::Task<Outcome<QList<MoodsSoundsEntity>>> getCountMoods() = 0;
    // Takes no locale: a GenreEntity carries its English and German titles beside the main one.
    virtual QCoro::Task<Outcome<QList<GenreSoundsEntity>>> getGenres() = 0;
};
