/*
 * Paints the rows of SoundListModel and answers their tooltips. paint() reads the track and the
 * shared row context from the model, lays out the columns for the scene and draws cell by cell;
 * helpEvent() works out the same columns and title parts to find what lies under the pointer.
 * titleParts() is the one place that divides the title cell, so drawing, tooltips and
 * miniWaveformRect() agree. Icons, waveform pictures and laid-out texts are cached, which keeps
 * the cost of a repainted row low.
 */
#include "feature/presentation/widgets/sound_list/sound_row_delegate.h"

#include "feature/presentation/widgets/sound_list/mini_waveform.h"
#include "feature/presentation/widgets/sound_list/row_icons.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "l10n/app_localizations.h"

#include <QAbstractItemView>
#include <QHash>
#include <QHelpEvent>
#include <QPixmap>
#include <QLinearGradient>
#include <QPainter>
#include <QToolTip>

using namespace SoundListGeometry;

namespace {

constexpr int kIconSize = 14;
constexpr int kPadding = 6;
constexpr int kFadeWidth = 24;
constexpr int kBadgeWidth = 26;
constexpr int kFocusFrameWidth = 2;

// What an icon's drawing depends on.
struct IconKey
{
    RowIcons::Kind kind;
    QRgb color;
    int checked; // -1: not a check box
    QSize size;
    // Part of the key because a pixmap made for one screen density would be scaled on another.
    qreal ratio;

    friend bool operator==(const IconKey &, const IconKey &) = default;
    // Covers the same fields as the defaulted comparison, since QHash needs equal keys to have
    // equal hashes.
    friend size_t qHash(const IconKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, int(key.kind), key.color, key.checked, key.size.width(),
                          key.size.height(), key.ratio);
    }
};

// Rows repeat a handful of icons thousands of times: each is drawn once per colour and state
// and then copied, which is much cheaper than antialiased paths in every row.
void drawIcon(QPainter &p, const QRect &box, RowIcons::Kind kind, const QColor &color,
              std::optional<bool> checked = std::nullopt)
{
    static QHash<IconKey, QPixmap> cache;
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const IconKey key{kind, color.rgba(), checked ? int(*checked) : -1, box.size(), ratio};
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
        // Sized in device pixels: a 14 by 14 box at ratio 2 becomes a 28 by 28 pixmap. With the
        // ratio set on it, the drawing below still works in the box's own units.
        QPixmap pixmap(box.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter ip(&pixmap);
        const QRectF local(0, 0, box.width(), box.height());
        // A check state decides alone: `kind` is then not looked at, which is why callers can pass
        // any kind for a check box.
        if (checked)
            RowIcons::checkBox(ip, local, color, *checked);
        else
            switch (kind) {
            case RowIcons::Kind::starOutline:
                RowIcons::star(ip, local, color, false);
                break;
            case RowIcons::Kind::starFilled:
                RowIcons::star(ip, local, color, true);
                break;
            case RowIcons::Kind::bin:
                RowIcons::bin(ip, local, color);
                break;
            case RowIcons::Kind::wave:
                RowIcons::wave(ip, local, color);
                break;
            case RowIcons::Kind::document:
                RowIcons::document(ip, local, color);
                break;
            case RowIcons::Kind::link:
                RowIcons::link(ip, local, color);
                break;
            }
        // Painting ends before the pixmap is copied into the cache, as a pixmap should not be
        // shared while a painter is active on it.
        ip.end();
        it = cache.insert(key, pixmap);
    }
    p.drawPixmap(box.topLeft(), *it);
}

// QRect::center() rounds down, and the extra 1 makes up for it vertically. In a cell 30 high
// starting at 0 the centre is 14, so the icon covers 8 to 21 with 8 pixels free above and below.
QRect iconBox(const QRect &cell)
{
    return QRect(cell.center().x() - kIconSize / 2, cell.center().y() - kIconSize / 2 + 1,
                 kIconSize, kIconSize);
}

