/*
 * Connects one search's paging controller to a list model and its view, and keeps the model's row
 * context in step with the manager and the player. Rows and status flow from the controller into
 * the model, while page requests flow back from the view to the controller. The status becomes the
 * list's last row, and a title search offer appears as a button laid over the view. All three
 * sources are held as guarded pointers and tested before use, as they may be null.
 */
#include "feature/presentation/widgets/sound_list/search_list_widget.h"

#include "common/app_theme.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/search_paging_controller.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_row_actions.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"
#include "l10n/app_localizations.h"

#include <QColor>
#include <QKeyEvent>
#include <QPushButton>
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

QString SearchListWidget::unreachableText()
{
    return l10n(L10n::serviceUnreachable);
}

QString SearchListWidget::titleSearchText(const QString &keyword)
{
    return l10n(L10n::titleSearchBefore) + keyword + l10n(L10n::titleSearchAfter);
}

// The members are built in the order the class declares them: the view needs the model and the
// actions, and the button needs the view's viewport as its parent, so that order must stay.
SearchListWidget::SearchListWidget(SearchPagingController *paging, ManagerCubit *manager,
                                   SoundtrackBloc *soundtrack, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_soundtrack(soundtrack)
    , m_paging(paging)
    , m_model(new SoundListModel(this))
    , m_actions(new SoundRowActions(manager, soundtrack, this))
    , m_view(new SoundRowsView(m_model, m_actions, this))
    , m_titleSearch(new QPushButton(m_view->viewport()))
{
    m_titleSearch->setObjectName(QStringLiteral("titleSearchOffer"));
    m_titleSearch->setCursor(Qt::PointingHandCursor);
    m_titleSearch->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                       " border-radius: 6px; padding: 6px 12px; font-size: 13px; outline: none; }")
            .arg(QColor(AppTheme::kPrimary).name()));
    m_titleSearch->hide();
    m_titleSearch->installEventFilter(this);
    // The offer is read from the controller at the click, not kept from when the button was shown.
    // With no controller or no offer left, nothing is emitted.
    connect(m_titleSearch, &QPushButton::clicked, this, [this] {
        if (const auto offer = m_paging ? m_paging->titleSearchOffer() : std::nullopt)
            Q_EMIT titleSearchWanted(*offer);
    });
    m_view->setAccessibleName(l10n(L10n::searchResults));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    if (m_paging) {
        // The rows already loaded go in before the connection is made; itemsAppended then only has
        // to bring the later ones.
        m_model->appendSounds(m_paging->items());
        connect(m_paging, &SearchPagingController::itemsAppended, this,
                [this](int first, int count) {
                    // The range counts in the controller's own list: first 50 and count 25 copies
                    // items 50 to 74. The model adds them at its end whatever `first` says, so
                    // ranges must arrive in order and without gaps.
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

    // The connections above only report later changes, so the present state is fetched once by
    // hand. This comes before the first page request, which may itself change the status.
    refreshContext();
    showStatus();
    // Only a search nobody has paged yet starts here; one already paged is shown as it is.
    if (m_paging && m_paging->items().isEmpty()
        && m_paging->nextPageKey() == SearchPagingController::kFirstPageKey)
        requestNextPage();
}

bool SearchListWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Enter takes the offer as a click does, as everywhere else on the page.
    if (watched == m_titleSearch && event->type() == QEvent::KeyPress) {
        // A QPushButton outside a dialog answers to Space but not to Enter by itself. Returning
        // true ends the key press here, so it is not handled a second time.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_titleSearch->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchListWidget::requestNextPage()
{
    if (m_paging)
        m_paging->requestNextPage();
}

// Sets the model's status row first and the offer button second, because the button is placed by
// the rectangle of that row.
void SearchListWidget::showStatus()
{
    using Status = SearchPagingController::Status;
    if (!m_paging)
        return;
    switch (m_paging->status()) {
    case Status::Loading:
        m_model->setStatus(SoundListModel::Status::loading, loadingText());
        break;
    // This removes the status row, leaving only sound rows in the list.
    case Status::Ongoing:
        m_model->setStatus(SoundListModel::Status::none);
        break;
    case Status::Completed:
        // Completed has two meanings for the user: without items nothing was found at all, with
        // items the end of the results is reached.
        if (m_paging->items().isEmpty())
            m_model->setStatus(SoundListModel::Status::empty, emptyText());
        else
            m_model->setStatus(SoundListModel::Status::end, endText());
        break;
    case Status::Error:
        m_model->setStatus(SoundListModel::Status::error, errorText());
        break;
    case Status::Unreachable:
        m_model->setStatus(SoundListModel::Status::unreachable, unreachableText());
        break;
    }
    const std::optional<QString> offer = m_paging->titleSearchOffer();
    if (!offer) {
        m_titleSearch->hide();
        return;
    }
    m_titleSearch->setText(titleSearchText(*offer));
    // The button is in no layout, so nothing else would fit its size to the new text.
    m_titleSearch->adjustSize();
    // Under the "nothing found" line, which is the list's only row.
    const QRect line = m_view->visualRect(m_model->index(0));
    // visualRect() answers in viewport coordinates and the button is a child of the viewport, so
    // the numbers need no mapping: a line whose bottom is 39 puts the button's top at 47.
    m_titleSearch->move(line.left() + 16, line.bottom() + 8);
    m_titleSearch->show();
}

// The context is built afresh on each change of the manager or the player. The focused row is in
// neither state, so it is carried over from the old context; without that, each change would lose
// the focus.
void SearchListWidget::refreshContext()
{
    if (!m_manager)
        return;
    // The search results are the main scene's, whatever the manager shows elsewhere.
    m_model->setContext(rowContextFrom(m_manager->state(), m_soundtrack, SelectedScene::mainScene,
                                       m_model->context().focusedRow));
}
