#pragma once

#include "feature/presentation/bloc/sound_search/sound_search_event.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class ManagerCubit;
class SearchPagingController;
class SoundListModel;
class SoundRowActions;
class SoundRowsView;
class SoundSearchBloc;
class SoundtrackBloc;

// The paged results of one search event. It lives as long as its event: a new search makes
// a new list with a new paging controller. The next page is asked for when the view nears the
// last loaded row, or when Down is pressed on it; the last row says whether more is loading,
// nothing was found, the list has ended or a page failed (the loaded rows stay).
class SearchListWidget : public QWidget
{
    Q_OBJECT
public:
    SearchListWidget(SearchSoundsEv event, ManagerCubit *manager, SoundSearchBloc *searchBloc,
                     SoundtrackBloc *soundtrack, QWidget *parent = nullptr);

    const SearchSoundsEv &event() const { return m_event; }
    SearchPagingController *paging() const { return m_paging; }
    SoundRowsView *view() const { return m_view; }
    SoundListModel *model() const { return m_model; }

    static QString loadingText();
    static QString emptyText();
    static QString endText();
    static QString errorText();

private:
    void showStatus();
    void refreshContext();

    SearchSoundsEv m_event;
    QPointer<ManagerCubit> m_manager;
    QPointer<SoundtrackBloc> m_soundtrack;
    SearchPagingController *m_paging;
    SoundListModel *m_model;
    SoundRowActions *m_actions;
    SoundRowsView *m_view;
};
