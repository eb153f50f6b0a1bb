#include "engine_server.h"

#include "audio_decoder.h"
#include "stem_separator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>

namespace {

using Status = QHttpServerResponse::StatusCode;

QByteArray header(const QHttpServerRequest &request, QByteArrayView name)
{
    for (const auto &[key, value] : request.headers()) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The client speaks Russian, English or German; the engine follows Accept-Language when it
// is sent and answers in Russian otherwise.
QString language(const QHttpServerRequest &request)
{
    const QByteArray accept = header(request, "Accept-Language").trimmed().left(2).toLower();
    if (accept == "en" || accept == "de")
        return QString::fromLatin1(accept);
    return QStringLiteral("ru");
}

QString text(const QString &key, const QString &lang)
{
    struct Entry
    {
        const char *key;
        const char *ru;
        const char *en;
        const char *de;
    };
    static const Entry entries[] = {
        {"queued", "В очереди…", "Waiting in line…", "In der Warteschlange…"},
        {"decoding", "Читаем исходный файл…", "Reading the source file…", "Quelldatei wird gelesen…"},
        {"separating", "Разделяем на дорожки — %1%", "Splitting into stems — %1%",
         "Aufteilen in Spuren — %1%"},
        {"writing", "Записываем дорожки…", "Writing the stems…", "Spuren werden geschrieben…"},
        {"no_job", "Задание не найдено", "No such job", "Auftrag nicht gefunden"},
        {"not_done", "Дорожки ещё не готовы", "The stems are not ready yet",
         "Die Spuren sind noch nicht fertig"},
        {"token", "Неверный ключ доступа", "Access key refused", "Zugriffsschlüssel abgelehnt"},
        {"no_file", "В запросе нет файла", "The request carries no file",
         "Die Anfrage enthält keine Datei"},
        {"no_store", "Не удалось сохранить файл", "The file could not be stored",
         "Die Datei konnte nicht gespeichert werden"},
    };
    for (const Entry &e : entries) {
        if (key == QLatin1String(e.key)) {
            const char *t = lang == u"en" ? e.en : lang == u"de" ? e.de : e.ru;
            return QString::fromUtf8(t);
        }
    }
    return key;
}

QHttpServerResponse errorResponse(const QString &message, Status status)
{
    return QHttpServerResponse(QJsonObject{{QStringLiteral("error"), message}}, status);
}

QString newJobId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id;
    for (quint32 w : words)
        id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return id;
}

struct UploadedFile
{
    QString fileName;
    QByteArray content;
};

// The "file" field of a multipart/form-data body.
std::optional<UploadedFile> multipartFile(const QHttpServerRequest &request)
{
    const QByteArray type = header(request, "Content-Type");
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const auto match = boundaryPattern.match(QString::fromLatin1(type));
    if (!type.toLower().startsWith("multipart/form-data") || !match.hasMatch())
        return std::nullopt;
    const QByteArray delimiter = "--" + match.captured(1).toLatin1();
    const QByteArray body = request.body();
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        qsizetype partStart = pos + delimiter.size();
        if (body.mid(partStart, 2) == "--")
            break;
        if (body.mid(partStart, 2) == "\r\n")
            partStart += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", partStart);
        if (headersEnd < 0)
            break;
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headersEnd + 4);
        if (next < 0)
            break;
        const QByteArray headers = body.mid(partStart, headersEnd - partStart);
        static const QRegularExpression namePattern(QStringLiteral("[; ]name=\"([^\"]*)\""));
        static const QRegularExpression filePattern(QStringLiteral("filename=\"([^\"]*)\""));
        const QString headerText = QString::fromUtf8(headers);
        if (namePattern.match(headerText).captured(1) == u"file") {
            UploadedFile file;
            file.fileName = filePattern.match(headerText).captured(1);
            file.content = body.mid(headersEnd + 4, next - headersEnd - 4);
            return file;
        }
        pos = next + 2;
    }
    return std::nullopt;
}

