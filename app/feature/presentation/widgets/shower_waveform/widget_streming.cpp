#include "feature/presentation/widgets/shower_waveform/widget_streming.h"

#include "core/audio/growing_file.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/client_cache.h"
#include "core/platform/guarded_http_client.h"
#include "core/services/account.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "feature/presentation/widgets/shower_waveform/audio_cutter.h"
#include "feature/presentation/widgets/shower_waveform/audio_player.h"
#include "feature/presentation/widgets/shower_waveform/edit_copy_download.h"
#include "feature/presentation/widgets/shower_waveform/player_reports.h"
#include "feature/presentation/widgets/shower_waveform/player_texts.h"
#include "feature/presentation/widgets/shower_waveform/player_widget.h"
#include "l10n/app_localizations.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QWidget *messagePlaceholder(const QString &text, bool large)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("playerPlaceholder"));
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Qt::black);
    box->setPalette(palette);
    auto *column = new QVBoxLayout(box);
    auto *label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("placeholderText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(large);
    font.setPointSizeF(large ? 16 : 10);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white;"));
    column->addWidget(label);
    return box;
}

QWidget *loadingPlaceholder()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("playerPlaceholder"));
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    auto *ring = new BusyRing(18, 2, Qt::white, box);
    column->addWidget(ring, 0, Qt::AlignHCenter);
    auto *label = new QLabel(l10n(L10n::trackLoading), box);
    label->setObjectName(QStringLiteral("placeholderText"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(1);
    return box;
}
} // namespace