// The row colour as it ends up on screen: a translucent one laid over the list's own colour.
QColor opaque(const QColor &color)
{
    if (color.alpha() == 255)
        return color;
    // Each channel is mixed by the alpha: at alpha 0.25, a channel of 1.0 over a base of 0.2 gives
    // 0.25 + 0.15 = 0.4. Faded text needs this solid result, because it paints the colour over the
    // end of the letters.
    const qreal a = color.alphaF();
    const QColor &base = kRowColor;
    return QColor::fromRgbF(color.redF() * a + base.redF() * (1 - a),
                            color.greenF() * a + base.greenF() * (1 - a),
                            color.blueF() * a + base.blueF() * (1 - a));
}

QRect cellRect(const QRect &row, const ColumnSpan &span)
{
    return QRect(row.left() + span.x, row.top(), span.width, row.height());
}

// A cell of 12 pixels or less leaves no width, and drawText() then draws nothing.
QRect textRect(const QRect &cell)
{
    return cell.adjusted(kPadding, 0, -kPadding, 0);
}

} // namespace

SoundRowDelegate::SoundRowDelegate(SoundListModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

// Takes the parts off the cell from the outside in, and the title gets what is left. Without a
// waveform, a cell from 0 to 299 leaves 6 to 293 after padding; the stems icon has 6 to 19, the
// badge 268 to 293, and the text 26 to 261. Parts the track does not have stay null rects, which
// callers test for.
SoundRowDelegate::TitleParts SoundRowDelegate::titleParts(const QRect &cell, bool stems, bool ai)
{
    TitleParts parts;
    QRect rest = textRect(cell);
    // The waveform's room is kept in every row, drawn or not, so titles end in one line.
    parts.waveform = MiniWaveform::area(rest);
    if (!parts.waveform.isNull())
        rest.setRight(parts.waveform.left() - 2 * kPadding - 1);
    // The icon's place is kept in every row, so titles line up whether or not a track has
    // stems.
    const QRect wave(rest.left(), cell.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize);
    if (stems)
        parts.wave = wave;
    rest.setLeft(wave.right() + 1 + kPadding);
    if (ai) {
        parts.badge = QRect(rest.right() - kBadgeWidth + 1, cell.center().y() - 8, kBadgeWidth,
                            16);
        rest.setRight(parts.badge.left() - kPadding - 1);
    }
    parts.text = rest;
    return parts;
}

// Takes off the bottom pixel line as paint() does, so the result is the area really painted. The
// stems and AI flags can be false because the waveform's place is cut off before either is looked
// at. Without a title column the result is null.
QRect SoundRowDelegate::miniWaveformRect(const QRect &row, SelectedScene scene)
{
    const QRect painted = row.adjusted(0, 0, 0, -1);
    const ColumnSpan title = span(columns(painted.width(), scene), Column::title);
    if (title.width <= 0)
        return {};
    return titleParts(cellRect(painted, title), false, false).waveform;
}

QColor SoundRowDelegate::miniWaveformColor()
{
    return QColor(0x7E, 0x83, 0x8E);
}

// An ordinary row copies one ready picture. The player's row is put together from two, the played
// part in the accent colour and the rest in a lighter grey, with a white line at the playhead, so
// a moving playhead needs no new picture.
void SoundRowDelegate::drawMiniWaveform(QPainter &p, const QRect &rect, const SoundEntity &sound,
                                        bool isPlayerTrack) const
{
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The waveform's length is in the key, so a waveform of another length under the same ids gets
    // a picture of its own. Size and ratio are there because the picture is made for exact device
    // pixels.
    const MiniKey key{sound.id, sound.track.id, sound.track.waveform.size(), rect.size(), ratio};
    auto it = m_minis.find(key);
    if (it == m_minis.end()) {
        // Bounded: only the rows in sight need theirs, and scrolling far brings new ones.
        if (m_minis.size() >= kMiniPictureLimit)
            m_minis.clear();
        MiniPictures pictures;
        pictures.levels =
            MiniWaveform::barLevels(sound.track.waveform, MiniWaveform::barCount(rect.width()));
        pictures.rest =
            MiniWaveform::picture(pictures.levels, rect.size(), miniWaveformColor(), ratio);
        it = m_minis.insert(key, pictures);
    }
    // A reference into the cache, so that the two pictures added below are kept for the next
    // frame.
    MiniPictures &pictures = *it;
    // A null picture stays cached as well, so a waveform that yields none is not tried again at
    // each repaint.
    if (pictures.rest.isNull())
        return;
    if (!isPlayerTrack) {
        p.drawImage(rect.topLeft(), pictures.rest);
        return;
    }
    // Made only once the track is in the player; the other rows never pay for these two.
    if (pictures.played.isNull()) {
        pictures.active = MiniWaveform::picture(pictures.levels, rect.size(),
                                                QColor(0xC8, 0xCC, 0xD6), ratio);
        pictures.played = MiniWaveform::picture(pictures.levels, rect.size(), kAccent, ratio);
    }
    // An unknown played width counts as 0: everything is drawn as unplayed, with the line at the
    // left edge.
    const int played =
        MiniWaveform::playedWidth(m_model->playhead(), sound.duration, rect.width()).value_or(0);
    // The target is in logical units and the source in image pixels. With 30 played at ratio 2,
    // the source is the first 60 pixel columns, and the unplayed part starts at column 60. Both
    // use the same truncated product, so at a fractional ratio no column is skipped or taken
    // twice.
    if (played > 0)
        p.drawImage(QRect(rect.left(), rect.top(), played, rect.height()), pictures.played,
                    QRect(0, 0, int(played * ratio), pictures.played.height()));
    if (played < rect.width())
        p.drawImage(QRect(rect.left() + played, rect.top(), rect.width() - played, rect.height()),
                    pictures.active,
                    QRect(int(played * ratio), 0, pictures.active.width() - int(played * ratio),
                          pictures.active.height()));
    // Held inside the area at the end of the track: with 100 of 100 played the line stands at 99.
    // It reaches 2 pixels above and below the bars.
    p.fillRect(QRect(rect.left() + std::min(played, rect.width() - 1), rect.top() - 2, 1,
                     rect.height() + 4),
               Qt::white);
}

// The cache is keyed by text alone and so holds layouts for one font; another font empties it. The
// returned reference points into the cache and is good only until the next call, which may insert
// or clear.
const QStaticText &SoundRowDelegate::laidOut(const QString &text, const QFont &font) const
{
    if (font != m_textFont) {
        m_texts.clear();
        m_textFont = font;
    }
    auto it = m_texts.constFind(text);
    if (it == m_texts.constEnd()) {
        // Bounded: a long session scrolls through many thousands of different titles.
        if (m_texts.size() >= kLaidOutTextLimit)
            m_texts.clear();
        QString line = text;
        // A line break would make the layout two lines high. The key remains the unchanged text,
        // so the next lookup finds it.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QStaticText laid(line);
        // Without this, a title that looks like markup would be formatted instead of shown as
        // written.
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        it = m_texts.insert(text, laid);
    }
    return *it;
}

// One line of text, vertically centred, laid out once and reused by every later frame.
bool SoundRowDelegate::drawText(QPainter &p, const QRect &rect, const QString &text,
                                const QColor &color) const
{
    // Nothing to draw counts as fitting, so drawFadedText() adds no fade to an empty or too narrow
    // cell.
    if (rect.width() <= 0 || text.isEmpty())
        return true;
    const QStaticText &laid = laidOut(text, p.font());
    p.setPen(color);
    const QSizeF size = laid.size();
    const QPointF at(rect.left(), rect.top() + (rect.height() - size.height()) / 2);
    if (size.width() <= rect.width()) {
        p.drawStaticText(at, laid);
        return true;
    }
    // Clipping is used only for text that is too wide, and it narrows the painter's present clip
    // rather than replacing it.
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    p.drawStaticText(at, laid);
    p.restore();
    // Tells drawFadedText() that the end was cut off.
    return false;
}

// As drawText; when the text does not fit, its end fades out into `behind` (the opaque colour
// under the text) instead of being cut by dots. A gradient laid over plain text costs far less
// than text drawn with a gradient pen.
void SoundRowDelegate::drawFadedText(QPainter &p, const QRect &rect, const QString &text,
                                     const QColor &color, const QColor &behind) const
{
    if (drawText(p, rect, text, color))
        return;
    // QRect::right() is the last pixel inside, hence the 1: a text area ending at 261 fades from
    // 238 to 261.
    const QRect fadeRect(rect.right() - kFadeWidth + 1, rect.top(), kFadeWidth, rect.height());
    QLinearGradient fade(fadeRect.left(), 0, fadeRect.right() + 1, 0);
    // Starts as the row's own colour at zero alpha and ends solid, so only the letters seem to
    // fade and the row's colour stays even.
    QColor clear = behind;
    clear.setAlpha(0);
    fade.setColorAt(0, clear);
    fade.setColorAt(1, behind);
    p.fillRect(fadeRect, fade);
}

// The height is the same for track rows and the status row, whatever they contain.
QSize SoundRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kRowHeight);
}

