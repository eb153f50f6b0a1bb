#include "feature/presentation/bloc/sound_search/search_paging_controller.h"

#include "core/platform/async_task.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"

#include <QPointer>
#include <algorithm>
#include <exception>

SearchPagingController::SearchPagingController(SearchSoundsEv event, PageFetcher fetchPage,
                                               QObject *parent)
    : QObject(parent)
    , m_event(std::move(event))
    , m_fetchPage(std::move(fetchPage))
    , m_retry(new QTimer(this)) {
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] { fireAndForget(this->fetchPage(true)); });
}

namespace {

QCoro::Task<SearchPage> pageFromBloc(QPointer<SoundSearchBloc> bloc, SearchSoundsEv event) {
    if (!bloc)
        co_return SearchPage{};
    co_return co_await bloc->fetchPage(std::move(event));
}

} // namespace

SearchPagingController::SearchPagingController(SearchSoundsEv event, SoundSearchBloc *bloc,
                                               QObject *parent)
    : SearchPagingController(
          std::move(event),
          [bloc = QPointer<SoundSearchBloc>(bloc)](SearchSoundsEv ev) {
              return pageFromBloc(bloc, std::move(ev));
          },
          parent) {}

SearchPagingController::~SearchPagingController() = default;

QCoro::Task<void> SearchPagingController::fetchNextPage() {
    co_await fetchPage(false);
}

QCoro::Task<void> SearchPagingController::fetchPage(bool retry) {
    // Only the timer asks again for a page the service was out of reach for, so the pauses
    // hold however often the view wants more rows. The outage line stays while it asks.
    const Status expected = retry ? Status::Unreachable : Status::Ongoing;
    if (m_status != expected || !m_nextKey || !m_event.search)
        co_return;
    const int key = *m_nextKey;
    // The list owns paging: whatever the source put in the shared search, each page is
    // asked for with the list's own size and position.
    m_event.search->limit = kPageSize;
    m_event.search->offset = key;
    if (!retry)
        setStatus(Status::Loading);

    QPointer<SearchPagingController> self(this);
    SearchSoundsEv event = m_event;
    std::exception_ptr error;
    SearchPage page;
    try {
        page = co_await m_fetchPage(std::move(event));
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    if (error) {
        m_errorText = describeError(error);
        setStatus(Status::Error);
        co_return;
    }

    if (page.unreachable) {
        m_retry->start(m_retryDelayMs);
        m_retryDelayMs = std::min(m_retryDelayMs * 2, kMaxRetryMs);
        // Published on every failed attempt, so a listener can follow the attempts.
        setStatus(Status::Unreachable);
        co_return;
    }
    m_retryDelayMs = kFirstRetryMs;

    const int first = int(m_items.size());
    const int count = int(page.sounds.size());
    m_items.append(page.sounds);
    if (count > kPageSize - 1)
        m_nextKey = key + count;
    else
        m_nextKey.reset();
    if (count > 0)
        Q_EMIT itemsAppended(first, count);
    setStatus(m_nextKey ? Status::Ongoing : Status::Completed);
}

std::optional<QString> SearchPagingController::titleSearchOffer() const {
    if (m_status != Status::Completed || !m_items.isEmpty() || !m_event.search ||
        m_event.search->type != u"tags" || m_event.search->keyword.trimmed().isEmpty())
        return std::nullopt;
    return m_event.search->keyword;
}

void SearchPagingController::requestNextPage() {
    fireAndForget(fetchNextPage());
}

void SearchPagingController::setStatus(Status status) {
    m_status = status;
    Q_EMIT statusChanged(status);
}
