#include "core/audio/audio_output.h"

#include "core/audio/audio_mixer.h"
#include "core/audio/deck_engine.h"
#include "core/audio/frame_ring.h"
#include "core/audio/timeline_markers.h"
#include "core/audio/wake_counter.h"
#ifdef KORVALUNE_HAVE_PULSE
#include "core/audio/pulse_stream.h"
#endif

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>

Q_LOGGING_CATEGORY(lcAudioOutput, "korvalune.audio")

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kDefaultRate = 48000;
// 20 ms periods; the ring holds two of them ahead of the sink, the sink about 100 ms more.
constexpr int kPeriodMs = 20;
constexpr int kRingPeriods = 2;
constexpr int kSinkBufferMs = 100;
// Silence played after the last deck stopped before the sink is suspended: the sink's buffer
// drains first, so a later start does not replay its tail.
constexpr int kLingerMs = 400;
// How long a pull waits for the mixer before it pads with silence.
constexpr int kCatchUpMs = 10;
// The fade that ends the queued frames of a deck taken away while it played (5 ms at 48 kHz).
constexpr int kCutFadeFrames = 240;
// On the sound server's stream: how often it asks for frames, and the margin past what the
// device holds from where a queued frame may still be replaced.
constexpr int kServerRequestMs = 25;
// The server's queue: the device takes (queue - 2 requests) / 2 of it ahead of playing, 10 ms.
constexpr int kServerBufferMs = 70;
constexpr int kSpliceMarginMs = 3;
constexpr int kServerRingPeriods = 4;
// The frames last written to the server, kept so a cut can fade out exactly what was queued.
constexpr std::size_t kHistoryFrames = 16384;

AudioOutput *g_instance = nullptr;

// The end of a sound cut short: the first `count` frames of a linear fade to silence over
// `length` frames.
void fadeOut(StereoFrame *frames, std::size_t count, std::size_t length) {
    for (std::size_t i = 0; i < count; ++i) {
        const float gain = 1.f - float(i + 1) / float(length);
        frames[i].left *= gain;
        frames[i].right *= gain;
    }
}

// Audio threads ask for real-time scheduling where the system grants it (it refuses quietly
// otherwise): on a busy machine a late period is a gap the listener hears.
void preferRealtime(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}
} // namespace

// Reads the ring for the sink, on the sink's thread. Records where each read came from, so a
// device frame can be traced back to a ring frame, and pads with silence while a deck plays but
// the ring is short (a stall), so the device keeps its clock and the playhead holds.
class AudioRingDevice : public QIODevice {
public:
    explicit AudioRingDevice(AudioOutput *output)
        : m_output(output) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    AudioOutput *m_output;
};

class AudioOutput::Private {
public:
    int sampleRate = kDefaultRate;
    int periodFrames = kDefaultRate * kPeriodMs / 1000;
    std::atomic<bool> available{true};
    QString reason;
    QAudioDevice device;
    QAudioFormat format;

    std::unique_ptr<AudioMixer> mixer;
    std::unique_ptr<FrameRing> ring;
    MarkerLog<256> reads;
    std::atomic<std::int64_t> deviceWritten{0};
    std::atomic<std::int64_t> playedUs{-1};
    std::atomic<std::int64_t> playedStampNs{0};
    std::atomic<int> playingDecks{0};

    WakeCounter mixerWake;
    // Bumped by the mixer after each period it writes.
    WakeCounter ringWake;
    // Set by the mixer when its last pass found no deck with a frame to give: a short ring is
    // then a stall (or a start) to pad at once, not a mixer to wait for.
    std::atomic<bool> mixerStarved{false};
    // A deck that played was taken away and nothing else plays: the mixer marks how far the
    // ring holds its frames (`dropBefore`), and the reader fades out and drops them, so that
    // the next sound does not queue behind them.
    std::atomic<bool> dropRequested{false};
    std::atomic<std::int64_t> dropBefore{-1};
    // Mixer thread: passes since a drop was asked for, 0 when none is pending.
    int dropPasses = 0;
    std::atomic<bool> quit{false};
    std::thread mixerThread;

#ifdef KORVALUNE_HAVE_PULSE
    // The sound server's stream, when one answers; else the generic sink below plays.
    std::unique_ptr<PulseStream> pulse;
    // Stream thread only.
    std::vector<StereoFrame> history = std::vector<StereoFrame>(kHistoryFrames);
    std::vector<StereoFrame> scratch;
    // Device frame where the queued silence begins; -1 while the queue ends with sound.
    std::int64_t paddingFrom = -1;
    // The same, for the mixer: real frames while the output pads are worth a kick.
    std::atomic<bool> outputPadding{false};
    std::atomic<bool> resumeAsked{false};
#endif
    // The mixer stays at most this far ahead of the output: what it mixed is heard only after
    // it (a volume or a mute changes the frames mixed next).
    std::size_t ringLead = std::numeric_limits<std::size_t>::max();
    // How long the playhead runs on from the device's last report.
    std::int64_t reportSpanUs = kPeriodMs * 1000;

