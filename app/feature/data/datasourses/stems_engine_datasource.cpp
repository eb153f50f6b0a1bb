/*
 * Runs a split job on the stem engine over HTTP. startSplit uploads the audio and returns a job
 * id, which status, stems and drop build into their paths; stems turns its answer into the
 * addresses that download and downloadTo fetch. Each request carries the token. Most go through
 * m_client, but downloadTo uses a DownloadJob of its own and drop uses the network manager inside
 * the client. The running jobs sit in m_jobs, so that close can cancel them after closing the
 * client.
 */
#include "feature/data/datasourses/stems_engine_datasource.h"

#include "core/platform/app_settings.h"
#include "core/platform/download_job.h"
#include "core/platform/json_reader.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>

StemsEngineDataSource::StemsEngineDataSource(QUrl baseUrl, QByteArray token)
    : m_baseUrl(std::move(baseUrl))
    , m_token(std::move(token))
{}

HttpHeaders StemsEngineDataSource::headers() const
{
    return {{"X-App-Token", m_token}};
}

QUrl StemsEngineDataSource::url(const QString &path) const
{
    QString base = m_baseUrl.toString();
    if (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + path);
}

StemsError StemsEngineDataSource::errorFrom(const QByteArray &body)
{
    // A body that is not JSON gives a null document whose object is empty, so it ends in the
    // generic failure without a separate check. An empty "error" text is treated the same way.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue error = doc.object().value(QStringLiteral("error"));
    if (doc.isObject() && error.isString() && !error.toString().isEmpty())
        return StemsError(StemsError::Kind::engineReported, error.toString());
    return StemsError(StemsError::Kind::processingFailed);
}

QCoro::Task<QString> StemsEngineDataSource::startSplit(QString path)
{
    // The file lives on the heap because the upload reads it while this coroutine is suspended.
    // Until it gets a parent below, it has to be deleted by hand on failure.
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        // The reason is copied out first, since it belongs to the file that is deleted next.
        const QString why = file->errorString();
        delete file;
        throw StemsError(StemsError::Kind::processingFailed, why);
    }
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    QString name = QFileInfo(path).fileName();
    // A quote would end the filename parameter early, so a file called my "mix".wav is announced
    // as my _mix_.wav.
    name.replace(u'"', u'_');
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"file\"; filename=\"" + name.toUtf8() + '"');
    part.setBodyDevice(file);
    // From here the multipart owns the file, and destroying the multipart also destroys the file.
    file->setParent(multipart);
    multipart->append(part);
    HttpRequest request;
    request.method = "POST";
    request.url = url(QStringLiteral("/api/split/start"));
    request.headers = headers();
    request.multipart = multipart;
    const HttpReply reply = co_await m_client.fetch(std::move(request));
    // Only 202 means the job was accepted; even a 200 is turned into an error built from the body.
    if (reply.status != 202)
        throw errorFrom(reply.body);
    co_return JsonReader(JsonReader::parseObject(reply)).string(QStringLiteral("job_id"));
}

QCoro::Task<StemsJobStatus> StemsEngineDataSource::status(QString jobId)
{
    const HttpReply reply = co_await m_client.get(url(QStringLiteral("/api/jobs/") + jobId + QStringLiteral("/status")), headers());
    if (reply.status != 200)
        throw errorFrom(reply.body);
    const JsonReader json(JsonReader::parseObject(reply));
    StemsJobStatus result;
    result.status = json.string(QStringLiteral("status"));
    result.stage = json.optString(QStringLiteral("stage")).value_or(QString());
    json.optNumber(QStringLiteral("elapsed")); // only its kind is checked
    // An error reported inside a 200 answer is returned with the status, not thrown, so the caller
    // has to look at it.
    result.error = json.optString(QStringLiteral("error"));
    co_return result;
}

