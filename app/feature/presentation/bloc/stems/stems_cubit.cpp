/*
 * Turns one track into separately playable stems, then mixes, slices and exports them. start
 * launches runPipeline, which gets the source track, has the engine split it, fetches the stem
 * files and loads them into one deck. Everything a listener sees sits in m_state, where index i
 * means the same stem in stems, in mix and among the deck's sources. Nearly all the work is in
 * coroutines, so after a wait they check that the holder still exists, and the pipeline also that
 * its run number is current, before they touch members.
 */
#include "feature/presentation/bloc/stems/stems_cubit.h"

#include "core/audio/audio_core_error.h"
#include "core/audio/audio_deck.h"
#include "core/error/exception.h"
#include "core/error/file_write_error.h"
#include "core/error/stems_error.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/atomic_file_writer.h"
#include "core/platform/client_cache.h"
#include "core/platform/download_job.h"
#include "core/platform/file_error_text.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "core/services/audio_engine_provisioner.h"
#include "core/services/main_player.h"
#include "feature/data/datasourses/stems_engine_datasource.h"
#include "feature/data/stems/stems_export.h"
#include "feature/data/stems/wav_peaks.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Solo overrides the other stems, but only an enabled stem's solo counts. With three enabled stems
// and solo on index 1, index 1 is audible and 0 and 2 are not. Disable stem 1 and its solo no
// longer counts, so 0 and 2 sound again. An index out of range is never audible.
bool stemAudible(const StemsState &state, int index)
{
    if (index < 0 || index >= state.stems.size() || !state.stems[index].enabled)
        return false;
    bool anySolo = false;
    for (int i = 0; i < state.stems.size(); ++i)
        anySolo = anySolo || (state.stems[i].enabled && state.mix.value(i).solo);
    return !anySolo || state.mix.value(index).solo;
}

namespace {

QString nowMs()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// A new file of the stems area; throws FileWriteError when the area cannot be made.
QString stemsFile(const QString &name)
{
    return QDir(ClientCache::folder(ClientCache::Area::stems)).filePath(name);
}

// Rethrows the stored exception to pick the user's text by its type; a type without a handler of
// its own gets the general description.
QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StemsError &e) {
        return e.message();
    } catch (const AudioCoreError &e) {
        // The decoder's own words are for the log; the user reads that the stems are unusable.
        logger().log(QStringLiteral("Stems could not be opened: ") + e.reason());
        return l10n(L10n::stemsProcessingFailed);
    } catch (const FileWriteError &e) {
        return QString::fromUtf8(e.what());
    } catch (const ServerException &e) {
        return e.message().value_or(e.toString());
    } catch (...) {
        return describeError(error);
    }
}

// The main page's player and the stems never sound together.
void stopMainPlayer()
{
    // The player is called by method name, so its "stop" must stay a slot or an invokable method.
    // Without a current player nothing happens.
    if (QObject *player = MainPlayer::current())
        QMetaObject::invokeMethod(player, "stop");
}

QList<double> peaksOfFile(const QString &path)
{
    QFile file(path);
    // An unreadable or empty file yields the peaks of no data, not an error.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return extractPeaks({});
    // Mapped, not read: a stem of a long track is hundreds of megabytes.
    if (uchar *bytes = file.map(0, file.size()))
        return extractPeaks(QByteArrayView(bytes, file.size()));
    // Fallback for when the file cannot be mapped.
    return extractPeaks(file.readAll());
}

} // namespace

StemsCubit::StemsCubit(SoundEntity sound, QObject *parent)
    : QObject(parent)
    , m_sound(std::move(sound))
    , m_deck(new AudioDeck(this))
    , m_pins(std::make_unique<CachePins>())
{
    connect(m_deck, &AudioDeck::stateChanged, this, [this](AudioDeck::State state) {
        const bool playing = state == AudioDeck::State::playing;
        // togglePlay sets the flag itself before the deck reports, so a report that brings no
        // change is not published again.
        if (playing == m_state.playing)
            return;
        m_state.playing = playing;
        publish();
    });
    connect(m_deck, &AudioDeck::positionChanged, this, [this](std::chrono::microseconds position) {
        // Microseconds are cut down to whole milliseconds: 1999 becomes 1.
        m_state.position = duration_cast<milliseconds>(position);
        publish();
    });
    connect(m_deck, &AudioDeck::durationChanged, this, [this](std::chrono::microseconds length) {
        m_state.duration = duration_cast<milliseconds>(length);
        publish();
    });
}