    QThread sinkThread;
    QPointer<QObject> worker;
    QAudioSink *sink = nullptr;
    AudioRingDevice *ringDevice = nullptr;

    // Retired decks wait here until the mixer cannot reach them; then their decoders are
    // joined and they are freed, on this thread.
    std::mutex retiredMutex;
    std::condition_variable retiredChanged;
    std::deque<std::pair<std::shared_ptr<DeckEngine>, std::uint64_t>> retired;
    std::thread janitor;

    void wakeMixer() { mixerWake.bump(); }

    // The output takes a look now rather than at its next request: a cut waits, or sound came
    // while it queued silence.
    void kickOutput() {
#ifdef KORVALUNE_HAVE_PULSE
        if (pulse)
            pulse->kick();
#endif
    }

    void runMixer() {
        pthread_setname_np(pthread_self(), "audio mixer");
        preferRealtime(10);
        std::vector<StereoFrame> period(static_cast<std::size_t>(periodFrames));
        while (!quit.load(std::memory_order_acquire)) {
            const std::uint32_t wake = mixerWake.value();
            // A deck taken away was out of the slots before the request: every frame written so
            // far is older than the next deck's.
            if (dropRequested.exchange(false, std::memory_order_acq_rel))
                dropPasses = 1;
            const bool audible = mixer->prepare();
            // A paused deck still gives its short fade-out to the passes after the request:
            // those frames go too, so the mark waits until nothing sounds (or another deck
            // plays, or a few passes went by).
            if (dropPasses > 0 &&
                (!audible || playingDecks.load(std::memory_order_acquire) > 0 || dropPasses > 3)) {
                dropPasses = 0;
                dropBefore.store(std::int64_t(ring->writtenCount()), std::memory_order_release);
                kickOutput();
            } else if (dropPasses > 0) {
                ++dropPasses;
            }
            bool wrote = false;
            // (A pending drop mixes past the lead: its frames are dropped, not waited for.)
            if (audible && ring->writable() >= std::size_t(periodFrames) &&
                (ring->readable() < ringLead || dropPasses > 0)) {
                const auto ringIndex = std::int64_t(ring->writtenCount());
                // A deck whose decoder has nothing yet (it is starting, or stalled) gives no
                // period of silence here: the reader pads its own, and the first frames that do
                // come are not queued behind it.
                if (mixer->mix(period.data(), periodFrames, ringIndex)) {
                    ring->write(period.data(), std::size_t(periodFrames));
                    mixerStarved.store(false, std::memory_order_release);
                    ringWake.bump();
                    wrote = true;
#ifdef KORVALUNE_HAVE_PULSE
                    if (outputPadding.load(std::memory_order_acquire))
                        kickOutput();
#endif
                } else {
                    mixerStarved.store(true, std::memory_order_release);
                    ringWake.bump();
                }
            }
            mixer->finishPass();
            if (!wrote)
                mixerWake.wait(wake);
        }
    }

    void runJanitor() {
        pthread_setname_np(pthread_self(), "audio janitor");
        std::unique_lock lock(retiredMutex);
        for (;;) {
            retiredChanged.wait(lock, [this] { return !retired.empty() || quit.load(); });
            if (retired.empty())
                return;
            auto [deck, epoch] = std::move(retired.front());
            retired.pop_front();
            lock.unlock();
            while (mixer->epoch() < epoch + 2 && mixerThread.joinable() &&
                   !quit.load(std::memory_order_acquire)) {
                wakeMixer();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            deck->shutDown();
            deck.reset();
            lock.lock();
        }
    }

#ifdef KORVALUNE_HAVE_PULSE
    // Stream thread, from here to the end of the block.
    void sampleServerClock() {
        const auto frame = pulse->playingFrame();
        if (!frame)
            return;
        playedUs.store(*frame * 1'000'000 / sampleRate, std::memory_order_relaxed);
        playedStampNs.store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count(),
            std::memory_order_release);
    }

