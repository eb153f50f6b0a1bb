#pragma once

#include <QString>
#include <optional>

class ManagerCubit;
class SoundSearchBloc;

// The search a browsing control makes (a card, an entry of a collection tree): the main area
// switches to the results, the search goes to the search state machine with the current
// libraries and packs and no kinds, is stored as the current search, and a search step with
// `recordedType` is added to the navigation history.
void makeBrowseSearch(ManagerCubit &manager, SoundSearchBloc &searchBloc, const QString &keyword,
                      const QString &type, std::optional<int> id, const QString &recordedType);
