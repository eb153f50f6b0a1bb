/*
 * Keeps the player panel's state in step with the picked track, the audio player and the download
 * of the edit copy. A pick enters through follow() and arrive(); setupTrack() then replaces the
 * cutter, starts the download unless the file is there, and hands the player that file, finished
 * or still growing. Handlers change m_state first and then publish it whole. Late answers are told
 * apart by counters: m_setup for a source being loaded, m_state.arrival for a queued auto-play. A
 * play request arms a listen, which is sent at the first audible frame.
 */
#include "feature/presentation/bloc/player/player_cubit.h"

#include "core/audio/growing_file.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/client_cache.h"
#include "core/platform/guarded_http_client.h"
#include "core/services/account.h"
#include "core/services/download_stats_guard.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/edit_copy_download.h"
#include "feature/presentation/bloc/player/player_reports.h"
#include "feature/presentation/bloc/player/player_texts.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {
// The holder may be gone by the time a statistic is sent; the caller then gets a failure outcome
// like that of any refused call.
QCoro::Task<VoidOutcome> sendThrough(QPointer<ManagerCubit> manager, QueryParamsStats params)
{
    if (!manager)
        co_return VoidOutcome(ServerFailure(QStringLiteral("no state holder")));
    co_return co_await manager->sendSoundStatistics(std::move(params));
}

// Drops the outcome. The sender and the parameters are taken by value, so they live in the
// coroutine until the call ends, even if m_send is replaced meanwhile.
QCoro::Task<void> sendAndForget(StatisticsSender send, QueryParamsStats params)
{
    auto sent = send(std::move(params));
    co_await std::move(sent);
}
} // namespace