QCoro::Task<QList<QPair<QString, QUrl>>> StemsEngineDataSource::stems(QString jobId)
{
    const HttpReply reply = co_await m_client.get(url(QStringLiteral("/api/jobs/") + jobId + QStringLiteral("/stems")), headers());
    if (reply.status != 200)
        throw errorFrom(reply.body);
    const QJsonObject map = JsonReader(JsonReader::parseObject(reply)).object(QStringLiteral("stems"));
    QList<QPair<QString, QUrl>> result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString path = JsonReader::stringValue(it.value(), QStringLiteral("stems.") + it.key());
        const auto address = resolveStemAddress(m_baseUrl, path);
        // One refused address fails the whole call; no partial list is returned.
        if (!address)
            throw StemsError(StemsError::Kind::badStemAddress);
        result.append({it.key(), *address});
    }
    co_return result;
}

QCoro::Task<QByteArray> StemsEngineDataSource::download(QUrl address)
{
    // The whole stem is held in memory here, unlike in downloadTo. A bad status gives
    // stemFetchFailed whatever the body says.
    const HttpReply reply = co_await m_client.get(address, headers());
    if (reply.status != 200)
        throw StemsError(StemsError::Kind::stemFetchFailed);
    co_return reply.body;
}

QCoro::Task<void> StemsEngineDataSource::downloadTo(QUrl address, QString path)
{
    DownloadJob::Request request;
    request.http = HttpRequest{"GET", std::move(address), headers()};
    request.path = std::move(path);
    // A stem is as long as its track.
    request.ceiling = AppSettings::maxDownloadBytes(AppSettings::DownloadKind::track);
    request.acceptHead = [](const StreamedResponse &response) {
        if (response.statusCode() != 200)
            throw StemsError(StemsError::Kind::stemFetchFailed);
    };
    DownloadJob job(std::move(request));
    // The set holds a bare pointer to a job living in this coroutine's frame. The guard is
    // declared after the job, so it is destroyed first and takes the pointer out before the job
    // goes, on success and on exceptions alike.
    m_jobs.insert(&job);
    auto forget = qScopeGuard([this, &job] { m_jobs.remove(&job); });
    auto running = job.run();
    co_await std::move(running);
}

QCoro::Task<void> StemsEngineDataSource::drop(QString jobId)
{
    // Without a manager there is nothing to send through, and the job is left alone.
    QNetworkAccessManager *nam = m_client.inner();
    if (!nam)
        co_return;
    QNetworkRequest request(url(QStringLiteral("/api/jobs/") + jobId));
    request.setRawHeader("X-App-Token", m_token);
    // Without a timeout an engine that no longer answers would keep the await below pending.
    request.setTransferTimeout(5000);
    QNetworkReply *reply = nam->deleteResource(request);
    // The reply's status is not looked at, so a refused deletion ends like a successful one.
    co_await reply;
    reply->deleteLater();
}

void StemsEngineDataSource::close()
{
    m_client.close();
    // Cancelling does not take a job out of the set; the guard in downloadTo does that when its
    // coroutine ends.
    for (DownloadJob *job : std::as_const(m_jobs))
        job->cancel();
}

std::optional<QUrl> resolveStemAddress(const QUrl &baseUrl, const QString &path)
{
    // Appending text to the base could turn it into user information ("@host/x") or another
    // port; only an absolute path on the engine's own host and port is taken.
    if (!path.startsWith(u'/') || path.startsWith(QStringLiteral("//")))
        return std::nullopt;
    QString base = baseUrl.toString();
    if (base.endsWith(u'/'))
        base.chop(1);
    // Strict parsing makes malformed text invalid, where the tolerant mode would try to repair it.
    const QUrl address(base + path, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != baseUrl.scheme() || address.host() != baseUrl.host() ||
        address.port() != baseUrl.port() || !address.userInfo().isEmpty() || address.host() != QStringLiteral("127.0.0.1"))
        return std::nullopt;
    return address;
}