void SoundRowDelegate::paintStatus(QPainter *painter, const QRect &rect, const QString &text) const
{
    painter->setPen(kGrey);
    painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Works from the bottom up: row colour, focus bar, cells, then the focus frame. The outer save and
// restore also cover the early return of the status row, so no pen or font reaches the next row.
void SoundRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    // The lowest pixel line is left out, which keeps a gap between neighbouring rows.
    const QRect row = option.rect.adjusted(0, 0, 0, -1);
    const SoundEntity *sound = m_model->soundAt(index.row());
    painter->save();
    if (!sound) {
        paintStatus(painter, row, m_model->statusText());
        painter->restore();
        return;
    }
    const SoundRowContext &ctx = m_model->context();
    const bool isPlayerTrack = ctx.playerTrack && *ctx.playerTrack == *sound;
    // Made solid once here, because the fading texts need the exact colour beneath them.
    const QColor behind = opaque(rowBackground(isPlayerTrack));
    painter->fillRect(row, behind);
    const bool focused = ctx.focusedRow == index.row();
    // The row the keys act on, marked while the list holds the keyboard focus.
    const bool keysOnRow = focused && option.widget && option.widget->hasFocus();
    if (keysOnRow)
        painter->fillRect(QRect(row.left(), row.top(), 3, row.height()), kAccent);
    const QColor text = rowTextColor(ctx.listenedIds.contains(sound->id), focused);
    // Set before the first text, since drawText() takes the painter's font to look up its layouts.
    painter->setFont(option.font);

    // The layout depends only on width and scene, so rows painted one after another share it until
    // either changes.
    if (row.width() != m_spansWidth || ctx.scene != m_spansScene) {
        m_spans = columns(row.width(), ctx.scene);
        m_spansWidth = row.width();
        m_spansScene = ctx.scene;
    }
    for (const ColumnSpan &span : std::as_const(m_spans)) {
        const QRect cell = cellRect(row, span);
        switch (span.column) {
        // The first column changes its meaning with the scene: a bin in an open set, a check box
        // among the downloads, otherwise the favourite star. The bin kind passed for the check box
        // has no effect.
        case Column::first:
            if (ctx.scene == SelectedScene::collectionScene)
                drawIcon(*painter, iconBox(cell), RowIcons::Kind::bin, text);
            else if (ctx.scene == SelectedScene::downloadsScene)
                drawIcon(*painter, iconBox(cell), RowIcons::Kind::bin, text,
                         ctx.tickedIds.contains(sound->id));
            else if (index.data(SoundListModel::FavoriteRole).toBool())
                drawIcon(*painter, iconBox(cell), RowIcons::Kind::starFilled, kAccent);
            else
                drawIcon(*painter, iconBox(cell), RowIcons::Kind::starOutline, text);
            break;
        case Column::setCheck:
            drawIcon(*painter, iconBox(cell), RowIcons::Kind::bin, text,
                     ctx.tickedIds.contains(sound->id));
            break;
        case Column::title: {
            const TitleParts parts =
                titleParts(cell, sound->library.stemsAllowed, sound->aiGenerated);
            if (!parts.wave.isNull())
                drawIcon(*painter, parts.wave, RowIcons::Kind::wave, text);
            drawFadedText(*painter, parts.text, sound->title, text, behind);
            // A track without waveform data leaves its place empty; the title does not grow into
            // it.
            if (!parts.waveform.isNull() && !sound->track.waveform.isEmpty())
                drawMiniWaveform(*painter, parts.waveform, *sound, isPlayerTrack);
            if (!parts.badge.isNull()) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(QPen(text, 1));
                painter->setBrush(Qt::NoBrush);
                // Moved in by half a pixel so that the 1-pixel outline falls on whole pixels
                // instead of blurring over two.
                painter->drawRoundedRect(QRectF(parts.badge).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
                QFont small = option.font;
                // Three quarters of the row font but at least 6 points: 10 gives 7.5, while 7
                // would give 5.25 and becomes 6. A font sized in pixels reports -1 and also ends
                // at 6. The badge is drawn directly and not through drawText(), whose cache would
                // be emptied by the second font.
                small.setPointSizeF(std::max(6.0, option.font.pointSizeF() * 0.75));
                painter->setFont(small);
                painter->drawText(parts.badge, Qt::AlignCenter, l10n(L10n::aiBadge));
                painter->restore();
            }
            break;
        }
        case Column::license:
            drawIcon(*painter, iconBox(cell), RowIcons::Kind::document, text);
            break;
        case Column::duration:
            // The result is ignored for the short values: one that does not fit is simply clipped,
            // without a fade.
            drawText(*painter, textRect(cell), durationText(sound->duration), text);
            break;
        case Column::tempo:
            drawText(*painter, textRect(cell), tempoText(sound->bpm), text);
            break;
        case Column::key:
            drawText(*painter, textRect(cell), sound->shortMusicalKey(), text);
            break;
        case Column::library:
            drawFadedText(*painter, textRect(cell), sound->library.title, text, behind);
            break;
        case Column::moods:
            drawFadedText(*painter, textRect(cell), sound->moods, text, behind);
            break;
        }
    }
    // Framed all round over the cells, so the row stands out from across the room and from
    // the playing track's tint.
    if (keysOnRow) {
        // bottom() and right() are the last pixels inside the row, so the lower and right edges
        // start at that pixel minus w plus 1. With a bottom of 28 and a width of 2, the lower edge
        // covers 27 and 28.
        const int w = kFocusFrameWidth;
        for (const QRect &edge : {QRect(row.left(), row.top(), row.width(), w),
                                  QRect(row.left(), row.bottom() - w + 1, row.width(), w),
                                  QRect(row.left(), row.top(), w, row.height()),
                                  QRect(row.right() - w + 1, row.top(), w, row.height())})
            painter->fillRect(edge, kAccent);
    }
    painter->restore();
}

bool SoundRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const SoundEntity *sound = m_model->soundAt(index.row());
    // The status row has no track, so its events go to the base class, as do help events other
    // than tooltips.
    if (!event || event->type() != QEvent::ToolTip || !sound)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const SelectedScene scene = m_model->context().scene;
    const QRect row = option.rect;
    const QList<ColumnSpan> spans = columns(row.width(), scene);
    const QPoint pos = event->pos();
    // Columns are counted from the row's left edge, so the pointer position is shifted to match.
    const auto column = columnAt(spans, pos.x() - row.left());
    QString tip;
    if (column == Column::first && scene == SelectedScene::collectionScene) {
        tip = l10n(L10n::removeFromSet);
    } else if (column == Column::title) {
        const TitleParts parts = titleParts(cellRect(row, span(spans, Column::title)),
                                            sound->library.stemsAllowed, sound->aiGenerated);
        // A null rect contains no point, so a track without stems or badge gets no tip for them.
        if (parts.wave.contains(pos))
            tip = l10n(L10n::stemsAvailable);
        else if (parts.badge.contains(pos))
            tip = l10n(L10n::aiGeneratedTip);
    }
    // Takes away a tip still showing from another spot and reports the event as not handled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}
