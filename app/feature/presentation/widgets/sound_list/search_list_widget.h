#pragma once

#include "feature/presentation/bloc/sound_search/search_paging_controller.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class ManagerCubit;
class QPushButton;
class SoundListModel;
class SoundRowActions;
class SoundRowsView;
class SoundtrackBloc;

// Shows the paged results of one search. The paging controller belongs to the search state
// machine; this list only shows its rows, so a list made again for the same search starts
// from the rows already loaded and asks for nothing. The first page is asked for when the
// search has none yet; the next one when the view nears the last loaded row, or when Down is
// pressed on it. The last row says whether more is loading, nothing was found, the list has
// ended, a page failed (the loaded rows stay) or the service is out of reach (the page comes
// when it is back). A tag search that found nothing offers the same words as a title search.
class SearchListWidget : public QWidget
{
    Q_OBJECT
public:
    SearchListWidget(SearchPagingController *paging, ManagerCubit *manager,
                     SoundtrackBloc *soundtrack, QWidget *parent = nullptr);

    // Null once the search state machine has dropped the search.
    SearchPagingController *paging() const { return m_paging; }
    SoundRowsView *view() const { return m_view; }
    SoundListModel *model() const { return m_model; }

    static QString loadingText();
    static QString emptyText();
    static QString endText();
    static QString errorText();
    static QString unreachableText();
    static QString titleSearchText(const QString &keyword);

    // The button offering a title search; shown only while there is one to offer.
    QPushButton *titleSearchButton() const { return m_titleSearch; }

Q_SIGNALS:
    // The offered title search was taken.
    void titleSearchWanted(const QString &keyword);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStatus();
    void refreshContext();

    void requestNextPage();

    QPointer<ManagerCubit> m_manager;
    QPointer<SoundtrackBloc> m_soundtrack;
    QPointer<SearchPagingController> m_paging;
    SoundListModel *m_model;
    SoundRowActions *m_actions;
    SoundRowsView *m_view;
    QPushButton *m_titleSearch;
};
