#include "feature/presentation/widgets/appbar/start_search.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"

void startSearch(ManagerCubit &manager, SoundSearchBloc &searchBloc, const SearchRequest &request)
{
    manager.changeScene(SelectedScene::mainScene);

    SearchSoundsEv event;
    event.search = makeSearchType(request.keyword, request.type, request.id);
    event.lang = SearchSoundsEv::anyLanguage();
    event.libs = manager.libGetSelected();
    event.packs = manager.packGetSelected();
    if (request.withSelectedTypes)
        event.types = manager.typeGetSelected();

    // Stored before the search state machine publishes, so whoever reacts to the new search
    // finds the manager's current search already matching it.
    manager.setCurrentSearchType(event);
    searchBloc.add(event);

    if (request.recordAs)
        manager.setLastActions(UserAction::searchFor(request.keyword, *request.recordAs));
}
