#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class ManagerCubit;
class SearchListWidget;
class SoundSearchBloc;
class SoundtrackBloc;

// The main scene's result area. Whenever the search state machine publishes, it looks at the
// current search of the manager state and, when that is another event than the one shown,
// puts a fresh SearchListWidget for it in place of the old one.
class SearchResultWidget : public QWidget
{
    Q_OBJECT
public:
    SearchResultWidget(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                       SoundtrackBloc *soundtrack, QWidget *parent = nullptr);

    // The list of the current search, or null before the first search.
    SearchListWidget *list() const;

Q_SIGNALS:
    void listReplaced(SearchListWidget *list);

private:
    void scheduleRebuild();
    void rebuild();

    QPointer<ManagerCubit> m_manager;
    QPointer<SoundSearchBloc> m_searchBloc;
    QPointer<SoundtrackBloc> m_soundtrack;
    QPointer<SearchListWidget> m_list;
    bool m_rebuildPending = false;
};
