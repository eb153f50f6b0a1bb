#include "feature/presentation/widgets/sound_list/search_result_widget.h"

#include "feature/presentation/bloc/autocomplete/search_options.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/appbar/start_search.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/sound_list/search_filter_follower.h"
#include "feature/presentation/widgets/sound_list/search_list_widget.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

SearchResultWidget::SearchResultWidget(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                                       SoundtrackBloc *soundtrack,
                                       QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_searchBloc(searchBloc)
    , m_soundtrack(soundtrack)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (searchBloc)
        connect(searchBloc, &SoundSearchBloc::stateChanged, this,
                &SearchResultWidget::rebuild);
    new SearchFilterFollower(manager, searchBloc, this);
    rebuild();
}

SearchListWidget *SearchResultWidget::list() const
{
    return m_list;
}

void SearchResultWidget::rebuild()
{
    if (!m_searchBloc)
        return;
    SearchPagingController *paging = m_searchBloc->paging();
    if (!paging) {
        // The search was dropped (a sign-out): its rows go with it.
        for (SearchListWidget *list : {m_list.data(), m_pending.data()}) {
            if (list)
                list->deleteLater();
        }
        m_list = nullptr;
        m_pending = nullptr;
        return;
    }
    if ((m_list && m_list->paging() == paging)
        || (m_pending && m_pending->paging() == paging))
        return;
    if (m_pending)
        m_pending->deleteLater();
    m_pending = new SearchListWidget(paging, m_manager, m_soundtrack, this);
    m_pending->hide();
    connect(m_pending, &SearchListWidget::titleSearchWanted, this,
            &SearchResultWidget::searchTitles);
    if (!m_list) {
        showPending();
        return;
    }
    // The rows on screen stay until the new search has its first answer or a moment has passed:
    // a fast answer then takes one frame instead of a "loading" frame and then the rows, and a
    // slow one still shows that it is loading.
    connect(paging, &SearchPagingController::statusChanged, m_pending,
            [this](SearchPagingController::Status status) {
                if (status != SearchPagingController::Status::Loading)
                    showPending();
            });
    QTimer::singleShot(kOldRowsGraceMs, m_pending, [this] { showPending(); });
}

void SearchResultWidget::searchTitles(const QString &keyword)
{
    if (!m_manager || !m_searchBloc)
        return;
    const SearchPagingController *paging = m_searchBloc->paging();
    SearchRequest request;
    request.keyword = keyword;
    request.type = searchOptionName(SearchOptions::file_name);
    // The tag search came from the search field, limited to the chosen kinds; so is this one.
    request.withSelectedTypes = paging && !paging->event().types.isEmpty();
    startSearch(*m_manager, *m_searchBloc, request);
}

void SearchResultWidget::showPending()
{
    if (!m_pending)
        return;
    const bool hadFocus = m_list && m_list->isAncestorOf(QApplication::focusWidget());
    if (m_list) {
        layout()->removeWidget(m_list);
        m_list->hide();
        m_list->deleteLater();
    }
    m_list = m_pending;
    m_pending = nullptr;
    layout()->addWidget(m_list);
    m_list->show();
    if (hadFocus)
        m_list->view()->setFocus(Qt::OtherFocusReason);
    Q_EMIT listReplaced(m_list);
}
