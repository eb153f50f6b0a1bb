#pragma once

#include "feature/domain/entities/library_entity.h"
#include "feature/domain/entities/sound_entity.h"
#include "feature/domain/entities/type_entity.h"
#include "feature/presentation/bloc/manager/user_action.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class HeaderTableWidget;
class ManagerCubit;
class SoundListModel;
class SoundRowActions;
class SoundRowsView;
class SoundtrackBloc;

// The list of a track collection the manager state already holds (favourites, the open set,
// downloads, listened tracks, a past search's tracks), chosen by the scene and filtered by the
// selected libraries and kinds, under its HeaderTableWidget. Rebuilds on every publication of
// the manager state; the rows are model/view, so 10,000 tracks cost what is visible. A list
// given its scene keeps showing that scene's tracks while others are on screen, so the main
// page can keep one list per scene and show it again as it was.
class SoundListWidget : public QWidget
{
    Q_OBJECT
public:
    SoundListWidget(ManagerCubit *manager, SoundtrackBloc *soundtrack,
                    QWidget *parent = nullptr);
    SoundListWidget(SelectedScene scene, ManagerCubit *manager, SoundtrackBloc *soundtrack,
                    QWidget *parent = nullptr);

    HeaderTableWidget *header() const { return m_header; }
    SoundRowsView *view() const { return m_view; }
    SoundListModel *model() const { return m_model; }
    SoundRowActions *actions() const { return m_actions; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void refreshContext();

    QPointer<ManagerCubit> m_manager;
    QPointer<SoundtrackBloc> m_soundtrack;
    SoundListModel *m_model;
    SoundRowActions *m_actions;
    HeaderTableWidget *m_header;
    SoundRowsView *m_view;
    // The scene this list always shows, or none to follow the manager's.
    std::optional<SelectedScene> m_fixedScene;
    bool m_hasScene = false;
    int m_scene = 0;
    // What the shown rows were filtered from. Every operation publishes, mostly without
    // touching the tracks; the states share unchanged lists, so one look at the list data
    // tells a 10,000-row list needs no new filtering and no row comparison.
    // Held, not just remembered by address, so its data cannot be freed and reused.
    QList<SoundEntity> m_source;
    bool m_hasSource = false;
    QList<LibraryEntity> m_filterLibraries;
    QList<TypeEntity> m_filterTypes;
};