void log(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void runJob(const std::shared_ptr<EngineServer::Job> &job, const QString &input)
{
    auto setStage = [&](const QString &status, const QString &stage) {
        const QMutexLocker locker(&job->lock);
        job->status = status;
        job->stage = stage;
        return !job->dropped;
    };
    auto finish = [&](const QString &error) {
        const QMutexLocker locker(&job->lock);
        job->status = error.isEmpty() ? QStringLiteral("done") : QStringLiteral("error");
        job->stage.clear();
        job->error = error;
        job->endedMs = QDateTime::currentMSecsSinceEpoch();
        if (job->dropped)
            QDir(job->folder).removeRecursively();
    };
    {
        const QMutexLocker locker(&job->lock);
        job->startedMs = QDateTime::currentMSecsSinceEpoch();
    }
    if (!setStage(QStringLiteral("running"), QStringLiteral("decoding")))
        return finish({});
    QString error;
    const auto audio = decodeAudio(input, &error);
    if (!audio) {
        log(QStringLiteral("job %1: %2").arg(job->id, error));
        return finish(error);
    }
    if (!setStage(QStringLiteral("running"), QStringLiteral("separating")))
        return finish({});
    const auto stems = separateStems(*audio, SeparatorSettings{}, [&](double p) {
        const QMutexLocker locker(&job->lock);
        job->progress = p;
    });
    if (!setStage(QStringLiteral("running"), QStringLiteral("writing")))
        return finish({});
    for (int s = 0; s < kStemCount; ++s) {
        QSaveFile out(QDir(job->folder).filePath(QLatin1String(kStemKeys[size_t(s)]) + QStringLiteral(".wav")));
        const QByteArray bytes = wavBytes16(audio->sampleRate, audio->channels, stems[size_t(s)]);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            log(QStringLiteral("job %1: writing %2 failed: %3")
                    .arg(job->id, QLatin1String(kStemKeys[size_t(s)]), out.errorString()));
            return finish(QStringLiteral("could not write the stems: ") + out.errorString());
        }
    }
    log(QStringLiteral("job %1: %2 frames at %3 Hz split in %4 ms")
            .arg(job->id)
            .arg(audio->frames())
            .arg(audio->sampleRate)
            .arg(QDateTime::currentMSecsSinceEpoch() - job->startedMs));
    finish({});
}

} // namespace

EngineServer::EngineServer(QByteArray token, QObject *parent)
    : QObject(parent)
    , m_token(std::move(token))
{
    // One job at a time: each separation already keeps both cores busy.
    m_pool.setMaxThreadCount(1);

    m_http.route(QStringLiteral("/api/health"), QHttpServerRequest::Method::Get,
                 [] { return QHttpServerResponse(QJsonObject{{QStringLiteral("ok"), true}}); });
    m_http.route(QStringLiteral("/api/split/start"), QHttpServerRequest::Method::Post,
                 [this](const QHttpServerRequest &r) { return startSplit(r); });
    m_http.route(QStringLiteral("/api/jobs/<arg>/status"), QHttpServerRequest::Method::Get,
                 [this](const QString &id, const QHttpServerRequest &r) { return status(id, r); });
    m_http.route(QStringLiteral("/api/jobs/<arg>/stems"), QHttpServerRequest::Method::Get,
                 [this](const QString &id, const QHttpServerRequest &r) { return stems(id, r); });
    m_http.route(QStringLiteral("/api/jobs/<arg>/files/<arg>"), QHttpServerRequest::Method::Get,
                 [this](const QString &id, const QString &name, const QHttpServerRequest &r) {
                     if (!tokenAccepted(r))
                         return errorResponse(text(QStringLiteral("token"), language(r)),
                                              Status::Forbidden);
                     return file(id, name);
                 });
    m_http.route(QStringLiteral("/api/jobs/<arg>"), QHttpServerRequest::Method::Delete,
                 [this](const QString &id, const QHttpServerRequest &r) {
                     if (!tokenAccepted(r))
                         return errorResponse(text(QStringLiteral("token"), language(r)),
                                              Status::Forbidden);
                     return drop(id);
                 });
}

EngineServer::~EngineServer()
{
    for (const auto &job : std::as_const(m_jobs)) {
        const QMutexLocker locker(&job->lock);
        job->dropped = true;
    }
    m_pool.waitForDone();
}

quint16 EngineServer::listen(quint16 port)
{
    if (!m_workDir.isValid())
        return 0;
    return m_http.listen(QHostAddress::LocalHost, port);
}

bool EngineServer::tokenAccepted(const QHttpServerRequest &request) const
{
    const QByteArray given = header(request, "X-App-Token");
    // Length first, then every byte, so the time taken says nothing about where they differ.
    if (given.size() != m_token.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ m_token[i]);
    return diff == 0;
}

