#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/domain/entities/genre_sounds_entity.h"
#include "feature/domain/entities/moods_sounds_entity.h"
#include "feature/domain/entities/super_tag_sounds_entity.h"
#include "feature/domain/entities/tag_suggestion_entity.h"
#include "feature/domain/entities/tags_sounds_entity.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>

// The tag-like records of the catalogue on the service: suggestions, super tags, tag and
// mood counts, genres. Every operation answers 403 by raising the login dialog first.
class TegRemoteDataSourse
{
public:
    virtual ~TegRemoteDataSourse() = default;

    virtual QCoro::Task<QList<TagSuggestionEntity>> suggestTags(QString text, QLocale locale) = 0;
    // Elements that fail to parse are left out (and logged); the rest still arrive.
    virtual QCoro::Task<QList<SuperTagSoundsEntity>> getSuperTags(QLocale locale) = 0;
    virtual QCoro::Task<QList<TagsSoundsEntity>> getCountTegs(QLocale locale) = 0;
    virtual QCoro::Task<QList<MoodsSoundsEntity>> getCountMoods() = 0;
    virtual QCoro::Task<QList<GenreSoundsEntity>> getGenres() = 0;
};

class TegRemoteDataSourceImpl : public TegRemoteDataSourse, private RemoteDataSource
{
public:
    // basePath is "v1/tag"; genres live at "v1/genres".
    TegRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                            QString basePath = QStringLiteral("v1/tag"));

    QCoro::Task<QList<TagSuggestionEntity>> suggestTags(QString text, QLocale locale) override;
    QCoro::Task<QList<SuperTagSoundsEntity>> getSuperTags(QLocale locale) override;
    QCoro::Task<QList<TagsSoundsEntity>> getCountTegs(QLocale locale) override;
    QCoro::Task<QList<MoodsSoundsEntity>> getCountMoods() override;
    QCoro::Task<QList<GenreSoundsEntity>> getGenres() override;

    // "" for Russian, the service's default; otherwise "/" and the language code ("/en").
    static QString localePath(const QLocale &locale);

private:
    QCoro::Task<HttpReply> get(QUrl target);
};
