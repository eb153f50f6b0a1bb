#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class ManagerCubit;
class SearchListWidget;
class SoundSearchBloc;
class SoundtrackBloc;

// The main scene's result area. Whenever the search state machine publishes a new search, it
// puts a SearchListWidget for that search's paging in place of the old one (once the new one
// has its first answer, or after a short grace while it loads); the page keeps
// this area while other scenes are shown, so the list comes back with its rows and its
// scroll position.
class SearchResultWidget : public QWidget
{
    Q_OBJECT
public:
    SearchResultWidget(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                       SoundtrackBloc *soundtrack, QWidget *parent = nullptr);

    // The list on screen, or null before the first search. A new search's list replaces it once
    // that search has answered, or after kOldRowsGraceMs.
    SearchListWidget *list() const;

    static constexpr int kOldRowsGraceMs = 150;

Q_SIGNALS:
    void listReplaced(SearchListWidget *list);

private:
    void rebuild();
    void showPending();
    // Searches the words of the shown tag search in the titles.
    void searchTitles(const QString &keyword);

    QPointer<ManagerCubit> m_manager;
    QPointer<SoundSearchBloc> m_searchBloc;
    QPointer<SoundtrackBloc> m_soundtrack;
    QPointer<SearchListWidget> m_list;
    QPointer<SearchListWidget> m_pending;
};
