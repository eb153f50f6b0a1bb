/*
 * Feeds one track list from two publishers. A manager publication runs rebuild(), which picks the
 * scene's tracks, filters them into the model, sets the status row, replaces the row context and
 * passes the shown ids to the header. A soundtrack publication runs only refreshContext(), which
 * replaces the context and leaves the rows as they are. refreshContext() takes scene and focus
 * from the context already in the model, so a rebuild has to come first; the constructor sees to
 * that.
 */
#include "feature/presentation/widgets/sound_list/sound_list_widget.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/sound_list/header_table_widget.h"
#include "feature/presentation/widgets/sound_list/sound_list_geometry.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_row_actions.h"
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {

QString emptyText(SelectedScene scene)
{
    switch (scene) {
    case SelectedScene::favoriteScene:
        return l10n(L10n::emptyFavorites);
    case SelectedScene::collectionScene:
        return l10n(L10n::emptySet);
    case SelectedScene::listenedScene:
        return l10n(L10n::emptyListened);
    case SelectedScene::downloadsScene:
        return l10n(L10n::emptyDownloads);
    case SelectedScene::historySearchScene:
        return l10n(L10n::emptyHistorySearch);
    default:
        return l10n(L10n::nothingFound);
    }
}

} // namespace

// Members are initialised in the order the header declares them: the view takes the model and the
// actions, so those two must stay declared above it. Either bloc may be null; its connection is
// then skipped.
SoundListWidget::SoundListWidget(ManagerCubit *manager, SoundtrackBloc *soundtrack,
                                 QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_soundtrack(soundtrack)
    , m_model(new SoundListModel(this))
    , m_actions(new SoundRowActions(manager, soundtrack, this))
    , m_header(new HeaderTableWidget(manager, this))
    , m_view(new SoundRowsView(m_model, m_actions, this))
{
    m_view->setAccessibleName(l10n(L10n::trackList));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_view, 1);

    // The viewport is watched, not the view: when the scroll bar appears, the view keeps its size
    // and only the viewport shrinks.
    m_view->viewport()->installEventFilter(this);
    if (manager)
        connect(manager, &ManagerCubit::stateChanged, this, &SoundListWidget::rebuild);
    if (soundtrack)
        connect(soundtrack, &SoundtrackBloc::stateChanged, this, &SoundListWidget::refreshContext);
    rebuild();
}

SoundListWidget::SoundListWidget(SelectedScene scene, ManagerCubit *manager,
                                 SoundtrackBloc *soundtrack, QWidget *parent)
    : SoundListWidget(manager, soundtrack, parent)
{
    // The delegated constructor has already built the list for the manager's scene, because no
    // fixed scene was set yet. The second rebuild replaces that with this list's own scene.
    m_fixedScene = scene;
    rebuild();
}

void SoundListWidget::rebuild()
{
    if (!m_manager)
        return;
    const ManagerState &state = m_manager->state();
    const SelectedScene scene = m_fixedScene.value_or(state.scene);
    // Another scene is another list: its focus does not carry over.
    int focused = m_model->context().focusedRow;
    // m_hasScene marks the first run, when m_scene holds no real scene to compare with.
    if (!m_hasScene || m_scene != int(scene))
        focused = -1;
    m_hasScene = true;
    m_scene = int(scene);

    const QList<SoundEntity> source = SoundListGeometry::tracksForScene(state, scene);
    // The same data pointer and size mean the same shared list. An equal list in another buffer
    // only costs a new filtering, as setSounds() then finds nothing changed. The status below is
    // set outside this branch, so going from one empty scene to another still changes the text.
    const bool sameSource = m_hasSource && source.constData() == m_source.constData()
        && source.size() == m_source.size() && state.selectedLibraries == m_filterLibraries && state.selectedTypes == m_filterTypes;
    if (!sameSource) {
        m_model->setSounds(SoundListGeometry::filterTracks(source, state.selectedLibraries,
                                                           state.selectedTypes));
        m_source = source;
        m_hasSource = true;
        m_filterLibraries = state.selectedLibraries;
        m_filterTypes = state.selectedTypes;
    }
    // An empty list says what would fill it, or that the filters hide what it holds.
    if (m_model->soundCount() > 0)
        m_model->setStatus(SoundListModel::Status::none);
    else
        m_model->setStatus(SoundListModel::Status::empty,
                           source.isEmpty() ? emptyText(scene)
                                            : l10n(L10n::emptyFilteredOut));
    m_model->setContext(rowContextFrom(state, m_soundtrack, scene, focused));

    // The header gets the ids left after filtering, not those of the whole source.
    const QList<SoundEntity> &shown = m_model->sounds();
    QList<int> ids;
    ids.reserve(shown.size());
    for (const SoundEntity &sound : shown)
        ids.append(sound.id);
    m_header->setListing(scene, ids, state.downloadSelection);
}

void SoundListWidget::refreshContext()
{
    if (!m_manager)
        return;
    // `old` refers to the context being replaced. That works because the new context is complete
    // before setContext() is entered.
    const SoundRowContext &old = m_model->context();
    m_model->setContext(
        rowContextFrom(m_manager->state(), m_soundtrack, old.scene, old.focusedRow));
}

bool SoundListWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll bar narrows the rows when it appears; the header follows their width.
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        m_header->setRightInset(std::max(0, m_view->width() - m_view->viewport()->width()));
    return QWidget::eventFilter(watched, event);
}
