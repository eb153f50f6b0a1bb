#include "feature/presentation/widgets/sound_list/search_result_widget.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/sound_list/search_filter_follower.h"
#include "feature/presentation/widgets/sound_list/search_list_widget.h"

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
    if (!paging || (m_list && m_list->paging() == paging))
        return;
    if (m_list) {
        layout()->removeWidget(m_list);
        m_list->hide();
        m_list->deleteLater();
    }
    m_list = new SearchListWidget(paging, m_manager, m_soundtrack, this);
    layout()->addWidget(m_list);
    Q_EMIT listReplaced(m_list);
}
