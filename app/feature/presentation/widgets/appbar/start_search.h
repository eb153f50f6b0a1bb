#pragma once

#include <QString>
#include <optional>

class ManagerCubit;
class SoundSearchBloc;

// One search as a control asks for it.
struct SearchRequest
{
    QString keyword;
    // The search type text sent to the service.
    QString type;
    std::optional<int> id{};
    // The search field and the AI prompt limit the search to the selected kinds; the cards
    // and trees search every kind.
    bool withSelectedTypes = false;
    // The type text of the history entry; none when the search is not recorded.
    std::optional<QString> recordAs{};
};

// Makes the search the way every control does: the main scene, a new search event with the
// selected libraries and packs (and kinds where asked), stored as the current search and given
// to the search state machine, then the history entry where asked.
void startSearch(ManagerCubit &manager, SoundSearchBloc &searchBloc, const SearchRequest &request);