    // The earliest device frame a write may still replace: past the frame playing, what the
    // device has already taken from the queue (its own buffer, never taken back) and a margin
    // for the clock's jitter. The device reports how much it holds at moments of its own
    // choosing, so the largest report stands.
    std::int64_t deviceHeld = 0;
    std::optional<std::int64_t> earliestWritable() {
        const auto frame = pulse->playingFrame();
        if (!frame)
            return std::nullopt;
        // (While the stream's latency settles the device can hold its idle buffer of a second
        // or more: that report counts now, but is not kept.)
        const std::int64_t held = pulse->deviceHeldFrames();
        if (held <= std::int64_t(sampleRate) * kServerBufferMs / 1000)
            deviceHeld = std::max(deviceHeld, held);
        return *frame + std::max(deviceHeld, held) +
               std::int64_t(sampleRate) * kSpliceMarginMs / 1000;
    }
    // The earliest queued frame a write may replace.
    std::int64_t spliceFloor() {
        const std::int64_t written = deviceWritten.load(std::memory_order_relaxed);
        return std::min(written, earliestWritable().value_or(written));
    }

    void remember(std::int64_t device, const StereoFrame *frames, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            history[std::size_t(device + std::int64_t(i)) & (kHistoryFrames - 1)] = frames[i];
    }

    // Writes frames at the end of the queue, or from `at` on (replacing what was queued there).
    // `ringFrom` is the ring frame of the first one; none for silence.
    void writeToServer(const StereoFrame *frames, std::size_t count,
                       std::optional<std::int64_t> at, std::optional<std::int64_t> ringFrom) {
        if (count == 0)
            return;
        // A queue that ran dry (the device took more than was written, as it does while its
        // latency settles) is written from where the device will next take frames, never
        // behind it, so that the frame indices stay the device's.
        if (!at) {
            const std::int64_t written = deviceWritten.load(std::memory_order_relaxed);
            if (const auto earliest = earliestWritable(); earliest && *earliest > written)
                at = *earliest;
        }
        const std::int64_t device = at ? *at : deviceWritten.load(std::memory_order_relaxed);
        pulse->write(frames, count, at);
        remember(device, frames, count);
        if (ringFrom) {
            reads.push(TimelineMarker{device, *ringFrom, std::int64_t(count), 1.0, 0, 0});
            paddingFrom = -1;
        } else if (paddingFrom < 0 || at) {
            paddingFrom = device;
        }
        outputPadding.store(paddingFrom >= 0, std::memory_order_release);
        deviceWritten.store(device + std::int64_t(count), std::memory_order_release);
    }

    void writeSilence(std::size_t count) {
        if (scratch.size() < count)
            scratch.resize(count);
        std::fill_n(scratch.begin(), count, StereoFrame{});
        writeToServer(scratch.data(), count, std::nullopt, std::nullopt);
    }

    // Sound from the ring. Queued silence not yet playing is replaced by it, so the first
    // frames of a start, and those after a stall, do not wait behind padding.
    std::size_t writeFromRing(std::size_t most) {
        const std::size_t count = std::min(most, ring->readable());
        if (count == 0)
            return 0;
        if (scratch.size() < count)
            scratch.resize(count);
        const auto ringStart = std::int64_t(ring->readCount());
        ring->read(scratch.data(), count);
        std::optional<std::int64_t> at;
        if (paddingFrom >= 0) {
            const std::int64_t from = std::max(paddingFrom, spliceFloor());
            if (from < deviceWritten.load(std::memory_order_relaxed))
                at = from;
        }
        writeToServer(scratch.data(), count, at, ringStart);
        return count;
    }

