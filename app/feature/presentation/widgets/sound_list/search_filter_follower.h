#pragma once

#include "feature/domain/entities/library_entity.h"
#include "feature/domain/entities/type_entity.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <optional>

class ManagerCubit;
class SearchResultWidget;
class SoundSearchBloc;

// Keeps the search on screen true to the library and kind filters: when the user ticks or
// unticks a library or a kind, the current search is made again with the new selection (once,
// and when the main scene is shown again if it was changed elsewhere), and the list comes back
// on the track it was on when that track remains. Loading the lists themselves is no change
// of the user's. Owned by the result area it serves.
class SearchFilterFollower : public QObject
{
    Q_OBJECT
public:
    SearchFilterFollower(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                         SearchResultWidget *results);

private:
    void onStateChanged();
    void searchAgain();
    void returnToTrack();

    QPointer<ManagerCubit> m_manager;
    QPointer<SoundSearchBloc> m_searchBloc;
    QPointer<SearchResultWidget> m_results;
    QList<LibraryEntity> m_libraries;
    QList<TypeEntity> m_types;
    QList<LibraryEntity> m_selectedLibraries;
    QList<TypeEntity> m_selectedTypes;
    bool m_primed = false;
    bool m_stale = false;
    std::optional<int> m_trackToKeep;
};
