#include "feature/presentation/bloc/sound_search/search_paging_controller.h"

#include "core/platform/async_task.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"

#include <QPointer>
#include <exception>

SearchPagingController::SearchPagingController(SearchSoundsEv event, PageFetcher fetchPage,
                                               QObject *parent)
    : QObject(parent)
    , m_event(std::move(event))
    , m_fetchPage(std::move(fetchPage)) {}

namespace {

QCoro::Task<QList<SoundEntity>> pageFromBloc(QPointer<SoundSearchBloc> bloc, SearchSoundsEv event) {
    if (!bloc)
        co_return QList<SoundEntity>{};
    co_return co_await bloc->getSounds(std::move(event));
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
    if (m_status != Status::Ongoing || !m_nextKey || !m_event.search)
        co_return;
    const int key = *m_nextKey;
    // The list owns paging: whatever the source put in the shared search, each page is
    // asked for with the list's own size and position.
    m_event.search->limit = kPageSize;
    m_event.search->offset = key;
    setStatus(Status::Loading);

    QPointer<SearchPagingController> self(this);
    SearchSoundsEv event = m_event;
    std::exception_ptr error;
    QList<SoundEntity> page;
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

    const int first = int(m_items.size());
    const int count = int(page.size());
    m_items.append(page);
    if (count > kPageSize - 1)
        m_nextKey = key + count;
    else
        m_nextKey.reset();
    if (count > 0)
        Q_EMIT itemsAppended(first, count);
    setStatus(m_nextKey ? Status::Ongoing : Status::Completed);
}

void SearchPagingController::requestNextPage() {
    fireAndForget(fetchNextPage());
}

void SearchPagingController::setStatus(Status status) {
    m_status = status;
    Q_EMIT statusChanged(status);
}