    // A deck that played was taken away: what it left queued, on the server and in the ring,
    // ends in a 5 ms fade from the first frame that can still be replaced.
    void cutIfAsked() {
        const std::int64_t before = dropBefore.exchange(-1, std::memory_order_acq_rel);
        if (before < 0)
            return;
        const std::int64_t written = deviceWritten.load(std::memory_order_relaxed);
        const std::int64_t soundEnd = paddingFrom >= 0 ? paddingFrom : written;
        const std::int64_t from = spliceFloor();
        if (from < soundEnd) {
            const auto fade = std::size_t(std::min<std::int64_t>(kCutFadeFrames, soundEnd - from));
            if (scratch.size() < fade)
                scratch.resize(fade);
            for (std::size_t i = 0; i < fade; ++i)
                scratch[i] = history[std::size_t(from + std::int64_t(i)) & (kHistoryFrames - 1)];
            fadeOut(scratch.data(), fade, fade);
            const auto marker = reads.covering(from);
            const std::int64_t ringAt =
                marker ? std::int64_t(marker->map(from)) : std::int64_t(ring->readCount());
            writeToServer(scratch.data(), fade, from, ringAt);
            // What stays queued behind the fade is silenced, in case the next sound is late.
            const std::int64_t stale = written - (from + std::int64_t(fade));
            if (stale > 0)
                writeSilence(std::size_t(stale));
            if (before > std::int64_t(ring->readCount()))
                ring->skipTo(std::uint64_t(before));
            return;
        }
        if (before <= std::int64_t(ring->readCount()))
            return;
        // Nothing of it reached the server yet: the fade comes from the ring.
        const auto ringStart = std::int64_t(ring->readCount());
        const auto fade = std::size_t(std::min<std::int64_t>(
            {kCutFadeFrames, before - ringStart, std::int64_t(ring->readable())}));
        if (scratch.size() < fade)
            scratch.resize(fade);
        ring->read(scratch.data(), fade);
        fadeOut(scratch.data(), fade, fade);
        writeToServer(scratch.data(), fade, std::nullopt, ringStart);
        ring->skipTo(std::uint64_t(before));
    }

    // The server asks for `frames` more.
    void serverRequest(std::size_t frames) {
        sampleServerClock();
        cutIfAsked();
        const std::size_t got = writeFromRing(frames);
        // Short: silence now, replaced by the sound as soon as the mixer has it. The queue
        // never runs dry, so the server's clock (and with it the playhead) stays true.
        if (got < frames)
            writeSilence(frames - got);
        if (got == 0 && playingDecks.load(std::memory_order_acquire) == 0 &&
            ring->readable() == 0) {
            idleFrames += std::int64_t(frames);
            // Once the tail has played out, the stream rests until something plays.
            if (idleFrames > sampleRate * kLingerMs / 1000)
                pulse->setCorked(true);
        } else {
            idleFrames = 0;
        }
        wakeMixer();
    }

    void serverKicked() {
        if (resumeAsked.exchange(false, std::memory_order_acq_rel)) {
            idleFrames = 0;
            pulse->setCorked(false);
        }
        sampleServerClock();
        cutIfAsked();
        if (paddingFrom >= 0 && ring->readable() > 0) {
            writeFromRing(ring->readable());
            wakeMixer();
        }
        // A request the server made before the stream was handed over (or one the queue
        // owes after a replacement) is answered here.
        if (!pulse->isCorked()) {
            if (const std::size_t wanted = pulse->writableFrames(); wanted > 0)
                serverRequest(wanted);
        }
    }
#endif

    // Sink thread.
    std::int64_t idleFrames = 0;
    bool suspendAsked = false;

    void suspendIfIdle() {
        suspendAsked = false;
        if (!sink || playingDecks.load(std::memory_order_acquire) > 0 || ring->readable() > 0)
            return;
        if (sink->state() == QAudio::ActiveState || sink->state() == QAudio::IdleState)
            sink->suspend();
    }

    void resumeIfSuspended() {
        idleFrames = 0;
        if (!sink)
            return;
        if (sink->state() == QAudio::SuspendedState)
            sink->resume();
        else if (ringDevice)
            Q_EMIT ringDevice->readyRead();
    }

    void sampleTiming() {
        if (!sink)
            return;
        playedUs.store(sink->processedUSecs(), std::memory_order_relaxed);
        playedStampNs.store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count(),
            std::memory_order_release);
    }
};

