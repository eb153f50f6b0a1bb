#include "core/audio/audio_output.h"

#include "core/audio/audio_mixer.h"
#include "core/audio/deck_engine.h"
#include "core/audio/frame_ring.h"
#include "core/audio/timeline_markers.h"
#include "core/audio/wake_counter.h"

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

AudioOutput *g_instance = nullptr;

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
    std::atomic<bool> quit{false};
    std::thread mixerThread;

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

    void runMixer() {
        preferRealtime(10);
        std::vector<StereoFrame> period(static_cast<std::size_t>(periodFrames));
        while (!quit.load(std::memory_order_acquire)) {
            const std::uint32_t wake = mixerWake.value();
            const bool audible = mixer->prepare();
            bool wrote = false;
            if (audible && ring->writable() >= std::size_t(periodFrames)) {
                const auto ringIndex = std::int64_t(ring->writtenCount());
                // A deck whose decoder has nothing yet (it is starting, or stalled) gives no
                // period of silence here: the reader pads its own, and the first frames that do
                // come are not queued behind it.
                if (mixer->mix(period.data(), periodFrames, ringIndex)) {
                    ring->write(period.data(), std::size_t(periodFrames));
                    mixerStarved.store(false, std::memory_order_release);
                    ringWake.bump();
                    wrote = true;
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
    const auto ringStart = std::int64_t(d.ring->readCount());
    auto *out = reinterpret_cast<StereoFrame *>(data);
    std::size_t got = d.ring->read(out, frames);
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
    if (total > 0) {
        const std::int64_t device = d.deviceWritten.load(std::memory_order_relaxed);
        d.reads.push(TimelineMarker{device, ringStart, std::int64_t(got), 1.0, 0, 0});
        d.deviceWritten.store(device + std::int64_t(total), std::memory_order_release);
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
    d->sampleRate = d->format.sampleRate() > 0 ? d->format.sampleRate() : kDefaultRate;
    d->periodFrames = d->sampleRate * kPeriodMs / 1000;
    d->mixer = std::make_unique<AudioMixer>(d->sampleRate);
    d->ring = std::make_unique<FrameRing>(std::size_t(d->periodFrames * kRingPeriods));
    d->mixerThread = std::thread([this] { d->runMixer(); });
    d->janitor = std::thread([this] { d->runJanitor(); });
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
    QPointer<AudioOutput> self(this);
    QMetaObject::invokeMethod(
        worker,
        [this, worker, self] {
            preferRealtime(11);
            d->ringDevice = new AudioRingDevice(this);
            d->ringDevice->setParent(worker);
            d->ringDevice->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            d->sink = new QAudioSink(d->device, d->format, worker);
            d->sink->setBufferSize(qsizetype(d->sampleRate) * kSinkBufferMs / 1000 *
                                   qsizetype(sizeof(StereoFrame)));
            const auto report = [this, self](const QString &reason) {
                QMetaObject::invokeMethod(
                    self,
                    [this, self, reason] {
                        if (!self || !d->available)
                            return;
                        d->available = false;
                        d->reason = reason;
                        qCWarning(lcAudioOutput).noquote() << reason;
                        Q_EMIT availabilityChanged(false);
                    },
                    Qt::QueuedConnection);
            };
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

AudioOutput::~AudioOutput() {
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
    // Their threads may wait on a file; ask them to end now, join them later.
    for (auto &source : deck->sources())
        source->decoder->quit();
    {
        std::lock_guard lock(d->retiredMutex);
        d->retired.emplace_back(std::move(deck), d->mixer->epoch());
    }
    d->retiredChanged.notify_all();
}

void AudioOutput::wake() {
    d->wakeMixer();
    if (!d->worker)
        return;
    QMetaObject::invokeMethod(
        d->worker, [this] { d->resumeIfSuspended(); }, Qt::QueuedConnection);
}

std::optional<std::int64_t> AudioOutput::playingRingFrame() const {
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
        std::clamp<std::int64_t>((now - stamp) / 1000, 0, kPeriodMs * 1000);
    std::int64_t device = (playedUs + sinceUs) * d->sampleRate / 1'000'000;
    device = std::min(device, d->deviceWritten.load(std::memory_order_acquire));
    const auto marker = d->reads.covering(device);
    if (!marker)
        return std::nullopt;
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