QHttpServerResponse EngineServer::startSplit(const QHttpServerRequest &request)
{
    const QString lang = language(request);
    if (!tokenAccepted(request))
        return errorResponse(text(QStringLiteral("token"), lang), Status::Forbidden);
    auto upload = multipartFile(request);
    if (!upload || upload->content.isEmpty())
        return errorResponse(text(QStringLiteral("no_file"), lang), Status::BadRequest);

    auto job = std::make_shared<Job>();
    job->id = newJobId();
    job->folder = QDir(m_workDir.path()).filePath(job->id);
    // The client's file name only lends its extension, which helps ffmpeg guess the format.
    static const QRegularExpression safeSuffix(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString suffix = QFileInfo(upload->fileName).suffix();
    const QString input = QDir(job->folder).filePath(
        QStringLiteral("source") +
        (safeSuffix.match(suffix).hasMatch() ? u'.' + suffix.toLower() : QString()));
    QFile out(input);
    if (!QDir().mkpath(job->folder) || !out.open(QIODevice::WriteOnly) ||
        out.write(upload->content) != upload->content.size()) {
        QDir(job->folder).removeRecursively();
        return errorResponse(text(QStringLiteral("no_store"), lang), Status::InternalServerError);
    }
    out.close();
    m_jobs.insert(job->id, job);
    log(QStringLiteral("job %1: %2 bytes queued").arg(job->id).arg(upload->content.size()));
    m_pool.start([job, input] { runJob(job, input); });
    return QHttpServerResponse(QJsonObject{{QStringLiteral("job_id"), job->id}}, Status::Accepted);
}

QHttpServerResponse EngineServer::status(const QString &id, const QHttpServerRequest &request)
{
    const QString lang = language(request);
    if (!tokenAccepted(request))
        return errorResponse(text(QStringLiteral("token"), lang), Status::Forbidden);
    const auto job = m_jobs.value(id);
    if (!job)
        return errorResponse(text(QStringLiteral("no_job"), lang), Status::NotFound);
    const QMutexLocker locker(&job->lock);
    QJsonObject body{{QStringLiteral("status"), job->status}};
    QString stage = job->status == u"queued" ? text(QStringLiteral("queued"), lang)
                    : job->stage.isEmpty()   ? QString()
                                             : text(job->stage, lang);
    if (job->stage == u"separating")
        stage = stage.arg(qRound(job->progress * 100));
    body.insert(QStringLiteral("stage"), stage.isEmpty() ? QJsonValue() : QJsonValue(stage));
    const qint64 now = job->endedMs ? job->endedMs : QDateTime::currentMSecsSinceEpoch();
    body.insert(QStringLiteral("elapsed"),
                job->startedMs ? QJsonValue((now - job->startedMs) / 1000.0) : QJsonValue());
    body.insert(QStringLiteral("error"), job->error.isEmpty() ? QJsonValue() : QJsonValue(job->error));
    return QHttpServerResponse(body);
}

QHttpServerResponse EngineServer::stems(const QString &id, const QHttpServerRequest &request)
{
    const QString lang = language(request);
    if (!tokenAccepted(request))
        return errorResponse(text(QStringLiteral("token"), lang), Status::Forbidden);
    const auto job = m_jobs.value(id);
    if (!job)
        return errorResponse(text(QStringLiteral("no_job"), lang), Status::NotFound);
    const QMutexLocker locker(&job->lock);
    if (job->status != u"done")
        return errorResponse(job->error.isEmpty() ? text(QStringLiteral("not_done"), lang) : job->error,
                             Status::Conflict);
    QJsonObject stems;
    for (const char *key : kStemKeys)
        stems.insert(QLatin1String(key),
                     QStringLiteral("/api/jobs/%1/files/%2.wav").arg(id, QLatin1String(key)));
    return QHttpServerResponse(QJsonObject{{QStringLiteral("stems"), stems}});
}

QHttpServerResponse EngineServer::file(const QString &id, const QString &name)
{
    const auto job = m_jobs.value(id);
    bool known = false;
    for (const char *key : kStemKeys)
        known = known || name == QLatin1String(key) + QStringLiteral(".wav");
    if (!job || !known)
        return errorResponse(text(QStringLiteral("no_job"), QStringLiteral("ru")), Status::NotFound);
    {
        const QMutexLocker locker(&job->lock);
        if (job->status != u"done")
            return errorResponse(text(QStringLiteral("not_done"), QStringLiteral("ru")),
                                 Status::Conflict);
    }
    QFile f(QDir(job->folder).filePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return errorResponse(text(QStringLiteral("no_job"), QStringLiteral("ru")), Status::NotFound);
    return QHttpServerResponse(QByteArrayLiteral("audio/wav"), f.readAll());
}

QHttpServerResponse EngineServer::drop(const QString &id)
{
    const auto job = m_jobs.take(id);
    if (!job)
        return QHttpServerResponse(Status::NoContent);
    const QMutexLocker locker(&job->lock);
    job->dropped = true;
    // A job still on the worker removes its own folder when it stops.
    if (job->status == u"done" || job->status == u"error")
        QDir(job->folder).removeRecursively();
    log(QStringLiteral("job %1: dropped").arg(id));
    return QHttpServerResponse(Status::NoContent);
}
