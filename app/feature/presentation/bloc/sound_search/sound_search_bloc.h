#pragma once

#include "feature/presentation/bloc/sound_search/sound_search_event.h"
#include "feature/presentation/bloc/sound_search/sound_search_state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <memory>

class SearchPagingController;
class SearchSounds;

// The one search state machine of the application. It fetches nothing on an event: its new
// state tells the result area that a new search exists, and the result list then pulls the
// pages through getSounds. Each search's paging (its loaded rows and next key) belongs here,
// not to the list showing it, so a list built again or shown again finds the rows it had;
// it lives until the next search replaces it. Created once by the registry, provided at the
// root of the screen.
class SoundSearchBloc : public QObject {
    Q_OBJECT
public:
    explicit SoundSearchBloc(std::shared_ptr<SearchSounds> searchSounds, QObject *parent = nullptr);
    ~SoundSearchBloc() override;

    const SoundSearchState &state() const { return m_state; }

    // Replaces the current search's paging with a fresh one for `event` (nothing fetched
    // yet), then publishes SearchLoading and SearchLoaded with the event's keyword.
    void add(SearchSoundsEv event);

    // Forgets the search and its rows (the user signed out) and publishes SearchEmpty.
    void clear();

    // The paging of the last search added, or null before the first one.
    SearchPagingController *paging() const { return m_paging; }

    // One page for the event as it stands now (its search's limit and offset included).
    // A failure is logged and gives an empty page; errors that are not failures (a track
    // that fails to parse) are thrown to the caller.
    QCoro::Task<QList<SoundEntity>> getSounds(SearchSoundsEv event);
    // The same page, with a service out of reach told apart from an empty answer.
    QCoro::Task<SearchPage> fetchPage(SearchSoundsEv event);

Q_SIGNALS:
    // Emitted on every publication.
    void stateChanged(const SoundSearchState &state);

private:
    void emitState(SoundSearchState state);

    std::shared_ptr<SearchSounds> m_searchSounds;
    SoundSearchState m_state = SearchEmpty{};
    SearchPagingController *m_paging = nullptr;
};
