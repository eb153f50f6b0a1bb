/*
 * Holds a copy of the tracks, at most one status row after them, and the context that says how
 * rows look. Tracks fill the rows from 0 up, so within rowCount() a null from soundAt() means the
 * status row. The setters change this data and announce it to the views by the rules of Qt's item
 * models. rowContextFrom() gathers the context from the manager and player states, and
 * setContext() takes it in. The player's row is looked up on demand and remembered until tracks or
 * context change.
 */
#include "feature/presentation/widgets/sound_list/sound_list_model.h"

#include "feature/presentation/bloc/manager/manager_state.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"
#include "feature/presentation/widgets/sound_list/sound_list_geometry.h"
#include "l10n/app_localizations.h"

SoundListModel::SoundListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int SoundListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    if (parent.isValid())
        return 0;
    return soundCount() + (hasStatusRow() ? 1 : 0);
}

const SoundEntity *SoundListModel::soundAt(int row) const
{
    if (row < 0 || row >= soundCount())
        return nullptr;
    // The pointer leads into m_sounds, so it must not be kept across setSounds() or
    // appendSounds().
    return &m_sounds[row];
}

int SoundListModel::rowOfTrack(int trackId) const
{
    for (int row = 0; row < soundCount(); ++row)
        if (m_sounds[row].id == trackId)
            return row;
    return -1;
}

// The ids are compared first as the cheap test. The full comparison then rules out an entry with
// the same id but other data.
bool SoundListModel::isPlayerTrack(const SoundEntity &sound) const
{
    return m_context.playerTrack && m_context.playerTrack->id == sound.id
           && *m_context.playerTrack == sound;
}

// In the remembered row, -2 means not looked up yet and -1 means looked up and not found, so a
// missing track is not searched for on every call. With duplicates the first row wins.
int SoundListModel::playerRow() const
{
    if (m_playerRow == -2) {
        m_playerRow = -1;
        if (m_context.playerTrack)
            for (int row = 0; row < soundCount(); ++row)
                if (isPlayerTrack(m_sounds[row])) {
                    m_playerRow = row;
                    break;
                }
    }
    return m_playerRow;
}

QString SoundListModel::accessibleText(const SoundEntity &sound) const
{
    // What a screen reader says for the row: the cells a sighted user reads, then what the
    // painted marks show (the star, the tick, the stems wave, the AI badge).
    QStringList parts{sound.title, SoundListGeometry::durationText(sound.duration)};
    if (const QString tempo = SoundListGeometry::tempoText(sound.bpm); !tempo.isEmpty())
        parts << tempo + u' ' + l10n(L10n::a11yTempoUnit);
    parts << sound.shortMusicalKey() << sound.library.title << sound.moods;
    // The small waveform says what it shows: the length, and how far the player is in it.
    if (!sound.track.waveform.isEmpty()) {
        // Unlike durationText(), this leaves the minutes unpadded: 205 seconds read as 3:25.
        const auto clock = [](std::chrono::milliseconds t) {
            const qint64 seconds = std::max<qint64>(0, t.count() / 1000);
            return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10,
                                                                 QLatin1Char('0'));
        };
        QString wave = l10n(L10n::a11yWaveform) + QStringLiteral(", ") + clock(sound.duration);
        if (isPlayerTrack(sound))
            wave += QStringLiteral(", ") + l10n(L10n::a11yPlayingAt) + u' ' + clock(m_playhead);
        parts << wave;
    }
    // In these two scenes the tick is spoken in place of the star, so a favourite is not announced
    // there.
    const bool ticks = m_context.scene == SelectedScene::downloadsScene
                       || m_context.scene == SelectedScene::collectionScene;
    if (!ticks && m_context.isFavorite(sound))
        parts << l10n(L10n::a11yFavourite);
    if (ticks && m_context.tickedIds.contains(sound.id))
        parts << l10n(L10n::a11ySelected);
    if (sound.library.stemsAllowed)
        parts << l10n(L10n::stemsAvailable);
    if (sound.aiGenerated)
        parts << l10n(L10n::aiGeneratedTip);
    // Cells without text would otherwise leave bare commas in the spoken line.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

QString SoundListModel::firstColumnAction(const SoundEntity &sound) const
{
    // The row's first column is a button that is only painted: say what it does.
    switch (m_context.scene) {
    case SelectedScene::collectionScene:
        return l10n(L10n::removeFromSet);
    case SelectedScene::downloadsScene:
        return l10n(L10n::deleteEntry);
    default:
        // The text names what pressing does, not the present state: a favourite reads as the offer
        // to remove it.
        return l10n(m_context.isFavorite(sound) ? L10n::removeFromFavorites : L10n::addToFavorites);
    }
}