StemsCubit::~StemsCubit()
{
    // Raised first: the QPointer a run holds is not yet null while this destructor works, but the
    // run number already tells that run to stop.
    ++m_run;
    m_deck->unload();
    dropEngineJob();
}

void StemsCubit::start()
{
    fireAndForget(runPipeline());
}

namespace {

// Drops a job and then closes its client; the client lives until the drop has answered.
QCoro::Task<void> dropJobAndClose(std::shared_ptr<StemsEngineDataSource> source, QString job)
{
    co_await source->drop(job);
    source->close();
}

} // namespace

void StemsCubit::dropEngineJob()
{
    // Both members are emptied before anything else happens, so a second call finds nothing to
    // drop. The coroutine gets its own copies and can finish after the holder is deleted.
    const auto source = std::exchange(m_source, nullptr);
    const auto job = std::exchange(m_jobId, std::nullopt);
    if (source && job)
        fireAndForget(dropJobAndClose(source, *job));
    else if (source)
        source->close();
}

void StemsCubit::publish()
{
    Q_EMIT stateChanged();
}

// Both signals go out after the stage is stored, the general one first, so listeners of either
// read the new stage from state().
void StemsCubit::setStage(StemsStage stage)
{
    m_state.stage = stage;
    publish();
    Q_EMIT stageChanged(stage);
}

