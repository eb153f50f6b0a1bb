/*
 * Plays float stereo through PulseAudio, whose threaded main loop runs the callbacks on a thread
 * of its own. open() builds the loop, context, stream and wake-up descriptor in that order under
 * the loop's lock, and then sets `running`, which lets requests, kicks and failures through to the
 * handlers. The stream methods take no lock themselves: they belong in the handlers, which run on
 * the loop's thread with the lock held. kick() is the way in from other threads, as it just writes
 * to a descriptor.
 */
#include "core/audio/pulse_stream.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Null or -1 marks a part not built yet, so the destructor can also take down what a failed open()
// leaves.
struct PulseStream::Native {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_io_event *kickEvent = nullptr;
    int kickFd = -1;
    // Set once the stream is up: from then on a failure is reported, not waited for.
    bool running = false;
    // The latency the device was configured with for this stream: how much it takes from the
    // queue ahead of playing it.
    pa_usec_t deviceLatency = 0;
};

namespace {
QString contextError(pa_context *context) {
    return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

// The states between are steps of connecting, during which open() keeps waiting.
bool contextSettled(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

bool streamSettled(pa_stream_state_t state) {
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}
} // namespace

std::unique_ptr<PulseStream> PulseStream::open(int sampleRate, int bufferMs, int requestMs,
                                               Handlers handlers, QString *why) {
    // The callbacks get this object's address, which stays the same when the pointer is handed to
    // the caller.
    std::unique_ptr<PulseStream> self(new PulseStream);
    self->m_rate = sampleRate;
    self->m_handlers = std::move(handlers);
    self->n = std::make_unique<Native>();
    Native &n = *self->n;
    // Called either with the loop locked or with n.loop null. It unlocks first because the
    // destructor of `self`, which runs on the way out, takes the lock again and then stops the
    // thread.
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        if (n.loop)
            pa_threaded_mainloop_unlock(n.loop);
        return std::unique_ptr<PulseStream>();
    };

    n.loop = pa_threaded_mainloop_new();
    if (!n.loop)
        return refuse(QStringLiteral("The sound server's client could not start"));
    pa_threaded_mainloop_set_name(n.loop, "audio output");
    if (pa_threaded_mainloop_start(n.loop) < 0) {
        // No thread runs and no lock is held here, so the loop is freed at once; the null keeps
        // refuse() and the destructor away from it.
        pa_threaded_mainloop_free(n.loop);
        n.loop = nullptr;
        return refuse(QStringLiteral("The sound server's client could not start"));
    }
    // Held until the stream is up. The waits below release it while they sleep, which is what lets
    // the callbacks run.
    pa_threaded_mainloop_lock(n.loop);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(n.loop);

    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Korvalune");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "korvalune");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    n.context = pa_context_new_with_proplist(api, "Korvalune", props);
    pa_proplist_free(props);
    if (!n.context)
        return refuse(QStringLiteral("The sound server's client could not start"));
    pa_context_set_state_callback(
        n.context,
        [](pa_context *context, void *data) {
            auto *self = static_cast<PulseStream *>(data);
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
                self->failOnce(
                    QStringLiteral("The sound server went away (%1)").arg(contextError(context)));
            // Ends a wait in open(), which then looks at the state again.
            pa_threaded_mainloop_signal(self->n->loop, 0);
        },
        self.get());
    // Never start a server of our own: with none running there is no device to play on.
    if (pa_context_connect(n.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return refuse(QStringLiteral("No sound server answers (%1)").arg(contextError(n.context)));
    // A loop, because a signal also comes for the steps in between.
    while (!contextSettled(pa_context_get_state(n.context)))
        pa_threaded_mainloop_wait(n.loop);
    if (pa_context_get_state(n.context) != PA_CONTEXT_READY)
        return refuse(QStringLiteral("No sound server answers (%1)").arg(contextError(n.context)));

    // One frame is two floats, 8 bytes, the layout of StereoFrame; the conversions between bytes
    // and frames rely on that.
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, std::uint32_t(sampleRate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    n.stream = pa_stream_new(n.context, "Playback", &sampleFormat, &map);
    if (!n.stream)
        return refuse(QStringLiteral("The sound server refused a stream (%1)")
                          .arg(contextError(n.context)));
    pa_stream_set_state_callback(
        n.stream,
        [](pa_stream *stream, void *data) {
            auto *self = static_cast<PulseStream *>(data);
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                self->failOnce(QStringLiteral("The sound server closed the stream (%1)")
                                   .arg(contextError(self->n->context)));
            pa_threaded_mainloop_signal(self->n->loop, 0);
        },
        self.get());
    pa_stream_set_write_callback(
        n.stream,
        [](pa_stream *, std::size_t bytes, void *data) {
            // The server counts in bytes: a request for 3840 becomes 480 frames. Requests that
            // come before `running` is set are dropped.
            auto *self = static_cast<PulseStream *>(data);
            if (self->n->running && self->m_handlers.request)
                self->m_handlers.request(bytes / sizeof(StereoFrame));
        },
        self.get());

    // The server keeps `bufferMs` queued and asks for more every `requestMs`; the device's own
    // buffer is sized to match (adjusted latency), so nothing waits behind a long device queue.
    pa_buffer_attr attr{};
    // The value -1 leaves a field to the server.
    attr.maxlength = std::uint32_t(-1);
    // At 48000 Hz, 50 ms is 2400 frames or 19200 bytes.
    attr.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(bufferMs) * 1000, &sampleFormat));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(pa_usec_to_bytes(pa_usec_t(requestMs) * 1000, &sampleFormat));
    attr.fragsize = std::uint32_t(-1);
    // playingFrame() depends on the timing flags: the server's clock is fetched regularly and
    // estimated in between.
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(n.stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return refuse(QStringLiteral("The sound server refused a stream (%1)")
                          .arg(contextError(n.context)));
    while (!streamSettled(pa_stream_get_state(n.stream)))
        pa_threaded_mainloop_wait(n.loop);
    if (pa_stream_get_state(n.stream) != PA_STREAM_READY)
        return refuse(QStringLiteral("The sound server refused a stream (%1)")
                          .arg(contextError(n.context)));

    // How far ahead of the clock the device takes frames: a write behind that is lost.
    if (pa_operation *op = pa_context_get_sink_info_by_index(
            n.context, pa_stream_get_device_index(n.stream),
            [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                // The list ends with a call that has `eol` set and no info. If the query fails,
                // deviceLatency stays 0 and deviceHeldFrames() goes by the measured latency alone.
                auto *self = static_cast<PulseStream *>(data);
                if (eol == 0 && info)
                    self->n->deviceLatency = info->configured_latency;
                pa_threaded_mainloop_signal(self->n->loop, 0);
            },
            self.get())) {
        // The answer is awaited here so that the latency is known before the first handler runs.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(n.loop);
        pa_operation_unref(op);
    }

    n.kickFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (n.kickFd < 0)
        return refuse(QStringLiteral("The audio output could not make its wake-up channel"));
    n.kickEvent = api->io_new(
        api, n.kickFd, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *data) {
            std::uint64_t count = 0;
            // The first read empties the counter and the next one fails instead of blocking, which
            // ends the loop. Several kicks before this point become one call of the handler.
            while (::read(fd, &count, sizeof count) > 0) {
            }
            auto *self = static_cast<PulseStream *>(data);
            if (self->n->running && !self->m_failed && self->m_handlers.kicked)
                self->m_handlers.kicked();
        },
        self.get());
    // The stream's thread answers the server's requests and takes every cut: on a busy machine a
    // late answer is a gap the listener hears, so it asks for real-time scheduling (the system
    // refuses quietly where it does not grant it).
    pa_mainloop_api_once(
        api,
        [](pa_mainloop_api *, void *) {
            sched_param param{};
            param.sched_priority = 11;
            // Run through the loop so that pthread_self() is the stream's thread and not the
            // caller of open().
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        },
        nullptr);
    // Set under the lock, so no callback reaches a handler while the stream is half built.
    n.running = true;
    pa_threaded_mainloop_unlock(n.loop);
    return self;
}

void PulseStream::failOnce(const QString &reason) {
    // Until the stream is up a failure is waited for by open(), not reported.
    if (!n->running || m_failed)
        return;
    // Set before the handler runs, so stream calls made from it do nothing. One outage can break
    // both the context and the stream, and just the first report goes out.
    m_failed = true;
    if (m_handlers.failed)
        m_handlers.failed(reason);
}

// Must not run on the loop's own thread, so not from a handler: stopping the loop waits for that
// thread to end.
PulseStream::~PulseStream() {
    if (!n || !n->loop)
        return;
    pa_threaded_mainloop_lock(n->loop);
    n->running = false;
    // The event goes before its descriptor is closed, as the loop is still polling it.
    if (n->kickEvent) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(n->loop);
        api->io_free(n->kickEvent);
    }
    if (n->stream) {
        // Callbacks are taken off before disconnecting, since the disconnect itself changes the
        // state and would call them.
        pa_stream_set_write_callback(n->stream, nullptr, nullptr);
        pa_stream_set_state_callback(n->stream, nullptr, nullptr);
        pa_stream_disconnect(n->stream);
        pa_stream_unref(n->stream);
    }
    if (n->context) {
        pa_context_set_state_callback(n->context, nullptr, nullptr);
        pa_context_disconnect(n->context);
        pa_context_unref(n->context);
    }
    // The loop's thread needs the lock to finish, so stopping with the lock held would hang.
    pa_threaded_mainloop_unlock(n->loop);
    pa_threaded_mainloop_stop(n->loop);
    pa_threaded_mainloop_free(n->loop);
    if (n->kickFd >= 0)
        ::close(n->kickFd);
}

void PulseStream::write(const StereoFrame *frames, std::size_t count,
                        std::optional<std::int64_t> at) {
    if (!n->stream || m_failed || count == 0)
        return;
    const auto bytes = count * sizeof(StereoFrame);
    // With `at` the frames go to that place in the stream and replace what is queued there: frame
    // 1000 is byte 8000. Later writes without `at` continue after them. PulseAudio copies the
    // data, so the caller may reuse its buffer.
    if (at)
        pa_stream_write(n->stream, frames, bytes, nullptr,
                        std::int64_t(*at) * std::int64_t(sizeof(StereoFrame)),
                        PA_SEEK_ABSOLUTE);
    else
        pa_stream_write(n->stream, frames, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

std::optional<std::int64_t> PulseStream::playingFrame() const {
    if (!n->stream || m_failed)
        return std::nullopt;
    pa_usec_t usec = 0;
    // Fails until the first timing data has come from the server.
    if (pa_stream_get_time(n->stream, &usec) < 0)
        return std::nullopt;
    // Microseconds to frames: 500000 at 48000 Hz is 24000.
    return std::int64_t(usec) * m_rate / 1'000'000;
}

std::size_t PulseStream::writableFrames() const {
    if (!n->stream || m_failed)
        return 0;
    const std::size_t bytes = pa_stream_writable_size(n->stream);
    // The library reports an error as the largest size_t, which would otherwise look like endless
    // room.
    return bytes == std::size_t(-1) ? 0 : bytes / sizeof(StereoFrame);
}

std::int64_t PulseStream::deviceHeldFrames() const {
    if (!n->stream || m_failed)
        return 0;
    pa_usec_t held = n->deviceLatency;
    // The larger of the configured and the measured latency counts: 20000 and 25000 microseconds
    // give 1200 frames at 48000 Hz.
    if (const pa_timing_info *timing = pa_stream_get_timing_info(n->stream))
        held = std::max(held, timing->sink_usec);
    return std::int64_t(held) * m_rate / 1'000'000;
}

void PulseStream::setCorked(bool corked) {
    if (!n->stream || m_failed || corked == m_corked)
        return;
    // Holds the state last asked for; the server's answer is not awaited.
    m_corked = corked;
    if (pa_operation *op = pa_stream_cork(n->stream, corked ? 1 : 0, nullptr, nullptr))
        pa_operation_unref(op);
}

void PulseStream::kick() {
    if (!n || n->kickFd < 0)
        return;
    const std::uint64_t one = 1;
    // The result can be ignored: the write fails when the counter is full, and then a wake-up is
    // already pending.
    [[maybe_unused]] const auto written = ::write(n->kickFd, &one, sizeof one);
}
