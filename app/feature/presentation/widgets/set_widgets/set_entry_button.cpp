/*
 * Draws a fixed-size set button by hand and takes track drops. The drag handlers keep one hover
 * flag and ask for a repaint, and paintEvent turns that flag, or keyboard focus, into an outline.
 * A drop is decoded here but not stored: the signal hands the track to whoever listens. The
 * selection is fixed at construction, so a changed selection needs a new button.
 */
#include "feature/presentation/widgets/set_widgets/set_entry_button.h"

#include "common/app_theme.h"
#include "feature/presentation/widgets/collection/panel_style.h"
#include "feature/presentation/widgets/sound_list/track_drag.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

namespace {
constexpr int kEntryIconSize = 16;
constexpr int kEntryPadding = 6;
constexpr int kEntryFadeWidth = 24;
} // namespace

SetEntryButton::SetEntryButton(SetEntity set, bool selected, QWidget *parent)
    : QPushButton(parent)
    , m_set(std::move(set))
    , m_selected(selected)
{
    setFixedSize(kWidth, kHeight);
    setFlat(true);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setText(labelFor(m_set));
    setAccessibleName(labelFor(m_set));
    setToolTip(labelFor(m_set));
    setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
}

QString SetEntryButton::labelFor(const SetEntity &set)
{
    // A set named "Rain" with 12 stored tracks reads "Rain (12)".
    return set.name + QStringLiteral(" (") + QString::number(set.stores.size())
           + QLatin1Char(')');
}

void SetEntryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_dropHover || hasFocus()) {
        p.setPen(QPen(QColor::fromRgba(AppTheme::kPrimary), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the one-pixel line on the pixels, so it stays sharp and
        // inside the widget: at 150 by 34 it runs from 0.5 to 149.5 across.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    // With the height of 34 the icon starts at y = (34 - 16) / 2 = 9 and covers x 6 to 21, as
    // QRect::right() is the last pixel inside.
    const QRect iconRect(kEntryPadding, (height() - kEntryIconSize) / 2, kEntryIconSize, kEntryIconSize);
    icon().paint(&p, iconRect);

    // The label runs on one line and fades out instead of ending in an ellipsis.
    const QRect textRect(iconRect.right() + kEntryPadding, 0, width() - iconRect.right() - 2 * kEntryPadding,
                         height());
    const QColor color = PanelStyle::labelColor(m_selected);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // The text area starts at x = 21 + 6 = 27 and is 150 - 21 - 12 = 117 wide, so it ends at 143.
    // A wider label fades from 119 to 143; a shorter one keeps a solid colour.
    if (textWidth > textRect.width()) {
        QLinearGradient fade(textRect.right() - kEntryFadeWidth, 0, textRect.right(), 0);
        fade.setColorAt(0, color);
        fade.setColorAt(1, Qt::transparent);
        p.setPen(QPen(QBrush(fade), 1));
    } else {
        p.setPen(color);
    }
    p.setClipRect(textRect);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void SetEntryButton::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted on entry, so other data is turned away
    // here and causes no outline.
    if (TrackDrag::carriesTrack(event->mimeData())) {
        m_dropHover = true;
        update();
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void SetEntryButton::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropHover = false;
    update();
    QPushButton::dragLeaveEvent(event);
}

void SetEntryButton::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so the outline has to be cleared here too.
    m_dropHover = false;
    update();
    const std::optional<SoundEntity> sound = TrackDrag::fromMimeData(event->mimeData());
    // The check on entry does not decode the track, so the data can still prove unreadable now.
    if (!sound) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT trackDropped(*sound);
}
