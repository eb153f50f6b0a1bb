/*
 * Lists, triggers and downloads report generations, each as a coroutine that publishes its
 * progress through emitState. The running marks live in members beside the state, because a load
 * can replace the loaded state while a trigger or download is still waiting; each ending then
 * builds on the state it finds. Each publication also calls schedulePoll, so a list with a pending
 * report keeps a single-shot timer going while polling is on. Use case calls go through
 * guardedRao, which turns exceptions into ordinary failures.
 */
#include "feature/presentation/bloc/rao/rao_cubit.h"

#include "core/error/failure.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "feature/domain/usecases/rao/download_rao_generation.h"
#include "feature/domain/usecases/rao/get_rao_generations.h"
#include "feature/domain/usecases/rao/trigger_rao_generation.h"

#include <QPointer>
#include <algorithm>

namespace {
using Copy = RaoLoadedState::Copy;

QString raoFailureText(const Failure &failure) {
    return failureText(failure, FailureTable::Standard, {.noFoundText = true});
}

// Errors that are not failures (an unreadable answer, a file that cannot be written) still end
// the operation: the page shows the standard table's last row and the log says what happened.
template <typename T>
QCoro::Task<Outcome<T>> guardedRao(QCoro::Task<Outcome<T>> task, const char *what) {
    // The prefix in what is kept as a bare pointer across the wait, so it must outlive the task;
    // the callers pass string literals.
    std::exception_ptr error;
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    logger().log(QString::fromLatin1(what) + describeError(error));
    co_return Outcome<T>(Failure());
}
} // namespace

RaoCubit::RaoCubit(std::shared_ptr<GetRaoGenerations> getGenerations,
                   std::shared_ptr<TriggerRaoGeneration> triggerGeneration,
                   std::shared_ptr<DownloadRaoGeneration> downloadGeneration, QObject *parent)
    : QObject(parent)
    , m_getGenerations(std::move(getGenerations))
    , m_triggerGeneration(std::move(triggerGeneration))
    , m_downloadGeneration(std::move(downloadGeneration))
    , m_poll(new QTimer(this)) {
    // Each pause is armed anew by schedulePoll, so a slow request never overlaps the next one and
    // the delay can grow.
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, [this] { fireAndForget(poll()); });
}

RaoCubit::~RaoCubit() = default;

void RaoCubit::emitState(RaoState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
    schedulePoll();
}

void RaoCubit::setPolling(bool on) {
    m_polling = on;
    if (!on) {
        // A request already sent is not cancelled; poll drops its answer when it sees m_polling
        // off. Resetting the delay makes the next opening start again with the short pause.
        m_poll->stop();
        m_pollDelayMs = kFirstPollMs;
        return;
    }
    schedulePoll();
}

bool RaoCubit::isPollScheduled() const {
    return m_poll->isActive();
}

void RaoCubit::schedulePoll() {
    // A pause already under way is left alone, so states published by a trigger or download do not
    // push the next request back. While a request runs, poll itself decides what follows.
    if (!m_polling || m_poll->isActive() || m_pollRunning)
        return;
    const RaoLoadedState *current = loaded();
    const bool pending =
        current && std::any_of(current->generations.cbegin(), current->generations.cend(),
                               [](const RaoGenerationEntity &g) { return g.status == u"pending"; });
    if (!pending) {
        m_pollDelayMs = kFirstPollMs;
        return;
    }
    // The current delay is used first and doubled after: 1000, 2000, 4000, 8000, 16000, then
    // 30000, since 32000 is over the cap.
    m_poll->start(m_pollDelayMs);
    m_pollDelayMs = std::min(m_pollDelayMs * 2, kMaxPollMs);
}

QCoro::Task<void> RaoCubit::poll() {
    QPointer<RaoCubit> self(this);
    m_pollRunning = true;
    auto listing = guardedRao(m_getGenerations->call(), "RAO list error: ");
    const Outcome<QList<RaoGenerationEntity>> list = co_await std::move(listing);
    if (!self)
        co_return;
    // Cleared before schedulePoll or emitState below runs; with the flag still set, schedulePoll
    // would return at once and polling would stop.
    m_pollRunning = false;
    // Read only after the wait, since states published meanwhile replace the object that loaded()
    // points to. If no list is shown any more, the answer is dropped.
    const RaoLoadedState *current = loaded();
    if (!m_polling || !current)
        co_return;
    if (list.isFailure()) {
        // Quietly: the rows shown stay, and the list is asked for again after the next pause.
        logger().log(QStringLiteral("RAO list refresh error: ") + raoFailureText(list.failure()));
        schedulePoll();
        co_return;
    }
    // The rows change; the feedback already shown is not shown again.
    RaoLoadedState next = *current;
    next.generations = sortGenerations(list.value());
    next.message.reset();
    next.error.reset();
    emitState(std::move(next));
}

QList<RaoGenerationEntity> RaoCubit::sortGenerations(QList<RaoGenerationEntity> generations) {
    // Newest first, so quarter 1 of 2024 comes before quarter 4 of 2023. Rows equal in all three
    // keys keep the order they arrived in.
    std::stable_sort(generations.begin(), generations.end(),
                     [](const RaoGenerationEntity &a, const RaoGenerationEntity &b) {
                         if (a.year != b.year)
                             return a.year > b.year;
                         if (a.quarter != b.quarter)
                             return a.quarter > b.quarter;
                         return a.createdAt > b.createdAt;
                     });
    return generations;
}