qint64 AudioRingDevice::readData(char *data, qint64 maxSize) {
    auto &d = *m_output->d;
    const auto frames = std::size_t(maxSize / qint64(sizeof(StereoFrame)));
    auto *out = reinterpret_cast<StereoFrame *>(data);
    std::size_t got = 0;
    const std::int64_t dropBefore = d.dropBefore.exchange(-1, std::memory_order_acq_rel);
    if (dropBefore > std::int64_t(d.ring->readCount())) {
        // What a deck taken away left queued: a short fade, so the cut does not click, and
        // the rest is never played.
        const auto fadeStart = std::int64_t(d.ring->readCount());
        const auto fade = std::min<std::size_t>(
            {frames, std::size_t(kCutFadeFrames), std::size_t(dropBefore - fadeStart)});
        got = d.ring->read(out, fade);
        fadeOut(out, got, fade);
        const std::int64_t device = d.deviceWritten.load(std::memory_order_relaxed);
        d.reads.push(TimelineMarker{device, fadeStart, std::int64_t(got), 1.0, 0, 0});
        d.deviceWritten.store(device + std::int64_t(got), std::memory_order_release);
        d.ring->skipTo(std::uint64_t(dropBefore));
    }
    const std::size_t faded = got;
    const auto ringStart = std::int64_t(d.ring->readCount());
    got += d.ring->read(out + got, frames - got);
    // The sink asks for several periods in a row while it fills its buffer; the mixer keeps
    // only two ahead. Give it a moment to catch up rather than pad the middle of a track.
    if (got < frames && d.playingDecks.load(std::memory_order_acquire) > 0) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kCatchUpMs);
        while (got < frames && Clock::now() < deadline &&
               !d.mixerStarved.load(std::memory_order_acquire)) {
            const std::uint32_t seen = d.ringWake.value();
            d.wakeMixer();
            if (d.ring->readable() == 0)
                d.ringWake.wait(seen, std::chrono::milliseconds(2));
            got += d.ring->read(out + got, frames - got);
        }
    }
    // The sink never runs dry: a stream that underruns skips the start of what is written
    // next (the server's read index runs ahead), so a short ring is padded with silence, and
    // once nothing has played for a while the sink is suspended (corked) instead.
    if (got < frames)
        std::memset(static_cast<void *>(out + got), 0, (frames - got) * sizeof(StereoFrame));
    const std::size_t total = frames;
    if (got == 0 && d.playingDecks.load(std::memory_order_acquire) == 0) {
        d.idleFrames += std::int64_t(frames);
        if (d.idleFrames > d.sampleRate * kLingerMs / 1000 && !d.suspendAsked) {
            d.suspendAsked = true;
            QMetaObject::invokeMethod(
                d.worker, [&d] { d.suspendIfIdle(); }, Qt::QueuedConnection);
        }
    } else {
        d.idleFrames = 0;
    }
    if (total > faded) {
        const std::int64_t device = d.deviceWritten.load(std::memory_order_relaxed);
        d.reads.push(TimelineMarker{device, ringStart, std::int64_t(got - faded), 1.0, 0, 0});
        d.deviceWritten.store(device + std::int64_t(total - faded), std::memory_order_release);
    }
    d.sampleTiming();
    d.wakeMixer();
    return qint64(total * sizeof(StereoFrame));
}

AudioOutput &AudioOutput::instance() {
    if (!g_instance) {
        g_instance = new AudioOutput;
        // Before the application's media back end goes away, not at static destruction.
        qAddPostRoutine([] {
            delete g_instance;
            g_instance = nullptr;
        });
    }
    return *g_instance;
}