QVariant SoundListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SoundEntity *sound = soundAt(index.row());
    // This role is answered for both kinds of row, so it comes before the branch that deals with
    // the status row alone.
    if (role == StatusRowRole)
        return sound == nullptr;
    if (!sound) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_statusText;
        return {};
    }
    switch (role) {
    case TrackIdRole:
        return sound->id;
    case FavoriteRole:
        return m_context.isFavorite(*sound);
    case Qt::DisplayRole:
        return sound->title;
    case Qt::AccessibleTextRole:
        return accessibleText(*sound);
    case Qt::AccessibleDescriptionRole:
        return firstColumnAction(*sound);
    case Qt::CheckStateRole:
        if (m_context.scene == SelectedScene::downloadsScene
            || m_context.scene == SelectedScene::collectionScene)
            return m_context.tickedIds.contains(sound->id) ? Qt::Checked : Qt::Unchecked;
        // An empty value means the row has no check state, which differs from being unticked.
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags SoundListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The status row is enabled but can be neither selected nor dragged, as no track stands behind
    // it.
    if (!soundAt(index.row()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

bool SoundListModel::setSounds(const QList<SoundEntity> &sounds)
{
    // A reset makes views drop their selection and current item, so an equal list is left alone.
    // The result tells the caller whether anything changed.
    if (sounds == m_sounds)
        return false;
    beginResetModel();
    m_sounds = sounds;
    m_playerRow = -2;
    // Focus is kept by row number, not by track, so after a reset it may stand on another track.
    // It is cleared only when the new list is too short, and before views read the model again.
    if (m_context.focusedRow >= soundCount())
        m_context.focusedRow = -1;
    endResetModel();
    return true;
}

void SoundListModel::appendSounds(const QList<SoundEntity> &sounds)
{
    if (sounds.isEmpty())
        return;
    const int first = soundCount();
    // Qt takes the last row inclusively: 20 sounds added to 50 are rows 50 to 69. A status row
    // moves down, since the insertion is made in front of it. An empty range is not allowed here,
    // hence the early return.
    beginInsertRows({}, first, first + int(sounds.size()) - 1);
    m_sounds.append(sounds);
    // A row already found stays right when sounds are added at the end; only "not found" must be
    // looked up again.
    if (m_playerRow == -1)
        m_playerRow = -2;
    endInsertRows();
}

// The status row, when there is one, sits at index soundCount(). Its coming or going changes the
// row count, so the fields are set between the matching begin and end calls; a change of text
// alone only needs a repaint.
void SoundListModel::setStatus(Status status, const QString &text)
{
    const bool had = hasStatusRow();
    const bool has = status != Status::none;
    const int row = soundCount();
    if (had && !has) {
        beginRemoveRows({}, row, row);
        m_status = status;
        m_statusText = text;
        endRemoveRows();
        return;
    }
    if (!had && has) {
        beginInsertRows({}, row, row);
        m_status = status;
        m_statusText = text;
        endInsertRows();
        return;
    }
    m_status = status;
    m_statusText = text;
    if (has)
        repaintRows(row, row);
}

void SoundListModel::setContext(SoundRowContext context)
{
    if (context.focusedRow >= soundCount())
        context.focusedRow = -1;
    // Id 0 stands for "no track" here, so starting or stopping the player also counts as a change
    // of track.
    const auto idOf = [](const SoundRowContext &c) { return c.playerTrack ? c.playerTrack->id : 0; };
    // A new track starts from its beginning; the last one's position must not paint on it.
    if (idOf(context) != idOf(m_context))
        m_playhead = std::chrono::milliseconds(0);
    m_context = std::move(context);
    // The player's track may be another one now, so the remembered row is dropped. All sound rows
    // are repainted, as a new context can alter any of them; an empty list has no valid range to
    // announce.
    m_playerRow = -2;
    if (soundCount() > 0)
        repaintRows(0, soundCount() - 1);
}

void SoundListModel::setFocusedRow(int row)
{
    // The status row cannot hold the focus: its index equals soundCount() and becomes -1, which
    // means no focus.
    if (row >= soundCount())
        row = -1;
    const int old = m_context.focusedRow;
    if (old == row)
        return;
    m_context.focusedRow = row;
    // Only the row that loses the focus and the one that gains it are repainted.
    if (old >= 0)
        repaintRows(old, old);
    if (row >= 0)
        repaintRows(row, row);
}

void SoundListModel::repaintRows(int first, int last)
{
    // No roles are named, which tells views that any of them may have changed.
    Q_EMIT dataChanged(index(first), index(last));
}

// Collects what the rows need into one value. The ids go into sets, so that painting a row does
// not mean walking the lists. A null player leaves the player's track unset.
SoundRowContext rowContextFrom(const ManagerState &state, const SoundtrackBloc *soundtrack,
                               SelectedScene scene, int focusedRow)
{
    SoundRowContext ctx;
    ctx.scene = scene;
    ctx.focusedRow = focusedRow;
    ctx.favorites = state.favorites;
    ctx.favoriteIds.reserve(state.favorites.size());
    for (const SoundEntity &sound : state.favorites)
        ctx.favoriteIds.insert(sound.id);
    if (state.activity)
        for (const SoundEntity &sound : state.activity->listen)
            ctx.listenedIds.insert(sound.id);
    // The ticks come from the download selection whatever scene is asked for.
    ctx.tickedIds = QSet<int>(state.downloadSelection.begin(), state.downloadSelection.end());
    if (soundtrack) {
        const SoundtrackState &track = soundtrack->state();
        // A track still loading counts as the player's too, so its row is marked before playback
        // is ready.
        if (const auto *loaded = std::get_if<SoundtrackStateLoaded>(&track))
            ctx.playerTrack = loaded->sound;
        else if (const auto *loading = std::get_if<SoundtrackStateLoading>(&track))
            ctx.playerTrack = loading->sound;
    }
    return ctx;
}
