#include "feature/presentation/widgets/sound_list/search_list_widget.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/search_paging_controller.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_row_actions.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"
#include "l10n/app_localizations.h"

#include <QVBoxLayout>

QString SearchListWidget::loadingText()
{
    return l10n(L10n::listLoading);
}

QString SearchListWidget::emptyText()
{
    return l10n(L10n::nothingFound);
}

QString SearchListWidget::endText()
{
    return l10n(L10n::noMoreResults);
}

QString SearchListWidget::errorText()
{
    return l10n(L10n::resultsFailed);
}

SearchListWidget::SearchListWidget(SearchPagingController *paging, ManagerCubit *manager,
                                   SoundtrackBloc *soundtrack, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_soundtrack(soundtrack)
    , m_paging(paging)
    , m_model(new SoundListModel(this))
    , m_actions(new SoundRowActions(manager, soundtrack, this))
    , m_view(new SoundRowsView(m_model, m_actions, this))
{
    m_view->setAccessibleName(l10n(L10n::searchResults));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    if (m_paging) {
        m_model->appendSounds(m_paging->items());
        connect(m_paging, &SearchPagingController::itemsAppended, this,
                [this](int first, int count) {
                    m_model->appendSounds(m_paging->items().mid(first, count));
                });
        connect(m_paging, &SearchPagingController::statusChanged, this,
                &SearchListWidget::showStatus);
    }
    connect(m_view, &SoundRowsView::moreRowsWanted, this, &SearchListWidget::requestNextPage);
    if (manager)
        connect(manager, &ManagerCubit::stateChanged, this, &SearchListWidget::refreshContext);
    if (soundtrack)
        connect(soundtrack, &SoundtrackBloc::stateChanged, this,
                &SearchListWidget::refreshContext);

    refreshContext();
    showStatus();
    // Only a search nobody has paged yet starts here; one already paged is shown as it is.
    if (m_paging && m_paging->items().isEmpty()
        && m_paging->nextPageKey() == SearchPagingController::kFirstPageKey)
        requestNextPage();
}

void SearchListWidget::requestNextPage()
{
    if (m_paging)
        m_paging->requestNextPage();
}

void SearchListWidget::showStatus()
{
    using Status = SearchPagingController::Status;
    if (!m_paging)
        return;
    switch (m_paging->status()) {
    case Status::Loading:
        m_model->setStatus(SoundListModel::Status::loading, loadingText());
        break;
    case Status::Ongoing:
        m_model->setStatus(SoundListModel::Status::none);
        break;
    case Status::Completed:
        if (m_paging->items().isEmpty())
            m_model->setStatus(SoundListModel::Status::empty, emptyText());
        else
            m_model->setStatus(SoundListModel::Status::end, endText());
        break;
    case Status::Error:
        m_model->setStatus(SoundListModel::Status::error, errorText());
        break;
    }
}

void SearchListWidget::refreshContext()
{
    if (!m_manager)
        return;
    // The search results are the main scene's, whatever the manager shows elsewhere.
    m_model->setContext(rowContextFrom(m_manager->state(), m_soundtrack, SelectedScene::mainScene,
                                       m_model->context().focusedRow));
}
