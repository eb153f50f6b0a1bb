#pragma once

#include "feature/domain/entities/sound_entity.h"
#include "feature/presentation/bloc/manager/user_action.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>

// What the rows need besides their tracks to paint themselves: built from the manager and
// player states on each publication, so a row never looks anything up in a long list.
struct SoundRowContext
{
    SelectedScene scene = SelectedScene::mainScene;
    // A favourite is the same record, compared by value as everywhere else: a track the
    // search returns with other details is not the one stored. The ids only rule out quickly.
    QList<SoundEntity> favorites;
    QSet<int> favoriteIds;
    QSet<int> listenedIds;
    QSet<int> tickedIds;
    // The track the player holds.
    std::optional<SoundEntity> playerTrack;
    // The focused row, -1 for none.
    int focusedRow = -1;

    bool isFavorite(const SoundEntity &sound) const
    {
        return favoriteIds.contains(sound.id) && favorites.contains(sound);
    }
};

// The tracks of a result list, one row each, followed (in the paged search list) by one
// status row: loading, nothing found, end of the list, error, or the service out of reach. Owned by its list widget.
class SoundListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        // Whether the row is the status row.
        StatusRowRole = Qt::UserRole + 1,
        TrackIdRole,
        // Whether the row's track is one of the favourites.
        FavoriteRole,
    };

    enum class Status { none, loading, empty, end, error, unreachable };

    explicit SoundListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Replaces the rows; a list equal to the one shown leaves the rows (and the view's
    // scroll position) alone. Returns whether anything changed.
    bool setSounds(const QList<SoundEntity> &sounds);
    void appendSounds(const QList<SoundEntity> &sounds);
    const QList<SoundEntity> &sounds() const { return m_sounds; }
    int soundCount() const { return int(m_sounds.size()); }
    // Null for the status row or a row out of range.
    const SoundEntity *soundAt(int row) const;
    int rowOfTrack(int trackId) const;

    void setStatus(Status status, const QString &text = {});
    Status status() const { return m_status; }
    const QString &statusText() const { return m_statusText; }

    const SoundRowContext &context() const { return m_context; }
    // Repaints every row; the view only asks for the visible ones.
    void setContext(SoundRowContext context);
    void setFocusedRow(int row);

    // How far the player has played the track it holds: the row of that track paints its played
    // part. Repaints nothing; the view repaints the little it needs.
    void setPlayhead(std::chrono::milliseconds position) { m_playhead = position; }
    std::chrono::milliseconds playhead() const { return m_playhead; }
    // The row of the track the player holds, or -1.
    int playerRow() const;

private:
    bool hasStatusRow() const { return m_status != Status::none; }
    QString accessibleText(const SoundEntity &sound) const;
    QString firstColumnAction(const SoundEntity &sound) const;
    bool isPlayerTrack(const SoundEntity &sound) const;
    void repaintRows(int first, int last);

    QList<SoundEntity> m_sounds;
    Status m_status = Status::none;
    QString m_statusText;
    SoundRowContext m_context;
    std::chrono::milliseconds m_playhead{0};
    // The player's row, looked up once per change of the rows or the player's track; -2 unknown.
    mutable int m_playerRow = -2;
};

struct ManagerStateReady;
using ManagerState = ManagerStateReady;
class SoundtrackBloc;

// The row context of a list showing `scene`, from the newest manager and player states; the
// focused row is carried over from `focusedRow`.
SoundRowContext rowContextFrom(const ManagerState &state, const SoundtrackBloc *soundtrack,
                               SelectedScene scene, int focusedRow);