// Each start takes the next run number. If start is called again during run 1, m_run becomes 2,
// and run 1 returns at its next gone() check without writing to the state. Every wait here needs
// such a check before members are used again.
QCoro::Task<void> StemsCubit::runPipeline()
{
    QPointer<StemsCubit> self(this);
    const int run = ++m_run;
    auto gone = [&] { return !self || self->m_run != run; };

    dropEngineJob();
    m_deck->unload();
    m_state = StemsState{};
    setStage(StemsStage::startingEngine);

    // Decided before the engine is started, so a refused track costs no download and no job.
    if (!m_sound.library.stemsAllowed) {
        m_state.errorText = l10n(L10n::stemsNoConsentBefore) + m_sound.library.title + l10n(L10n::stemsNoConsentAfter);
        setStage(StemsStage::error);
        co_return;
    }

    std::exception_ptr failure;
    try {
        RunningEngine *engine = co_await AudioEngineProvisioner::instance().start();
        if (gone())
            co_return;
        auto source = std::make_shared<StemsEngineDataSource>(engine->baseUrl(), engine->token());
        // From here on dropEngineJob can close the client, even while there is no job. The run
        // itself goes on with its local pointer, because m_source may be emptied or belong to a
        // newer run after a wait.
        m_source = source;

        setStage(StemsStage::downloading);
        const QString sourcePath = co_await downloadSourceTrack();
        if (gone())
            co_return;

        setStage(StemsStage::splitting);
        const QString job = co_await source->startSplit(sourcePath);
        if (gone()) {
            // The holder (or this run) went while the job started: nobody else knows the job.
            fireAndForget(dropJobAndClose(source, job));
            co_return;
        }
        // Stored only after the check above, so a replaced run cannot overwrite the job of the
        // newer one.
        m_jobId = job;
        for (;;) {
            // The wait comes before the first question, so even a quick job takes at least a
            // second. The loop has no time limit: it ends on "done", on an error or when the run
            // is gone.
            co_await QCoro::sleepFor(std::chrono::seconds(1));
            if (gone())
                co_return;
            const StemsJobStatus status = co_await source->status(job);
            if (gone())
                co_return;
            if (status.status == QLatin1String("error"))
                throw status.error ? StemsError(StemsError::Kind::engineReported, *status.error)
                                   : StemsEngineDataSource::errorFrom({});
            m_state.engineStage = status.stage;
            publish();
            if (status.status == QLatin1String("done"))
                break;
        }

        setStage(StemsStage::fetchingStems);
        const auto addresses = co_await source->stems(job);
        if (gone())
            co_return;
        QList<StemEntity> stems;
        QList<AudioInput> inputs;
        for (const StemDefinition &definition : stemDefinitions()) {
            QUrl address;
            for (const auto &entry : addresses) {
                if (entry.first == definition.name())
                    address = entry.second;
            }
            // A stem the engine did not deliver is left out of both lists. They must grow
            // together, since applyMix uses one index for the state's stems and the deck's
            // sources.
            if (address.isEmpty())
                continue;
            const QString path = stemsFile(
                stemCacheFileName(m_sound.title, m_sound.track.id, definition.name(), std::nullopt, {}));
            m_pins->add(path);
            // Each run fetches what its job made. The file takes its name by a rename, so a
            // copy of an earlier one offered by drag (a link to the old file) stays as it was.
            co_await source->downloadTo(address, path);
            if (gone())
                co_return;
            stems.append(StemEntity{definition, peaksOfFile(path), true, path});
            inputs.append(AudioInput{path, nullptr});
        }
        co_await source->drop(job);
        if (gone())
            co_return;
        // The engine has dropped the job, so dropEngineJob must not do it again; it will only
        // close the client that m_source still holds.
        m_jobId.reset();

        // One deck plays every stem: they start, pause and seek on the same sample.
        if (!inputs.isEmpty())
            co_await m_deck->load(inputs);
        if (gone())
            co_return;
        // The stems enter the state only once the deck has loaded them, each with a default mix
        // entry. applyMix below reads both lists, so it has to come after they are set.
        m_state.stems = stems;
        m_state.mix = QList<StemChannelMix>(stems.size());
        if (const auto length = m_deck->duration())
            m_state.duration = duration_cast<milliseconds>(*length);
        m_state.position = milliseconds(0);
        applyMix();
        setStage(StemsStage::ready);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // An error from a replaced run ends here, unlogged, so it cannot put the newer run into the
    // error stage.
    if (gone())
        co_return;
    const QString message = messageOf(failure);
    logger().log(QStringLiteral("Stems pipeline failed: ") + message);
    m_deck->unload();
    m_state.stems.clear();
    m_state.mix.clear();
    m_state.playing = false;
    m_state.errorText = message;
    setStage(StemsStage::error);
}

QCoro::Task<QString> StemsCubit::downloadSourceTrack()
{
    const int soundtrackId = m_sound.track.id;
    // The extension always gets its dot and falls back to WAV: "mp3" becomes ".mp3", an empty one
    // ".wav".
    QString ext = m_sound.track.ext.isEmpty() ? QStringLiteral(".wav") : m_sound.track.ext;
    if (!ext.startsWith(u'.'))
        ext.prepend(u'.');
    const QString path = stemsFile(QStringLiteral("korvalune_stems_source_%1_").arg(soundtrackId) + nowMs() + sanitizeFileName(ext));
    m_pins->add(path);
    DownloadJob::Request request;
    request.http = HttpRequest{"GET", AppSettings::apiUrl(QStringLiteral("v1/soundtrack/%1/load").arg(soundtrackId)),
                               {{QByteArrayLiteral("Cookie"), Account::instance().session().toUtf8()}}};
    request.path = path;
    // Streamed to disk: a long track is far larger than a reply held in memory may be.
    request.ceiling = AppSettings::maxDownloadBytes(AppSettings::DownloadKind::track);
    request.acceptHead = [](const StreamedResponse &response) {
        if (response.statusCode() != 200)
            throw StemsError(StemsError::Kind::sourceFailed, QString::number(response.statusCode()));
    };
    // A child of the holder: deleting the holder stops the download.
    QPointer<DownloadJob> job = new DownloadJob(std::move(request), this);
    // Runs on every way out, a throw included. The pointer is null if the holder was deleted and
    // took its child job along.
    auto cleanup = qScopeGuard([job] {
        if (job)
            job->deleteLater();
    });
    auto running = job->run();
    co_return co_await std::move(running);
}

QList<int> StemsCubit::audibleStems() const
{
    QList<int> audible;
    for (int i = 0; i < m_state.stems.size(); ++i) {
        if (stemAudible(m_state, i))
            audible.append(i);
    }
    return audible;
}

// Must follow every change to stems or mix, as the deck knows nothing of solo or enabled. Gain and
// mute are set apart, so a silenced stem keeps its gain for when it sounds again.
void StemsCubit::applyMix()
{
    for (int i = 0; i < m_state.stems.size() && i < m_deck->sourceCount(); ++i) {
        m_deck->setSourceGain(i, m_state.mix.value(i).gain);
        m_deck->setSourceMuted(i, !stemAudible(m_state, i));
    }
}

void StemsCubit::togglePlay()
{
    if (m_state.stage != StemsStage::ready || m_state.stems.isEmpty())
        return;
    if (m_state.playing) {
        m_deck->pause();
        // Set at once rather than on the deck's report, so the button answers the click.
        m_state.playing = false;
    } else {
        stopMainPlayer();
        // Played to the end: play starts again from the top, as a player's play button does.
        if (m_deck->state() == AudioDeck::State::ended)
            m_deck->seek(std::chrono::microseconds(0));
        m_deck->play();
        m_state.playing = true;
    }
    publish();
}

void StemsCubit::toggleStem(int index)
{
    if (index < 0 || index >= m_state.stems.size())
        return;
    // The solo flag in mix is left alone: a soloed stem that is switched off and on again is still
    // soloed.
    m_state.stems[index] = m_state.stems[index].copyWith(!m_state.stems[index].enabled);
    applyMix();
    publish();
}

void StemsCubit::setStemSolo(int index, bool solo)
{
    // Solo is not exclusive: several stems can have it and then sound together.
    if (index < 0 || index >= m_state.mix.size() || m_state.mix[index].solo == solo)
        return;
    m_state.mix[index].solo = solo;
    applyMix();
    publish();
}

void StemsCubit::setStemGain(int index, double gain)
{
    if (index < 0 || index >= m_state.mix.size())
        return;
    // Gain can only lower a stem: 1.4 is stored as 1.0.
    m_state.mix[index].gain = std::clamp(gain, 0.0, 1.0);
    applyMix();
    publish();
}

void StemsCubit::seek(double fraction)
{
    if (m_state.duration.count() == 0)
        return;
    // With a length of 200000 ms, 0.25 gives 50000 ms, and 1.3 is clamped and gives the end,
    // 200000 ms.
    const qint64 target = qRound64(m_state.duration.count() * std::clamp(fraction, 0.0, 1.0));
    m_deck->seek(milliseconds(target));
    m_state.position = milliseconds(target);
    publish();
}

// Affects drags, exports and their file names; the deck is not told, so playback goes on as
// before.
void StemsCubit::setSelection(std::optional<StemSelection> selection)
{
    m_state.selection = selection;
    publish();
}

// Writes to a partial file and renames it when FFmpeg is done, so the final name never shows a
// half-written slice. After the wait only locals are used, which lets it finish even if the holder
// has been deleted.
QCoro::Task<QString> StemsCubit::slice(StemEntity stem, StemSelection selection)
{
    const QString output = stemsFile(stemCacheFileName(m_sound.title, m_sound.track.id, stem.definition.name(),
                                                       selection, m_state.duration));
    m_pins->add(output);
    // A slice once made may already sit in an editing project: it is reused, never rewritten.
    if (QFileInfo(output).size() > 0)
        co_return output;
    // Its own name per run and slice: two slices of one selection never share a file. The
    // ".wav" at the end tells FFmpeg what to write.
    static int slices = 0;
    // Cuts off ".wav" and adds process id and counter: "a.wav" becomes "a.77-3.part.wav" for the
    // third slice of process 77.
    const QString partial = output.chopped(4)
                            + QStringLiteral(".%1-%2.part.wav").arg(QCoreApplication::applicationPid()).arg(++slices);
    QStringList arguments = stemSliceArguments(stem.path, partial, selection, m_state.duration);
    try {
        co_await runStemsFfmpeg(std::move(arguments));
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    // QFile::rename never replaces: when another slice of the same selection got there first,
    // its file is the slice.
    if (!QFile::rename(partial, output)) {
        QFile::remove(partial);
        if (QFileInfo(output).size() <= 0)
            throw StemsError(StemsError::Kind::fileFailed, fileErrorText(QFileDevice::RenameError));
    }
    co_return output;
}

QCoro::Task<QString> StemsCubit::dragFile(int index)
{
    // Copied before any wait, since a new run may empty the list meanwhile. An index out of range
    // gives a default entry, not a crash.
    const StemEntity stem = m_state.stems.value(index);
    if (!m_state.selection)
        co_return stem.path;
    co_return co_await slice(stem, *m_state.selection);
}

QString StemsCubit::dragFileName(int index) const
{
    const StemEntity stem = m_state.stems.value(index);
    return stemFileName(m_sound.title, stem.definition.label, stemSelectionSuffix(m_state.selection, m_state.duration));
}

QString StemsCubit::exportFileName(ExportMode mode) const
{
    QStringList labels;
    for (int i : audibleStems())
        labels.append(m_state.stems[i].definition.label);
    return stemBundleName(m_sound.title, labels, stemSelectionSuffix(m_state.selection, m_state.duration),
                          mode == ExportMode::mix ? QStringLiteral(".wav") : QStringLiteral(".zip"));
}

QCoro::Task<std::optional<QString>> StemsCubit::renderExport(ExportMode mode)
{
    // Muted stems, and those silenced by another's solo, are left out here, so both export modes
    // follow what is heard.
    const QList<int> chosen = audibleStems();
    if (chosen.isEmpty() || m_state.exporting)
        co_return std::nullopt;
    QPointer<StemsCubit> self(this);
    m_state.exporting = true;
    publish();
    // What is rendered is what was chosen now, whatever changes while it runs.
    const StemsState snapshot = m_state;
    const QString suffix = stemSelectionSuffix(snapshot.selection, snapshot.duration);
    std::exception_ptr failure;
    QString output;
    try {
        if (mode == ExportMode::mix) {
            output = stemsFile(QStringLiteral("korvalune_stems_mix_") + nowMs() + QStringLiteral(".wav"));
            m_pins->add(output);
            QStringList inputs;
            QList<double> gains;
            for (int i : chosen) {
                inputs.append(snapshot.stems[i].path);
                gains.append(snapshot.mix.value(i).gain);
            }
            QStringList arguments = stemMixArguments(inputs, gains, output, snapshot.selection, snapshot.duration);
            co_await runStemsFfmpeg(std::move(arguments));
        } else {
            // The mixer's gains are not applied in this mode: each file goes in with the level it
            // has on disk.
            QList<ZipEntry> entries;
            for (int i : chosen) {
                const StemEntity &stem = snapshot.stems[i];
                QString file = stem.path;
                if (snapshot.selection)
                    file = co_await slice(stem, *snapshot.selection);
                // slice may have outlived the holder, and m_sound and m_pins are used below.
                if (!self)
                    co_return std::nullopt;
                QFile in(file);
                if (!in.open(QIODevice::ReadOnly))
                    throw StemsError(StemsError::Kind::fileFailed, fileErrorText(in));
                entries.append({stemFileName(m_sound.title, stem.definition.label, suffix), in.readAll()});
            }
            const QByteArray archive = buildStemsZip(entries);
            output = stemsFile(QStringLiteral("korvalune_stems_") + nowMs() + QStringLiteral(".zip"));
            m_pins->add(output);
            try {
                AtomicFileWriter out(output);
                out.open();
                out.write(archive);
                out.commit();
            } catch (const FileWriteError &e) {
                // Converted so that the caller meets the same error type as for a stem that cannot
                // be read.
                throw StemsError(StemsError::Kind::fileFailed, e.reason());
            }
        }
    } catch (...) {
        // Kept until the exporting flag is cleared and published; thrown straight away, it would
        // leave the flag set and block later exports.
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    m_state.exporting = false;
    publish();
    if (failure)
        std::rethrow_exception(failure);
    co_return output;
}