PlayerCubit::PlayerCubit(AudioPlayer *player, SoundtrackBloc *soundtrack, ManagerCubit *manager,
                         QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_soundtrack(soundtrack)
    , m_manager(manager)
    , m_download(new EditCopyDownload(this))
{
    QPointer<ManagerCubit> through = manager;
    m_send = [through](QueryParamsStats params) { return sendThrough(through, std::move(params)); };
    if (player) {
        // Only a playing player is taken over as it is; paused and completed both begin as
        // stopped.
        m_state.playState = player->state() == AudioPlayer::State::playing
                                ? AudioPlayer::State::playing
                                : AudioPlayer::State::stopped;
        connect(player, &AudioPlayer::durationChanged, this, [this](milliseconds length) {
            // A length of zero would wipe out the one from the catalogue, so it is ignored.
            if (length.count() <= 0)
                return;
            m_state.length = length;
            publish();
        });
        connect(player, &AudioPlayer::positionChanged, this, [this](microseconds position) {
            m_state.position = position;
            publish();
        });
        connect(player, &AudioPlayer::stateChanged, this, [this](AudioPlayer::State state) {
            m_state.playState = state;
            publish();
        });
        // The player tells its completed state just before this, and here it becomes stopped with
        // the playhead back at the start.
        connect(player, &AudioPlayer::playbackCompleted, this, [this] {
            m_state.playState = AudioPlayer::State::stopped;
            m_state.position = microseconds(0);
            publish();
        });
        connect(player, &AudioPlayer::firstFrameAudible, this, [this] {
            // Every play the user asks for counts once its sound is heard, and only the sound of
            // the track shown: a track that never sounds (still arriving, missing, not audio) is
            // no listen.
            if (!m_listenArmed)
                return;
            // Disarmed before the checks, so one request is used up by the first sound that
            // follows it, whether or not that sound counts.
            m_listenArmed = false;
            if (m_state.phase != PlayerState::Phase::loaded || !m_state.track
                || m_state.track->soundtrackId == 0 || !m_sourceTaken)
                return;
            m_state.listenSent = true;
            fireAndForget(sendAndForget(
                m_send, QueryParamsStats{QueryParamsStats::kListen, m_state.track->soundtrackId}));
            publish();
        });
        connect(player, &AudioPlayer::failed, this, [this] {
            // A listen still waiting must not be counted by the sound of some later source.
            m_listenArmed = false;
            m_state.playbackFailed = true;
            publish();
        });
    }
    if (soundtrack) {
        connect(soundtrack, &SoundtrackBloc::stateChanged, this, &PlayerCubit::follow);
        // The holder may already have a track, and its signal tells only of later changes. This
        // can start a download and a listen, so m_download and m_send are set up above.
        follow(soundtrack->state());
    }
}

PlayerCubit::~PlayerCubit()
{
    // The transfer ends while its cutter still exists; the cutter is disposed last.
    m_download->cancel();
    if (m_growing)
        m_growing->cancel();
    disposeCutter();
}

AudioCutter *PlayerCubit::cutter() const
{
    return m_cutter;
}

void PlayerCubit::setStatisticsSender(StatisticsSender send)
{
    m_send = std::move(send);
}

// Each call sends the whole state, so finish a group of changes before calling it, or listeners
// see half of them.
void PlayerCubit::publish()
{
    Q_EMIT stateChanged(m_state);
}

// setupTrack() looks for a finished copy under this same path, so a change in how the name is
// built makes earlier copies go unfound.
QString PlayerCubit::localPathFor(const QString &title, int soundtrackId, const QString &ext)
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

// Answers nullopt for every failure, be it the network, the status or the body; the catch at the
// end keeps exceptions from the caller.
QCoro::Task<std::optional<QUrl>> PlayerCubit::signedStreamUrl(int id)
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
        // Declared after the client and so destroyed before it. The reply is the client's child,
        // and the other order would delete it twice.
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        // A small JSON answer: a body past the read buffer never finishes and the deadline
        // below ends it, so nothing piles up in memory.
        reply->setReadBufferSize(StreamedResponse::kReadBufferBytes);
        // The transfer time-out only counts silence; the whole request gets four seconds.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
        deadline.start(kStreamUrlTimeout);
        // A reply that has already finished will not signal again, and waiting for it would never
        // end.
        if (!reply->isFinished())
            co_await qCoro(reply.get(), &QNetworkReply::finished);
        // Redirects are not followed, so a 3xx answer ends here as well.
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

// Two numbers are in play: the link is built from the soundtrack's id, while trackId and the
// licence use the sound's. Soundtrack 12 with sound 34 links to 12 and is licensed as 34. A sound
// id of 0 leaves the licence empty.
ClipSource PlayerCubit::clipSourceOf(const SoundtrackStateLoaded &loaded)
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

// Does not publish; the caller does so once its own changes are in. The play state is set here
// too, so it is right even without a player.
void PlayerCubit::stopAndClear()
{
    if (m_player)
        m_player->stop();
    m_listenArmed = false;
    m_state.playState = AudioPlayer::State::stopped;
    m_state.position = microseconds(0);
    m_state.selectionStart.reset();
    m_state.selectionEnd.reset();
}

void PlayerCubit::follow(const SoundtrackState &state)
{
    // Every publication of the soundtrack holder ends what plays: until the pick can sound,
    // nothing does.
    stopAndClear();
    m_state.errorText.clear();
    if (const auto *loaded = std::get_if<SoundtrackStateLoaded>(&state)) {
        arrive(*loaded);
        return;
    }
    // Only the shown track goes. m_loaded, m_lastSetupId, the cutter and its download stay, so
    // when the same track comes back after a loading state, arrive() goes on with them.
    m_state.track.reset();
    if (const auto *error = std::get_if<SoundtrackStateError>(&state)) {
        m_state.phase = PlayerState::Phase::error;
        m_state.errorText = error->message;
    } else if (std::holds_alternative<SoundtrackStateLoading>(state)) {
        m_state.phase = PlayerState::Phase::loading;
    } else {
        m_state.phase = PlayerState::Phase::empty;
    }
    publish();
}

void PlayerCubit::arrive(const SoundtrackStateLoaded &loaded)
{
    m_loaded = loaded;
    PlayerTrack track;
    track.soundtrackId = loaded.soundtrack.id;
    track.title = loaded.soundtrack.title;
    track.sound = loaded.sound;
    track.samples.reserve(loaded.soundtrack.waveform.size());
    for (int peak : loaded.soundtrack.waveform)
        track.samples.append(peak);
    // Read now, because the track is moved into the state below and is empty afterwards.
    const bool hasWaveform = !track.samples.isEmpty();
    m_state.phase = PlayerState::Phase::loaded;
    m_state.track = std::move(track);
    // Raised for a repeated pick too, which makes an auto-play queued by the earlier one void.
    ++m_state.arrival;
    m_state.listenSent = false;
    // Picking the same track again starts nothing anew, unless its edit copy failed: then the
    // pick is the way to try again.
    const int id = loaded.soundtrack.id;
    // With 7 set up last, picking 7 gives false while its copy is arriving or complete, and true
    // once the download has failed. Picking 8 gives true, and so does any pick when m_lastSetupId
    // is empty, as retry() leaves it.
    const bool fresh = !(m_lastSetupId == id && !(m_cutter && m_cutter->downloadFailed()));
    // The catalogue's length stands until the player reports its own.
    if (fresh || !m_state.length) {
        m_state.length.reset();
        if (loaded.sound.duration.count() > 0)
            m_state.length = loaded.sound.duration;
    }
    if (fresh) {
        // A refusal of the new source is published while it is set up.
        m_state.playbackFailed = false;
        setupTrack(loaded);
    }
    // A refusal recorded during setupTrack() is kept, and a repeated pick of a track the player
    // has already failed on shows the failure again.
    m_state.playbackFailed = m_state.playbackFailed || (m_player && m_player->hasFailed());
    readCutter();
    publish();

    const bool autoPlay = m_manager && m_manager->state().autoPlay;
    // A pick with a start time plays even when auto-play is off; a track without a waveform does
    // not start by itself in either case.
    if (hasWaveform && (loaded.startAt || autoPlay)) {
        // After the panel has shown the track, as a tap on Play would.
        QTimer::singleShot(0, this, [this, arrival = m_state.arrival, startAt = loaded.startAt] {
            // If pick 5 is followed by pick 6 before the event loop turns, the timer of 5 finds 6
            // here and does nothing.
            if (m_state.arrival != arrival || m_state.phase != PlayerState::Phase::loaded)
                return;
            // A start time of zero goes to play(), which begins at the playhead; stopAndClear()
            // has put that at zero.
            if (startAt && startAt->count() > 0)
                playFrom(*startAt);
            else
                play();
        });
    }
}

void PlayerCubit::showTrack(PlayerTrack track, AudioCutter *cutter)
{
    disposeCutter();
    m_cutter = cutter;
    // The caller keeps this cutter: disposeCutter() will only disconnect from it, and retry()
    // leaves it alone.
    m_ownsCutter = false;
    watchCutter();
    m_loaded.reset();
    m_state.phase = PlayerState::Phase::loaded;
    m_state.errorText.clear();
    m_state.length.reset();
    if (track.sound.duration.count() > 0)
        m_state.length = track.sound.duration;
    m_state.track = std::move(track);
    ++m_state.arrival;
    m_state.position = microseconds(0);
    m_state.selectionStart.reset();
    m_state.selectionEnd.reset();
    m_state.listenSent = false;
    m_listenArmed = false;
    // The source is the caller's business here: what the player has is what plays.
    m_sourceTaken = true;
    m_state.playbackFailed = m_player && m_player->hasFailed();
    readCutter();
    publish();
}

// Changes only what is shown; the player, the cutter and the download go on as they were.
void PlayerCubit::showLoading()
{
    m_state.phase = PlayerState::Phase::loading;
    m_state.track.reset();
    publish();
}

// Tears down the previous track before building the next: the download first, since it writes to
// the old cutter, then the cutter and the growing file. Only after that are the new cutter and
// source made.
void PlayerCubit::setupTrack(const SoundtrackStateLoaded &loaded)
{
    const int id = loaded.soundtrack.id;
    m_download->cancel();
    disposeCutter();
    if (m_growing)
        m_growing->cancel();
    m_growing.reset();
    m_lastSetupId = id;
    // The id alone cannot tell a retry from the first attempt at the same track; this number lets
    // setSource() drop the answer of the earlier one.
    ++m_setup;
    m_state.source.clear();
    // Until setSource() sets it again, no sound counts as a listen.
    m_sourceTaken = false;
    // The previous track stops here: until the new one can sound, nothing plays (auto-play
    // waits for it).
    if (m_player)
        m_player->clearSource();

    const QString path = localPathFor(loaded.soundtrack.title, id, loaded.soundtrack.ext);
    m_cutter = new AudioCutter(path, loaded.sound.duration.count(), loaded.soundtrack.ext,
                               PlayerTexts::safeFileName(loaded.soundtrack.title), this);
    m_ownsCutter = true;
    m_cutter->setSource(clipSourceOf(loaded));
    const QUrl load = AppSettings::apiUrl(QStringLiteral("v1/soundtrack/%1/load").arg(id));

    const QFileInfo existing(path);
    // A download takes this name only when its whole body has arrived, so a file found here is
    // used as complete and nothing is fetched.
    if (existing.isFile() && existing.size() > 0) {
        m_cutter->setDownloadedBytes(existing.size());
        m_cutter->setDownloadProgress(1.0);
        m_cutter->setDownloadEta(std::chrono::seconds(0));
        m_cutter->setTrackReady(true);
        // Connected after the setters above, so their signals cause no publications; readCutter()
        // then takes all the figures over at once.
        watchCutter();
        readCutter();
        fireAndForget(setSource(id, AudioInput{path, {}}));
        return;
    }
    // What is heard is the edit copy, decoded as it arrives: one fetch, and what is cut is
    // what was heard.
    auto growing = std::make_shared<GrowingFile>(path + QStringLiteral(".part"));
    m_growing = growing;
    // Feeding and watching are set up before the download starts, so neither the first bytes nor
    // an early failure goes unheard.
    m_cutter->feed(growing);
    watchCutter();
    readCutter();
    m_download->start(load, path, m_cutter);
    fireAndForget(setSource(id, AudioInput{growing->path(), growing}));
}

// disposeCutter() takes these connections away again, so each cutter must be watched just once.
void PlayerCubit::watchCutter()
{
    if (!m_cutter)
        return;
    const auto changed = [this] {
        readCutter();
        publish();
    };
    connect(m_cutter, &AudioCutter::downloadChanged, this, changed);
    connect(m_cutter, &AudioCutter::trackReadyChanged, this, changed);
    connect(m_cutter, &AudioCutter::downloadFailedChanged, this, changed);
    // Queued because retry() disposes the very cutter that sends this; the cutter's own call
    // returns first.
    connect(m_cutter, &AudioCutter::retryRequested, this, &PlayerCubit::retry,
            Qt::QueuedConnection);
}

// Without a cutter the figures fall back to zero and false. The caller publishes.
void PlayerCubit::readCutter()
{
    m_state.editCopyProgress = m_cutter ? m_cutter->downloadProgress() : 0.0;
    m_state.editCopyReady = m_cutter && m_cutter->isTrackReady();
    m_state.editCopyFailed = m_cutter && m_cutter->downloadFailed();
}

// Waits for the player to take the source and records the result. It runs unattended, so failures
// are caught here and turned into a report and the playbackFailed flag.
QCoro::Task<void> PlayerCubit::setSource(int id, AudioInput input)
{
    QPointer<PlayerCubit> self(this);
    QPointer<AudioPlayer> player = m_player;
    if (!player)
        co_return;
    const quint64 setup = m_setup;
    // Made before the input is moved away below, which may leave its path empty.
    const QUrl source = QUrl::fromLocalFile(input.path);
    QString failure;
    try {
        auto taking = player->setInput(std::move(input));
        co_await std::move(taking);
    } catch (const AudioCoreError &error) {
        failure = error.reason();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Reported even when the track has been replaced since; only the state below is reserved for
    // the current one.
    if (!failure.isEmpty())
        reportPlayerError(QStringLiteral("Player failed to load source: ") + failure);
    // A late answer for a track set up before is not this track's.
    if (!self || m_setup != setup || m_lastSetupId != id)
        co_return;
    if (!failure.isEmpty()) {
        m_listenArmed = false;
        m_state.playbackFailed = true;
        publish();
        co_return;
    }
    m_state.source = source;
    m_sourceTaken = true;
    publish();
    Q_EMIT sourceSet(source);
}

// Disconnects first, so nothing the cutter signals while it is disposed reaches the state. The
// disposed flag stops the download's late completions, and deleteLater() lets a call still running
// inside the cutter return.
void PlayerCubit::disposeCutter()
{
    if (!m_cutter)
        return;
    disconnect(m_cutter, nullptr, this, nullptr);
    if (m_ownsCutter) {
        m_cutter->dispose();
        m_cutter->deleteLater();
    }
    m_cutter = nullptr;
    m_ownsCutter = false;
}

void PlayerCubit::retry()
{
    if (!m_cutter || !m_ownsCutter || !m_loaded)
        return;
    // A copy that is there but does not play is fetched again too.
    const QString path = m_cutter->trackPath();
    // Stopped before the file is removed, or a download just finishing could put it back.
    m_download->cancel();
    disposeCutter();
    // A file left here would be taken for a finished copy by setupTrack(), and nothing would be
    // fetched.
    QFile::remove(path);
    // Makes arrive() treat the same track as fresh, though it was the last one set up.
    m_lastSetupId.reset();
    stopAndClear();
    // A copy, because arrive() writes to m_loaded while it reads its argument.
    const SoundtrackStateLoaded loaded = *m_loaded;
    arrive(loaded);
}

void PlayerCubit::play()
{
    if (!m_player)
        return;
    // Brings the player to the playhead before the sound starts. At zero no seek is made, and a
    // refused seek is reported while playback still resumes from where the player stands.
    if (m_state.position.count() > 0) {
        try {
            m_player->seek(m_state.position);
        } catch (const std::exception &error) {
            reportPlayerError(QStringLiteral("Seek failed: ") + QString::fromUtf8(error.what()));
        }
    }
    m_player->resume();
    // Counted once the sound is heard, not when asked for.
    m_listenArmed = true;
}

void PlayerCubit::playFrom(microseconds at)
{
    // Set before play(), which takes the place to start from here.
    m_state.position = at;
    play();
    publish();
}

void PlayerCubit::pause()
{
    if (m_player)
        m_player->pause();
}

// Resumes where the player itself stands, without the seek that play() makes. Each resume arms a
// new listen.
void PlayerCubit::playPause()
{
    if (!m_player)
        return;
    if (m_state.playState == AudioPlayer::State::playing) {
        m_player->pause();
    } else {
        m_player->resume();
        m_listenArmed = true;
    }
}

// Puts the playhead at the start but keeps the selection, unlike stopAndClear().
void PlayerCubit::stop()
{
    m_state.position = microseconds(0);
    if (m_player)
        m_player->stop();
    publish();
}

void PlayerCubit::movePlayhead(microseconds to)
{
    // Moved before the seek, so the new place holds even if the player refuses it; the next play()
    // then seeks to it.
    m_state.position = to;
    if (m_player) {
        try {
            m_player->seek(to);
        } catch (...) {
            // A player that cannot seek yet keeps playing where it is; the playhead still moves.
        }
    }
    publish();
}

void PlayerCubit::seekBy(milliseconds delta)
{
    if (!m_player || m_state.phase != PlayerState::Phase::loaded)
        return;
    // Kept within the track: from 3 s a step of -5 s lands on 0, and from 58 s of a 60 s track a
    // step of +5 s lands on 60 s. While the length is unknown there is no upper bound.
    microseconds to = std::max(microseconds(0), m_state.position + delta);
    if (m_state.length)
        to = std::min<microseconds>(to, *m_state.length);
    try {
        m_player->seek(to);
    } catch (const std::exception &error) {
        reportPlayerError(QStringLiteral("Seek failed: ") + QString::fromUtf8(error.what()));
        // Unlike movePlayhead(), a refused step leaves the playhead where it was.
        return;
    }
    m_state.position = to;
    publish();
}

// The value is kept and published even when there is no player to give it to.
void PlayerCubit::setVolume(double volume)
{
    m_state.volume = volume;
    if (m_player)
        m_player->setVolume(volume);
    publish();
}

void PlayerCubit::setPlaybackRate(double rate)
{
    m_state.rate = rate;
    if (m_player)
        m_player->setPlaybackRate(rate);
    publish();
}

void PlayerCubit::setSelection(std::optional<microseconds> start, std::optional<microseconds> end)
{
    // Setting the same bounds again, as a drag that rests does, publishes nothing.
    if (m_state.selectionStart == start && m_state.selectionEnd == end)
        return;
    m_state.selectionStart = start;
    m_state.selectionEnd = end;
    publish();
}

// Both the missing track and a failed cut reach the caller as exceptions when it awaits the task.
QCoro::Task<void> PlayerCubit::cut(microseconds start, microseconds end)
{
    QPointer<AudioCutter> cutter = m_cutter;
    if (!cutter)
        throw std::runtime_error("no track is set up");
    auto cutting = cutter->cutAudio(start, end);
    co_await std::move(cutting);
}

QCoro::Task<QString> PlayerCubit::saveTrackCopy(QString folder)
{
    QPointer<AudioCutter> cutter = m_cutter;
    if (!cutter || !cutter->isTrackReady() || !m_state.track)
        throw std::logic_error("the edit copy is not ready");
    // Read before the wait below, after which m_state.track may be another track or none.
    const int id = m_state.track->soundtrackId;
    // Taken now: another track may be set up while the statistic is on its way.
    const StatisticsSender send = m_send;
    // The file is written first: when the copy fails this throws and no statistic is sent. A
    // statistic that throws is only reported, and the path is still returned.
    const QString written = cutter->createSnippet(folder);
    if (!DownloadStatsGuard::instance().alreadyCounted(id) && send) {
        VoidOutcome outcome;
        try {
            auto sent = send(QueryParamsStats{QueryParamsStats::kDownload, id});
            outcome = co_await std::move(sent);
        } catch (const std::exception &error) {
            reportPlayerError(QStringLiteral("Statistics call failed (download): ")
                              + QString::fromUtf8(error.what()));
        }
        if (!outcome.isFailure())
            DownloadStatsGuard::instance().shouldCount(id);
    }
    co_return written;
}