AudioOutput::AudioOutput()
    : d(std::make_unique<Private>()) {
    const auto build = [this](int rate) {
        d->sampleRate = rate;
        d->periodFrames = d->sampleRate * kPeriodMs / 1000;
        d->mixer = std::make_unique<AudioMixer>(d->sampleRate);
        d->ring = std::make_unique<FrameRing>(std::size_t(d->periodFrames * kRingPeriods));
    };
    build(kDefaultRate);
#ifdef KORVALUNE_HAVE_PULSE
    // The server asks for a little more than a period at a time: the ring keeps that and a
    // period more ahead, so a request never finds it short (frames a cut drops from the ring
    // cost no time).
    d->ring = std::make_unique<FrameRing>(std::size_t(d->periodFrames * kServerRingPeriods));
    d->ringLead = std::size_t(d->periodFrames + d->sampleRate * kServerRequestMs / 1000);
    // The sound server takes 32-bit float stereo at any rate and converts for the device. It
    // asks for frames as soon as the stream is up, so the ring exists before.
    if (openServerStream())
        d->reportSpanUs = 2 * kServerRequestMs * 1000;
#endif
    if (!usesServerStream()) {
        d->device = QMediaDevices::defaultAudioOutput();
        d->format.setChannelCount(2);
        d->format.setSampleFormat(QAudioFormat::Float);
        d->format.setSampleRate(kDefaultRate);
        if (d->device.isNull()) {
            d->available = false;
            d->reason = QStringLiteral("No audio output device");
        } else if (!d->device.isFormatSupported(d->format)) {
            d->format.setSampleRate(d->device.preferredFormat().sampleRate());
            if (!d->device.isFormatSupported(d->format)) {
                d->available = false;
                d->reason = QStringLiteral("The audio output plays no 32-bit float stereo");
            }
        }
        if (d->format.sampleRate() > 0 && d->format.sampleRate() != kDefaultRate)
            build(d->format.sampleRate());
    }
    d->mixerThread = std::thread([this] { d->runMixer(); });
    d->janitor = std::thread([this] { d->runJanitor(); });
    if (usesServerStream())
        return;
    if (!d->available) {
        qCWarning(lcAudioOutput).noquote() << d->reason;
        return;
    }

    auto *worker = new QObject;
    worker->moveToThread(&d->sinkThread);
    d->worker = worker;
    QObject::connect(&d->sinkThread, &QThread::finished, worker, &QObject::deleteLater);
    d->sinkThread.setObjectName(QStringLiteral("audio output"));
    d->sinkThread.start(QThread::TimeCriticalPriority);
    QMetaObject::invokeMethod(
        worker,
        [this, worker] {
            preferRealtime(11);
            d->ringDevice = new AudioRingDevice(this);
            d->ringDevice->setParent(worker);
            d->ringDevice->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            d->sink = new QAudioSink(d->device, d->format, worker);
            d->sink->setBufferSize(qsizetype(d->sampleRate) * kSinkBufferMs / 1000 *
                                   qsizetype(sizeof(StereoFrame)));
            const auto report = [this](const QString &reason) { reportUnavailable(reason); };
            QObject::connect(
                d->sink, &QAudioSink::stateChanged, worker, [this, report](QAudio::State s) {
                    if (s == QAudio::StoppedState && d->sink->error() != QAudio::NoError)
                        report(QStringLiteral("The audio output stopped (error %1)")
                                   .arg(int(d->sink->error())));
                });
            d->sink->start(d->ringDevice);
            if (d->sink->error() != QAudio::NoError || d->sink->state() == QAudio::StoppedState)
                report(QStringLiteral("The audio output would not start (error %1)")
                           .arg(int(d->sink->error())));
        },
        Qt::QueuedConnection);
}

void AudioOutput::reportUnavailable(const QString &reason) {
    QPointer<AudioOutput> self(this);
    QMetaObject::invokeMethod(
        this,
        [this, self, reason] {
            if (!self || !d->available)
                return;
            d->available = false;
            d->reason = reason;
            qCWarning(lcAudioOutput).noquote() << reason;
            Q_EMIT availabilityChanged(false);
        },
        Qt::QueuedConnection);
}

bool AudioOutput::usesServerStream() const {
#ifdef KORVALUNE_HAVE_PULSE
    return bool(d->pulse);
#else
    return false;
#endif
}

#ifdef KORVALUNE_HAVE_PULSE
bool AudioOutput::openServerStream() {
    PulseStream::Handlers handlers;
    handlers.request = [this](std::size_t frames) { d->serverRequest(frames); };
    handlers.kicked = [this] { d->serverKicked(); };
    handlers.failed = [this](const QString &reason) { reportUnavailable(reason); };
    QString why;
    d->pulse = PulseStream::open(d->sampleRate, kServerBufferMs, kServerRequestMs,
                                 std::move(handlers), &why);
    if (!d->pulse) {
        qCInfo(lcAudioOutput).noquote() << why << "- playing through the generic sink";
        return false;
    }
    d->pulse->kick();
    return true;
}
#endif