RaoLoadedState RaoCubit::endingBase(const RaoLoadedState &started) const {
    // Returned as a copy, because the next emitState overwrites the state behind the pointer.
    if (const RaoLoadedState *current = loaded())
        return *current;
    return started;
}

QCoro::Task<void> RaoCubit::loadGenerations() {
    QPointer<RaoCubit> self(this);
    // Numbers this request. If a second load starts during the wait, the first holds 1 while the
    // member is 2, so the first answer is ignored, whether it is a list or a failure.
    const quint64 generation = ++m_loadGeneration;
    emitState(RaoLoadingState{});
    auto running = guardedRao(m_getGenerations->call(), "RAO list error: ");
    const Outcome<QList<RaoGenerationEntity>> result = co_await std::move(running);
    if (!self || generation != m_loadGeneration)
        co_return;
    if (result.isFailure()) {
        const QString text = raoFailureText(result.failure());
        logger().log(QStringLiteral("RAO list error: ") + text);
        emitState(RaoErrorState{text});
        co_return;
    }
    // Starts from an empty state, so feedback from before the reload is not carried over.
    RaoLoadedState next;
    next.generations = sortGenerations(result.value());
    // A fresh list keeps the marks of what still runs, so that its button stays disabled.
    next.isTriggering = m_triggerRunning;
    next.downloadingId = m_downloadRunning;
    emitState(std::move(next));
}

QCoro::Task<void> RaoCubit::triggerGeneration(int quarter, int year) {
    const RaoLoadedState *current = loaded();
    // The member is checked as well as the state, since it holds even when the state shown no
    // longer carries the mark.
    if (!current || current->isTriggering || m_triggerRunning)
        co_return;
    QPointer<RaoCubit> self(this);
    // A copy, because emitState below replaces the object current points to. It is also the
    // fallback for endingBase.
    const RaoLoadedState started = *current;
    m_triggerRunning = true;
    // copyWith takes the download mark as given, so a running download has to be named here or its
    // button would be enabled again.
    emitState(started.copyWith(
        Copy().triggering(true).downloading(m_downloadRunning).clearingError()));

    // The parameters take the year first, the reverse of this method's own arguments.
    auto triggering = guardedRao(m_triggerGeneration->call({year, quarter}), "RAO trigger error: ");
    const Outcome<RaoGenerationEntity> triggered = co_await std::move(triggering);
    if (!self)
        co_return;
    if (triggered.isFailure()) {
        m_triggerRunning = false;
        const QString text = raoFailureText(triggered.failure());
        logger().log(QStringLiteral("RAO trigger error: ") + text);
        const RaoLoadedState base = endingBase(started);
        emitState(base.copyWith(
            Copy().triggering(false).downloading(m_downloadRunning).withError(text)));
        co_return;
    }

    // The new report is shown by fetching the whole list again. m_triggerRunning stays set until
    // that answer arrives, so no second trigger can start in between.
    auto listing = guardedRao(m_getGenerations->call(), "RAO list error: ");
    const Outcome<QList<RaoGenerationEntity>> list = co_await std::move(listing);
    if (!self)
        co_return;
    m_triggerRunning = false;
    const RaoLoadedState base = endingBase(started);
    // The trigger itself succeeded, but without a new list the rows of base stay and the list's
    // error is shown.
    if (list.isFailure()) {
        emitState(base.copyWith(Copy()
                                    .triggering(false)
                                    .downloading(m_downloadRunning)
                                    .withError(raoFailureText(list.failure()))));
        co_return;
    }
    RaoLoadedState next;
    next.generations = sortGenerations(list.value());
    next.isTriggering = false;
    next.downloadingId = m_downloadRunning;
    next.message = QString::fromLatin1(RaoLoadedState::kTriggerSuccess);
    emitState(std::move(next));
}

QCoro::Task<void> RaoCubit::downloadGeneration(int id, std::optional<QString> directory,
                                               std::optional<QString> fileName) {
    const RaoLoadedState *current = loaded();
    if (!current || current->downloadingId || m_downloadRunning)
        co_return;
    QPointer<RaoCubit> self(this);
    const RaoLoadedState started = *current;
    // Holds the id rather than a flag, so that other publications can put the mark back on the
    // right row.
    m_downloadRunning = id;
    emitState(started.copyWith(Copy().downloading(id).clearingError()));

    DownloadRaoGenerationParams params{id, std::move(fileName), std::move(directory)};
    auto downloading =
        guardedRao(m_downloadGeneration->call(std::move(params)), "RAO download error: ");
    const Outcome<QString> saved = co_await std::move(downloading);
    if (!self)
        co_return;
    // Reset before the ending is published, so a listener that reacts to it can start the next
    // download at once.
    m_downloadRunning.reset();
    const RaoLoadedState base = endingBase(started);
    if (saved.isFailure()) {
        const QString text = raoFailureText(saved.failure());
        logger().log(QStringLiteral("RAO download error: ") + text);
        // Naming no download id clears the mark. The trigger flag is not named either, but that
        // one is carried over from base, so a trigger still running keeps its button disabled.
        emitState(base.copyWith(Copy().withError(text)));
        co_return;
    }
    // The message is a key, whereas error carries finished text.
    emitState(
        base.copyWith(Copy().withMessage(QString::fromLatin1(RaoLoadedState::kDownloadSuccess))));
}

void RaoCubit::clearFeedback() {
    // The download mark goes with the feedback, unless its download still runs (the feedback
    // was a trigger's that ended first): its button must stay disabled.
    if (const RaoLoadedState *current = loaded())
        emitState(current->copyWith(
            Copy().clearingMessage().clearingError().downloading(m_downloadRunning)));
}
