/*
 * Searches tracks, lists titles and the download history, and reports listens and downloads. Every
 * call builds a full URL and passes it through sendTo, then checks the status before touching the
 * body. The search body is written by hand as bytes, which fixes its key order, with small helpers
 * for texts, optional numbers and id lists. Both track lists share one parser, which treats a null
 * body as nothing found.
 */
#include "feature/data/datasourses/sound_remote_data_source.h"

#include "core/error/exception.h"
#include "core/platform/app_settings.h"
#include "core/platform/json_reader.h"
#include "feature/data/models/sound_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

namespace {

// Neither set asks for the login dialog. They differ in the last flag: a 404 means nothing found
// for a search, but is an ordinary failure for the lists.
constexpr StatusRules kSearchRules{200, false, false, true};
constexpr StatusRules kListRules{200, false, false, false};

QByteArray searchJsonString(const QString &text)
{
    // QJsonDocument only writes containers; take the one element back out of a list.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Dropping the outer brackets leaves the quoted, escaped text, so a keyword holding quotes
    // cannot break the body built around it.
    return wrapped.mid(1, wrapped.size() - 2);
}

// An absent number is written as null, so its key stays in the body.
QByteArray jsonInteger(std::optional<int> value)
{
    return value ? QByteArray::number(*value) : QByteArrayLiteral("null");
}

// The ids 3 and 5 become [{"id":3},{"id":5}]; an empty list becomes [].
QByteArray idObjects(const QList<int> &ids)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            out += ',';
        out += "{\"id\":" + QByteArray::number(ids[i]) + '}';
    }
    return out + ']';
}

QList<SoundEntity> trackList(const HttpReply &reply)
{
    const QJsonValue body = RemoteDataSource::jsonBody(reply);
    // Null throws NoFoundException, while an empty array is passed on to the model as a list.
    if (body.isNull())
        throw NoFoundException();
    if (!body.isArray())
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected array"));
    return SoundModel::listFromJson(body.toArray(), QStringLiteral("body"));
}

} // namespace

SoundRemoteDataSourceImpl::SoundRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                                     QString basePath)
    : RemoteDataSource(std::move(client), std::move(basePath))
{
}

// Writes all filters even when they are empty. With limit 20, offset -1 and tags 3 and 5, the part
// after the search object starts ,"limit":20,"offset":null,"tags":[{"id":3},{"id":5}]. Texts must
// go through searchJsonString, since the rest is joined without escaping.
QByteArray SoundRemoteDataSourceImpl::searchBody(const SearchType &search,
                                                 const QList<int> &tagIds, int langId,
                                                 const QList<int> &libIds,
                                                 const QList<int> &packIds,
                                                 const QList<int> &typeIds)
{
    // -1 is how callers say "nothing loaded yet" when they have no offset to give.
    std::optional<int> offset = search.offset;
    // An offset that is already absent does not equal -1 and stays absent; 0 is kept as a real
    // offset.
    if (offset == -1)
        offset.reset();
    QByteArray body = "{\"search\":{\"keyword\":" + searchJsonString(search.keyword);
    body += ",\"type\":" + searchJsonString(search.type);
    body += ",\"id\":" + jsonInteger(search.id) + '}';
    body += ",\"limit\":" + QByteArray::number(search.limit);
    body += ",\"offset\":" + jsonInteger(offset);
    body += ",\"tags\":" + idObjects(tagIds);
    body += ",\"lang\":{\"id\":" + QByteArray::number(langId) + '}';
    body += ",\"libs\":" + idObjects(libIds);
    body += ",\"packs\":" + idObjects(packIds);
    body += ",\"types\":" + idObjects(typeIds);
    return body + '}';
}

// Takes a complete URL instead of a suffix, so it also serves addresses outside the base path. It
// does not look at the status; each caller must check the reply.
QCoro::Task<HttpReply> SoundRemoteDataSourceImpl::sendTo(QByteArray method, QUrl target,
                                                         QByteArray body)
{
    HttpRequest request{std::move(method), std::move(target), jsonHeaders(), std::move(body),
                        nullptr};
    co_return co_await client().fetch(std::move(request));
}

QCoro::Task<QList<SoundEntity>>
SoundRemoteDataSourceImpl::searchSound(SearchTypePtr search, QList<int> tagIds, int langId,
                                       QList<int> libIds, QList<int> packIds, QList<int> typeIds)
{
    // Checked before the dereference below; the exception reaches the caller when the task is
    // awaited.
    if (!search)
        throw std::invalid_argument("searchSound: no search given");
    QByteArray body = searchBody(*search, tagIds, langId, libIds, packIds, typeIds);
    QByteArray method = "POST";
    QUrl target = url(QStringLiteral("/search"));
    const HttpReply reply = co_await sendTo(std::move(method), std::move(target), std::move(body));
    checkStatus(reply, kSearchRules);
    co_return trackList(reply);
}

QCoro::Task<QStringList> SoundRemoteDataSourceImpl::getAllSoundsTitles()
{
    QByteArray method = "GET";
    QUrl target = url(QStringLiteral("/titles"));
    QByteArray noBody;
    const HttpReply reply = co_await sendTo(std::move(method), std::move(target), std::move(noBody));
    checkStatus(reply, kListRules);
    const QJsonValue body = jsonBody(reply);
    // Null is a format error here, unlike in trackList; an empty array gives an empty list.
    if (!body.isArray())
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected array"));
    const QJsonArray titles = body.toArray();
    QStringList out;
    out.reserve(titles.size());
    // One entry that cannot be read as text fails the whole call, labelled by its place, such as
    // "body[4]".
    for (qsizetype i = 0; i < titles.size(); ++i)
        out.append(JsonReader::stringValue(titles.at(i), QStringLiteral("body[%1]").arg(i)));
    co_return out;
}

QCoro::Task<QList<SoundEntity>> SoundRemoteDataSourceImpl::getDownloadsSounds()
{
    QByteArray method = "GET";
    // Built from the API root, so a different basePath given to the constructor does not move this
    // address; the same holds for the statistics below.
    QUrl target = AppSettings::apiUrl(QStringLiteral("v1/soundtrack/download/history"));
    QByteArray noBody;
    const HttpReply reply = co_await sendTo(std::move(method), std::move(target), std::move(noBody));
    checkStatus(reply, kListRules);
    co_return trackList(reply);
}

QCoro::Task<Unit> SoundRemoteDataSourceImpl::sendSoundStatistics(QueryParamsStats stats)
{
    // Any kind other than kListen is counted as a download. A listen to track 42 goes to
    // v1/soundtrack/42/listen, with no body.
    const QString kind =
        stats.kind == QueryParamsStats::kListen ? QStringLiteral("/listen") : QStringLiteral("/download");
    QByteArray method = "POST";
    QUrl target =
        AppSettings::apiUrl(QStringLiteral("v1/soundtrack/") + QString::number(stats.id) + kind);
    QByteArray noBody;
    const HttpReply reply = co_await sendTo(std::move(method), std::move(target), std::move(noBody));
    // A statistic either landed or did not: a refused session is no different here.
    if (reply.status != 200)
        throw ServerException();
    co_return Unit{};
}
