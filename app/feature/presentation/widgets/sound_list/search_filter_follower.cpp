#include "feature/presentation/widgets/sound_list/search_filter_follower.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/widgets/sound_list/search_list_widget.h"
#include "feature/presentation/widgets/sound_list/search_result_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"

#include <memory>

SearchFilterFollower::SearchFilterFollower(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                                           SearchResultWidget *results)
    : QObject(results)
    , m_manager(manager)
    , m_searchBloc(searchBloc)
    , m_results(results)
{
    if (!m_manager || !m_searchBloc)
        return;
    connect(m_manager, &ManagerCubit::stateChanged, this, &SearchFilterFollower::onStateChanged);
    connect(results, &SearchResultWidget::listReplaced, this,
            &SearchFilterFollower::returnToTrack);
    onStateChanged();
}

void SearchFilterFollower::onStateChanged()
{
    const ManagerState &state = m_manager->state();
    const bool listsChanged = state.libraries != m_libraries || state.types != m_types;
    const bool selectionChanged = state.selectedLibraries != m_selectedLibraries
                                  || state.selectedTypes != m_selectedTypes;
    m_libraries = state.libraries;
    m_types = state.types;
    m_selectedLibraries = state.selectedLibraries;
    m_selectedTypes = state.selectedTypes;
    // A selection that changes because its list arrived is the start-up default, not a choice.
    if (m_primed && selectionChanged && !listsChanged)
        m_stale = true;
    m_primed = true;
    if (m_stale && state.scene == SelectedScene::mainScene && state.currentSearch
        && state.currentSearch->search)
        searchAgain();
}

void SearchFilterFollower::searchAgain()
{
    m_stale = false;
    const SearchSoundsEv &current = *m_manager->state().currentSearch;
    SearchSoundsEv event = current;
    event.libs = m_manager->libGetSelected();
    // Searches made from the cards and trees cover every kind; only those made with the kinds
    // follow them.
    if (!current.types.isEmpty())
        event.types = m_manager->typeGetSelected();
    if (event == current)
        return;

    m_trackToKeep.reset();
    if (SearchListWidget *list = m_results ? m_results->list() : nullptr) {
        if (const SoundEntity *sound = list->model()->soundAt(list->view()->focusedRow()))
            m_trackToKeep = sound->id;
    }
    // Stored before the search state machine hears of it, as every search source does.
    m_manager->setCurrentSearchType(event);
    m_searchBloc->add(event);
}

void SearchFilterFollower::returnToTrack()
{
    if (!m_trackToKeep || !m_results || !m_results->list())
        return;
    SearchListWidget *list = m_results->list();
    const int trackId = *m_trackToKeep;
    m_trackToKeep.reset();
    // A list that is shown with its first page may hold the track already; otherwise the rows
    // arrive page by page and the first page that holds the track brings the list back to it.
    if (const int row = list->model()->rowOfTrack(trackId); row >= 0) {
        list->view()->focusRow(row);
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                          [list, trackId, connection] {
                              const int row = list->model()->rowOfTrack(trackId);
                              if (row < 0)
                                  return;
                              QObject::disconnect(*connection);
                              list->view()->focusRow(row);
                          });
}
