/*
 * Fetches the service's tag-like lists. Each operation builds an address, sends it through get,
 * checks the status against kTagRules and requires a JSON array before turning the elements into
 * entities. Four of them parse with parseAll, where one bad element fails the whole list;
 * getSuperTags has its own loop that skips such elements.
 */
#include "feature/data/datasourses/teg_remote_data_sourse.h"

#include "core/platform/app_settings.h"
#include "core/platform/json_reader.h"
#include "core/platform/logger.h"
#include "feature/data/models/genre_sounds_model.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/moods_sounds_model.h"
#include "feature/data/models/super_tag_sounds_model.h"
#include "feature/data/models/tag_suggestion_model.h"
#include "feature/data/models/tags_sounds_model.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace {

// All five operations share these rules, so a given status is judged alike everywhere. The values
// are positional and depend on the field order of StatusRules.
constexpr StatusRules kTagRules{200, false, true, false};

// Valid JSON of another kind, null included, is refused here; an empty array passes and becomes an
// empty list.
QJsonArray listBody(const QJsonValue &body)
{
    if (!body.isArray())
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected array"));
    return body.toArray();
}

// Model does the parsing and Entity is what the list stores, so a Model has to convert to Entity.
// An exception from any element leaves the lambda and discards what was read before it.
template<typename Model, typename Entity = Model>
QList<Entity> parseAll(const QJsonArray &array)
{
    return readUnder(QStringLiteral("body"), [&array] {
        QList<Entity> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonObject element = JsonReader::objectAt(array, int(i));
            out.append(readAt(i, [&element] { return Entity(Model::fromJson(element)); }));
        }
        return out;
    });
}

} // namespace

TegRemoteDataSourceImpl::TegRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                                 QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath))
{
}

// Only the language counts, so en_US and en_GB both give "/en". The leading slash lets callers
// append the result directly: "/suggest" becomes "/suggest/en", or stays as it is for Russian.
QString TegRemoteDataSourceImpl::localePath(const QLocale &locale)
{
    const QString code = QLocale::languageToCode(locale.language());
    if (code == QLatin1String("ru"))
        return {};
    return QLatin1Char('/') + code;
}

// Gives the operations the same JSON headers. The status is not checked here, so a caller has to
// run checkStatus before it reads the body.
QCoro::Task<HttpReply> TegRemoteDataSourceImpl::get(QUrl target)
{
    HttpRequest request{QByteArrayLiteral("GET"), std::move(target), jsonHeaders(), {}, nullptr};
    co_return co_await client().fetch(std::move(request));
}

QCoro::Task<QList<TagSuggestionEntity>> TegRemoteDataSourceImpl::suggestTags(QString text,
                                                                             QLocale locale)
{
    // The language belongs to the path and the text to the query. Since the text is
    // percent-encoded, "r&b" is sent as "q=r%26b" and the "&" does not start a second parameter.
    QUrl target = url(QStringLiteral("/suggest") + localePath(locale));
    // Encoded by hand: QUrlQuery would leave "+" as it is, which the service reads as a blank.
    target.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(text)),
                    QUrl::StrictMode);
    const HttpReply reply = co_await get(std::move(target));
    checkStatus(reply, kTagRules);
    // Suggestions are read as UTF-8 whatever charset the reply names.
    const QJsonArray list = listBody(JsonReader::parseValue(reply));
    co_return parseAll<TagSuggestionModel, TagSuggestionEntity>(list);
}

QCoro::Task<QList<SuperTagSoundsEntity>> TegRemoteDataSourceImpl::getSuperTags(QLocale locale)
{
    QUrl target = url(QStringLiteral("/super") + localePath(locale));
    const HttpReply reply = co_await get(std::move(target));
    checkStatus(reply, kTagRules);
    const QJsonArray list = listBody(jsonBody(reply));
    const QString path = QStringLiteral("body");
    QList<SuperTagSoundsEntity> out;
    out.reserve(list.size());
    // One broken category must not hide all the others from the browsing page.
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The try covers objectAt too, so an element that is not an object is skipped like one
        // with bad fields: of three elements with a broken second, the first and third are
        // returned in order. Other exception types still end the call, and so does a body that is
        // no array, which is checked before the loop.
        try {
            const QJsonObject element = JsonReader::objectAt(list, int(i), path);
            out.append(readUnder(jsonIndexPath(path, i),
                                 [&element] { return SuperTagSoundsModel::fromJson(element); }));
        } catch (const JsonFormatError &error) {
            logger().log(QStringLiteral("Super tag skipped: ") + error.toString());
        }
    }
    co_return out;
}

QCoro::Task<QList<TagsSoundsEntity>> TegRemoteDataSourceImpl::getCountTegs(QLocale locale)
{
    QUrl target = url(QStringLiteral("/count") + localePath(locale));
    const HttpReply reply = co_await get(std::move(target));
    checkStatus(reply, kTagRules);
    co_return parseAll<TagsSoundsModel, TagsSoundsEntity>(listBody(jsonBody(reply)));
}

QCoro::Task<QList<MoodsSoundsEntity>> TegRemoteDataSourceImpl::getCountMoods()
{
    QUrl target = url(QStringLiteral("/moods/count"));
    const HttpReply reply = co_await get(std::move(target));
    checkStatus(reply, kTagRules);
    co_return parseAll<MoodsSoundsModel, MoodsSoundsEntity>(listBody(jsonBody(reply)));
}

QCoro::Task<QList<GenreSoundsEntity>> TegRemoteDataSourceImpl::getGenres()
{
    // Genres lie outside the base path, which url() would put in front, so the address is built
    // from the API root.
    QUrl target = AppSettings::apiUrl(QStringLiteral("v1/genres"));
    const HttpReply reply = co_await get(std::move(target));
    checkStatus(reply, kTagRules);
    co_return parseAll<GenreSoundsModel, GenreSoundsEntity>(listBody(jsonBody(reply)));
}
