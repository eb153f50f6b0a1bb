/*
 * Builds one search event from a browsing choice, sends it to the search bloc and records it in
 * the manager.
 */
#include "feature/presentation/widgets/tags/browse_search.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"

void makeBrowseSearch(ManagerCubit &manager, SoundSearchBloc &searchBloc, const QString &keyword,
                      const QString &type, std::optional<int> id, const QString &recordedType)
{
    manager.changeScene(SelectedScene::mainScene);
    SearchSoundsEv event;
    event.search = makeSearchType(keyword, type, id);
    event.libs = manager.libGetSelected();
    event.packs = manager.packGetSelected();
    // The event must be complete by now: the same object is sent and then stored, so both carry
    // the same selection.
    searchBloc.add(event);
    manager.setCurrentSearchType(event);
    manager.setLastActions(UserAction::searchFor(keyword, recordedType));
}