StreamingAudio::StreamingAudio(AudioPlayer *player, SoundtrackBloc *soundtrack,
                               ManagerCubit *manager, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_soundtrack(soundtrack)
    , m_manager(manager)
    , m_download(new EditCopyDownload(this))
{
    setObjectName(QStringLiteral("StreamingAudio"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (soundtrack)
        connect(soundtrack, &SoundtrackBloc::stateChanged, this, &StreamingAudio::rebuild);
    rebuild();
}

StreamingAudio::~StreamingAudio()
{
    m_download->cancel();
    disposeCutter();
}

QString StreamingAudio::localPathFor(const QString &title, int soundtrackId, const QString &ext)
{
    QString folder;
    try {
        folder = ClientCache::folder(ClientCache::Area::tracks);
    } catch (const std::exception &) {
        // The download that follows fails to open its file and says so.
        folder = QDir(ClientCache::root()).filePath(QStringLiteral("tracks"));
    }
    return QDir(folder).filePath(PlayerTexts::editCopyName(title, soundtrackId, ext));
}

QCoro::Task<std::optional<QUrl>> StreamingAudio::signedStreamUrl(int id)
{
    try {
        QNetworkAccessManager client;
        GuardedHttpClient::prepareManager(&client);
        client.setTransferTimeout(int(kStreamUrlTimeout.count()));
        QNetworkRequest request(
            AppSettings::apiUrl(QStringLiteral("v1/soundtrack/%1/stream-url").arg(id)));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(int(kStreamUrlTimeout.count()));
        request.setRawHeader("Cookie", Account::instance().session().toUtf8());
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        // A small JSON answer: a body past the read buffer never finishes and the deadline
        // below ends it, so nothing piles up in memory.
        reply->setReadBufferSize(StreamedResponse::kReadBufferBytes);
        // The transfer time-out only counts silence; the whole request gets four seconds.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
        deadline.start(kStreamUrlTimeout);
        if (!reply->isFinished())
            co_await qCoro(reply.get(), &QNetworkReply::finished);
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            co_return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        if (!doc.isObject())
            co_return std::nullopt;
        const QJsonValue url = doc.object().value(QStringLiteral("url"));
        if (!url.isString() || url.toString().isEmpty())
            co_return std::nullopt;
        // The answer is a path under the service's base address, never another host.
        const QString path = url.toString();
        const QUrl relative(path);
        if (!relative.isValid() || !relative.isRelative() || path.startsWith(QLatin1String("//")))
            co_return std::nullopt;
        co_return QUrl(AppSettings::apiBaseUrl().toString() + path);
    } catch (...) {
        co_return std::nullopt;
    }
}

ClipSource StreamingAudio::clipSourceOf(const SoundtrackStateLoaded &loaded)
{
    ClipSource source;
    source.title = loaded.sound.title.isEmpty() ? loaded.soundtrack.title : loaded.sound.title;
    source.library = loaded.sound.library.title;
    source.trackId = loaded.sound.id;
    source.link = AppSettings::apiUrl(QStringLiteral("v1/soundtrack/%1").arg(loaded.soundtrack.id))
                      .toString();
    // The licence documents are issued per catalogue track (the row menu's licence export).
    if (loaded.sound.id > 0)
        source.licence = QStringLiteral("Korvalune licence, catalogue track %1").arg(loaded.sound.id);
    return source;
}

void StreamingAudio::retryTrack()
{
    if (!m_cutter)
        return;
    // A copy that is there but does not play is fetched again too.
    const QString path = m_cutter->trackPath();
    m_download->cancel();
    disposeCutter();
    QFile::remove(path);
    m_lastSetupId.reset();
    rebuild();
}

void StreamingAudio::disposeCutter()
{
    if (!m_cutter)
        return;
    m_cutter->dispose();
    m_cutter->deleteLater();
    m_cutter = nullptr;
}

void StreamingAudio::rebuild()
{
    if (m_panel) {
        m_layout->removeWidget(m_panel);
        delete m_panel;
        m_panel = nullptr;
    }
    PlayerWidget::Inputs inputs;
    inputs.player = m_player;
    inputs.manager = m_manager;
    inputs.soundtrack = m_soundtrack;
    inputs.autoPlay = m_manager ? m_manager->state().autoPlay : false;
    const SoundtrackState state =
        m_soundtrack ? m_soundtrack->state() : SoundtrackState(SoundtrackStateEmpty{});
    if (const auto *error = std::get_if<SoundtrackStateError>(&state)) {
        inputs.placeholder = messagePlaceholder(error->message, true);
    } else if (std::holds_alternative<SoundtrackStateLoading>(state)) {
        inputs.placeholder = loadingPlaceholder();
    } else if (const auto *loaded = std::get_if<SoundtrackStateLoaded>(&state)) {
        setupTrack(*loaded);
        QList<double> samples;
        samples.reserve(loaded->soundtrack.waveform.size());
        for (int peak : loaded->soundtrack.waveform)
            samples.append(peak);
        inputs.samples = samples;
        if (samples.isEmpty())
            inputs.placeholder = messagePlaceholder(QString(), false);
        inputs.cutter = m_cutter;
        inputs.title = loaded->soundtrack.title;
        inputs.soundtrackId = loaded->soundtrack.id;
        inputs.sound = loaded->sound;
        inputs.startAt = loaded->startAt;
    }
    m_panel = new PlayerWidget(std::move(inputs), this);
    m_layout->addWidget(m_panel);
}

void StreamingAudio::setupTrack(const SoundtrackStateLoaded &loaded)
{
    const int id = loaded.soundtrack.id;
    // Picking the same track again starts nothing anew, unless its edit copy failed: then the
    // pick is the way to try again.
    if (m_lastSetupId == id && !(m_cutter && m_cutter->downloadFailed()))
        return;
    m_download->cancel();
    disposeCutter();
    if (m_growing)
        m_growing->cancel();
    m_growing.reset();
    m_lastSetupId = id;
    // The previous track stops here: until the new one can sound, nothing plays (auto-play
    // waits for it).
    if (m_player)
        m_player->clearSource();

    const QString path = localPathFor(loaded.soundtrack.title, id, loaded.soundtrack.ext);
    m_cutter = new AudioCutter(path, loaded.sound.duration.count(), loaded.soundtrack.ext,
                               PlayerTexts::safeFileName(loaded.soundtrack.title), this);
    m_cutter->setSource(clipSourceOf(loaded));
    connect(m_cutter, &AudioCutter::retryRequested, this, &StreamingAudio::retryTrack,
            Qt::QueuedConnection);
    const QUrl load = AppSettings::apiUrl(QStringLiteral("v1/soundtrack/%1/load").arg(id));

    const QFileInfo existing(path);
    if (existing.isFile() && existing.size() > 0) {
        m_cutter->setDownloadedBytes(existing.size());
        m_cutter->setDownloadProgress(1.0);
        m_cutter->setDownloadEta(std::chrono::seconds(0));
        m_cutter->setTrackReady(true);
        fireAndForget(setSource(id, AudioInput{path, {}}));
        return;
    }
    // What is heard is the edit copy, decoded as it arrives: one fetch, and what is cut is
    // what was heard.
    auto growing = std::make_shared<GrowingFile>(path + QStringLiteral(".part"));
    m_growing = growing;
    const auto feed = [growing, cutter = QPointer<AudioCutter>(m_cutter)] {
        if (!cutter)
            return;
        growing->setAvailable(cutter->downloadedBytes());
        if (cutter->downloadFailed())
            growing->fail(QStringLiteral("the edit copy download failed"));
        else if (cutter->isTrackReady())
            growing->finish();
    };
    connect(m_cutter, &AudioCutter::downloadChanged, this, feed);
    connect(m_cutter, &AudioCutter::trackReadyChanged, this, feed);
    connect(m_cutter, &AudioCutter::downloadFailedChanged, this, feed);
    m_download->start(load, path, m_cutter);
    fireAndForget(setSource(id, AudioInput{growing->path(), growing}));
}

QCoro::Task<void> StreamingAudio::setSource(int id, AudioInput input)
{
    QPointer<StreamingAudio> self(this);
    QPointer<AudioPlayer> player = m_player;
    if (!player)
        co_return;
    const QUrl source = QUrl::fromLocalFile(input.path);
    try {
        co_await player->setInput(std::move(input));
        if (self && m_lastSetupId == id)
            Q_EMIT sourceSet(source);
    } catch (const AudioCoreError &error) {
        reportPlayerError(QStringLiteral("Player failed to load source: ") + error.reason());
    } catch (const std::exception &error) {
        reportPlayerError(QStringLiteral("Player failed to load source: ")
                          + QString::fromUtf8(error.what()));
    }
}
