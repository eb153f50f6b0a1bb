#include "feature/presentation/widgets/sound_list/search_result_widget.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/sound_list/search_list_widget.h"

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
                &SearchResultWidget::scheduleRebuild);
    rebuild();
}

SearchListWidget *SearchResultWidget::list() const
{
    return m_list;
}

void SearchResultWidget::scheduleRebuild()
{
    // A search source adds its event to the search state machine before it stores the same
    // event as the current search; looking after the current frame sees both.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void SearchResultWidget::rebuild()
{
    if (!m_manager)
        return;
    const std::optional<SearchSoundsEv> &current = m_manager->state().currentSearch;
    if (!current || !current->search)
        return;
    if (m_list && m_list->event() == *current)
        return;
    if (m_list) {
        layout()->removeWidget(m_list);
        m_list->deleteLater();
        m_list->hide();
    }
    m_list = new SearchListWidget(*current, m_manager, m_searchBloc, m_soundtrack, this);
    layout()->addWidget(m_list);
    Q_EMIT listReplaced(m_list);
}