AudioOutput::~AudioOutput() {
#ifdef KORVALUNE_HAVE_PULSE
    d->pulse.reset();
#endif
    if (d->worker) {
        QMetaObject::invokeMethod(
            d->worker,
            [this] {
                if (d->sink) {
                    d->sink->stop();
                    delete d->sink;
                    d->sink = nullptr;
                }
            },
            Qt::BlockingQueuedConnection);
    }
    d->sinkThread.quit();
    d->sinkThread.wait();
    d->quit.store(true, std::memory_order_release);
    d->wakeMixer();
    if (d->mixerThread.joinable())
        d->mixerThread.join();
    { std::lock_guard lock(d->retiredMutex); }
    d->retiredChanged.notify_all();
    if (d->janitor.joinable())
        d->janitor.join();
    for (auto &[deck, epoch] : d->retired)
        deck->shutDown();
    d->retired.clear();
}

bool AudioOutput::isAvailable() const {
    return d->available;
}

QString AudioOutput::unavailableReason() const {
    return d->available ? QString() : d->reason;
}

int AudioOutput::sampleRate() const {
    return d->sampleRate;
}

int AudioOutput::periodFrames() const {
    return d->periodFrames;
}

bool AudioOutput::addDeck(std::shared_ptr<DeckEngine> deck) {
    // The mixer holds a plain pointer; the deck keeps the engine alive until it retires it.
    return d->mixer->addDeck(deck.get());
}

void AudioOutput::retireDeck(std::shared_ptr<DeckEngine> deck) {
    if (!deck)
        return;
    d->mixer->removeDeck(deck.get());
    // Its frames still queued would only delay whatever plays next.
    if (deck->isPlaying())
        cutQueued();
    // Their threads may wait on a file; ask them to end now, join them later.
    for (auto &source : deck->sources())
        source->decoder->quit();
    {
        std::lock_guard lock(d->retiredMutex);
        d->retired.emplace_back(std::move(deck), d->mixer->epoch());
    }
    d->retiredChanged.notify_all();
}

bool AudioOutput::cutQueued(int ownPlayingDecks) {
    // Another deck's frames would be a gap in it.
    if (d->playingDecks.load(std::memory_order_acquire) > ownPlayingDecks)
        return false;
    d->dropRequested.store(true, std::memory_order_release);
    d->wakeMixer();
    return true;
}

void AudioOutput::wake() {
    d->wakeMixer();
#ifdef KORVALUNE_HAVE_PULSE
    if (d->pulse) {
        d->resumeAsked.store(true, std::memory_order_release);
        d->pulse->kick();
        return;
    }
#endif
    if (!d->worker)
        return;
    QMetaObject::invokeMethod(
        d->worker, [this] { d->resumeIfSuspended(); }, Qt::QueuedConnection);
}

std::int64_t AudioOutput::mixedRingFrames() const {
    return std::int64_t(d->ring->writtenCount());
}

std::optional<std::int64_t> AudioOutput::playingRingFrame(bool *sounding) const {
    if (sounding)
        *sounding = false;
    const std::int64_t playedUs = d->playedUs.load(std::memory_order_acquire);
    if (playedUs < 0)
        return std::nullopt;
    const std::int64_t stamp = d->playedStampNs.load(std::memory_order_acquire);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    // Between two pulls the device plays on; never further than one pull ahead, so a sink that
    // stopped pulling does not move the playhead.
    const std::int64_t sinceUs =
        std::clamp<std::int64_t>((now - stamp) / 1000, 0, d->reportSpanUs);
    std::int64_t device = (playedUs + sinceUs) * d->sampleRate / 1'000'000;
    device = std::min(device, d->deviceWritten.load(std::memory_order_acquire));
    const auto marker = d->reads.covering(device);
    if (!marker)
        return std::nullopt;
    // Past a marker's end the device plays silence written while the ring was short: the
    // ring frame that follows has not sounded yet.
    if (sounding)
        *sounding = device < marker->from + marker->length;
    return std::int64_t(marker->map(device));
}

WakeCounter *AudioOutput::mixerWake() {
    return &d->mixerWake;
}

void AudioOutput::setDeckPlaying(bool playing) {
    d->playingDecks.fetch_add(playing ? 1 : -1, std::memory_order_acq_rel);
    if (playing)
        wake();
}
