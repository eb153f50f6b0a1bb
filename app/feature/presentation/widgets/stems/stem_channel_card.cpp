/*
 * Implements the widgets of one stem row and the card that lays them out. State flows down through
 * StemChannelCard::update, which hands the waveform a new style and sets the label, toggle, solo
 * button and fader with the signals of those three controls blocked. User input flows up as
 * signals: the waveform reports fractions of its width, the card forwards solo and gain, and the
 * toggle is reached through its accessor. Dragging the label runs a coroutine that asks the
 * provider for a file and then starts a system drag.
 */
#include "feature/presentation/widgets/stems/stem_channel_card.h"

#include "common/app_theme.h"
#include "core/platform/async_task.h"
#include "core/platform/client_cache.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSlider>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {
// A fraction of the view's width: on a view 500 pixels wide it equals 2 pixels, which keeps a
// slightly shaky click from becoming a selection.
constexpr double kMinimumSelection = 0.004;
}

// ---- StemWaveformView ------------------------------------------------------------------

StemWaveformView::StemWaveformView(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    setMinimumHeight(40);
}

void StemWaveformView::setStyle(const StemWaveformStyle &style)
{
    // Compared before the assignment, which overwrites the old style. Updates that change nothing
    // visible therefore cost no repaint.
    const bool stale = stemWaveformNeedsRepaint(m_style, style);
    m_style = style;
    if (stale)
        QWidget::update();
}

double StemWaveformView::fractionAt(double x, double width)
{
    // Avoids a division by zero for a view that has no width yet.
    if (width <= 0)
        return 0;
    // Qt keeps sending moves to the pressed widget when the pointer leaves it, so x can be
    // outside: on a width of 400, -20 gives 0 and 450 gives 1.
    return std::clamp(x / width, 0.0, 1.0);
}

std::optional<StemSelection> StemWaveformView::dragSelection(double anchor, double current)
{
    if (std::abs(current - anchor) < kMinimumSelection)
        return std::nullopt;
    // Ordered so that a drag to the left works too: from 0.6 to 0.2 gives 0.2 to 0.6.
    return StemSelection{std::min(anchor, current), std::max(anchor, current)};
}

void StemWaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintStemWaveform(painter, size(), m_style);
}

void StemWaveformView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const double f = fractionAt(event->position().x(), width());
    // The anchor doubles as the sign that a drag is under way: mouseMoveEvent does nothing without
    // it, and the release clears it.
    m_anchor = f;
    Q_EMIT pressed(f);
}

void StemWaveformView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_anchor)
        return;
    const double f = fractionAt(event->position().x(), width());
    // Without selection each move seeks at once, with no minimum distance.
    if (!m_selectable) {
        Q_EMIT seekRequested(f);
        return;
    }
    // Measured from the press point, not from the previous move. Coming back close to the anchor
    // emits nothing, so the last reported selection is not withdrawn here.
    if (const auto selection = dragSelection(*m_anchor, f))
        Q_EMIT selectionDragged(*selection);
}

void StemWaveformView::mouseReleaseEvent(QMouseEvent *)
{
    m_anchor.reset();
}

// ---- StemToggle ------------------------------------------------------------------------

StemToggle::StemToggle(QColor colour, QWidget *parent)
    : QAbstractButton(parent)
    , m_colour(std::move(colour))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void StemToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by a pixel so the 1.5 pixel focus outline is not cut off at the widget's edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor trackColour = isChecked() ? m_colour : QColor(AppTheme::kOutline);
    if (isChecked())
        trackColour.setAlphaF(0.45f);
    p.setPen(hasFocus() ? QPen(QColor::fromRgba(AppTheme::kPrimary), 1.5) : Qt::NoPen);
    p.setBrush(trackColour);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 3 pixels of space inside the track. At the size hint of 44 by 24 the track is
    // 42 by 22 and the knob 16 wide, with its left edge at 4 when off and at 24 when on.
    const double d = track.height() - 6;
    const double x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? m_colour : QColor(AppTheme::kOnSurfaceMuted));
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
}

// ---- StemLabel -------------------------------------------------------------------------

StemLabel::StemLabel(const StemDefinition &definition, QWidget *parent)
    : QWidget(parent)
    , m_definition(definition)
{
    setFixedWidth(128);
    setCursor(Qt::OpenHandCursor);
    setToolTip(definition.label);
}

// Changes the colours alone; a label with the muted look can still be dragged.
void StemLabel::setEnabledLook(bool enabled)
{
    m_enabled = enabled;
    update();
}

void StemLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = m_enabled ? QColor::fromRgba(m_definition.colour) : QColor(AppTheme::kOnSurfaceMuted);
    // A square of 28 pixels, centred vertically. The text starts at 36, which leaves a gap of 8
    // beside it.
    const QRectF badge(0, (height() - 28) / 2.0, 28, 28);
    QColor tint = colour;
    tint.setAlphaF(0.2f);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(badge, 6, 6);
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = badge.center();
    switch (m_definition.icon) {
    case StemIcon::equaliser:
        // Three upright lines with a common foot: the middle one is 14 pixels long, the outer two
        // 9.
        for (int i = -1; i <= 1; ++i)
            p.drawLine(QPointF(c.x() + i * 6, c.y() + 7), QPointF(c.x() + i * 6, c.y() - 7 + std::abs(i) * 5));
        break;
    case StemIcon::waves:
        // The step of 2 gives two curves, 4 pixels above and 4 below the centre.
        for (int i = -1; i <= 1; i += 2) {
            QPainterPath path(QPointF(c.x() - 8, c.y() + i * 4));
            path.cubicTo(QPointF(c.x() - 3, c.y() + i * 4 - 5), QPointF(c.x() + 3, c.y() + i * 4 + 5), QPointF(c.x() + 8, c.y() + i * 4));
            p.drawPath(path);
        }
        break;
    case StemIcon::musicNote:
        p.drawLine(QPointF(c.x() + 3, c.y() + 5), QPointF(c.x() + 3, c.y() - 8));
        p.drawLine(QPointF(c.x() + 3, c.y() - 8), QPointF(c.x() + 8, c.y() - 5));
        // The brush still holds the pale badge tint, so the solid note head needs the full colour
        // set first.
        p.setBrush(colour);
        p.drawEllipse(QPointF(c.x(), c.y() + 5), 3.5, 3);
        break;
    case StemIcon::pianoKeys:
        // Filled with the badge tint, which is still the current brush.
        p.drawRect(QRectF(c.x() - 8, c.y() - 7, 16, 14));
        for (int i = -1; i <= 1; ++i)
            p.drawLine(QPointF(c.x() + i * 4, c.y() - 7), QPointF(c.x() + i * 4, c.y() + 2));
        break;
    case StemIcon::blurredDots:
        p.setBrush(colour);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(c.x() + i * 6, c.y() + (i == 0 ? -3 : 3)), 2.5, 2.5);
        break;
    }
    p.setPen(m_enabled ? QColor(AppTheme::kOnSurface) : QColor(AppTheme::kOnSurfaceMuted));
    p.drawText(QRectF(36, 0, width() - 36, height()), Qt::AlignVCenter | Qt::AlignLeft, m_definition.label);
}

void StemLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Remembered so that mouseMoveEvent can tell a drag from a click.
        m_pressAt = event->position().toPoint();
        // A drag for which the provider gave no item leaves the flag set, so it stays quiet for
        // the rest of that press; the next left press clears it here.
        m_dragging = false;
    }
}

void StemLabel::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_dragging || !m_provider)
        return;
    // The distance is the sum of both axes, so 4 pixels across and 5 down count as 9 against the
    // platform's threshold.
    if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Set before the coroutine starts, because the provider may take a while and further moves
    // would otherwise start more drags.
    m_dragging = true;
    fireAndForget(startDrag());
}

// The label can be destroyed at two points, while the provider is awaited and while the drag runs
// its own event loop. The QPointer is therefore checked after each of them before a member is
// touched.
QCoro::Task<void> StemLabel::startDrag()
{
    QPointer<StemLabel> self(this);
    const auto item = co_await m_provider();
    if (!self || !item)
        co_return;
    // The receiving program names the file after what it is given: a link under the suggested
    // name, not a symbolic one, which many programs show by the original's name.
    const QString offered = ClientCache::offerAs(item->file, item->suggestedName);
    // Clearing the flag lets a further move in the same press try again.
    if (offered.isEmpty()) {
        m_dragging = false;
        co_return;
    }
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(offered)});
    // Travels beside the file URL as a separate format, so a receiver that knows it can read this
    // data while others use the file.
    mime->setData(QStringLiteral("application/x-korvalune-local"), item->localData);
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data, and Qt disposes of the drag object itself, so
    // neither is deleted here.
    drag->setMimeData(mime);
    // Blocks until the drop or cancel. Offering just the copy action keeps a target from moving
    // the file away.
    drag->exec(Qt::CopyAction);
    if (self)
        self->m_dragging = false;
}

// ---- StemChannelCard -------------------------------------------------------------------

StemChannelCard::StemChannelCard(const StemEntity &stem, QWidget *parent)
    : QWidget(parent)
    , m_stem(stem)
    , m_label(new StemLabel(stem.definition, this))
    , m_waveform(new StemWaveformView(this))
    , m_toggle(new StemToggle(QColor::fromRgba(stem.definition.colour), this))
    , m_solo(new QToolButton(this))
    , m_fader(new QSlider(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("stemCard_") + stem.definition.name());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    layout->addWidget(m_label);
    layout->addWidget(m_waveform, 1);

    // Solo and fader, as on any mixer channel: a small "S" that lights in the stem's colour
    // and a fader from silence to full level.
    const QColor colour = QColor::fromRgba(stem.definition.colour);
    m_solo->setObjectName(QStringLiteral("solo"));
    m_solo->setCheckable(true);
    m_solo->setText(QStringLiteral("S"));
    m_solo->setFixedSize(28, 24);
    m_solo->setFocusPolicy(Qt::StrongFocus);
    m_solo->setToolTip(l10n(L10n::stemsSolo));
    // The visible text is the same bare letter on each card, so the accessible name adds the
    // stem's label.
    m_solo->setAccessibleName(stem.definition.label + QStringLiteral(": ") + l10n(L10n::stemsSolo));
    m_solo->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 6px; color: %2; background: transparent; font-weight: bold; }"
                                         "QToolButton:checked { background: %3; color: %4; border-color: %3; }"
                                         "QToolButton:focus { border: 2px solid %5; }")
                              .arg(QColor(AppTheme::kOutline).name(), QColor(AppTheme::kOnSurfaceMuted).name(), colour.name(),
                                   QColor(AppTheme::kPageBackground).name(), QColor(AppTheme::kOnSurface).name()));
    connect(m_solo, &QToolButton::toggled, this, &StemChannelCard::soloToggled);

    m_fader->setObjectName(QStringLiteral("fader"));
    m_fader->setRange(0, 100);
    // Set before valueChanged is connected below, so building the card emits no gainChanged.
    m_fader->setValue(100);
    m_fader->setSingleStep(5);
    m_fader->setPageStep(20);
    m_fader->setFixedWidth(88);
    m_fader->setFocusPolicy(Qt::StrongFocus);
    m_fader->setToolTip(l10n(L10n::stemsVolume));
    m_fader->setAccessibleName(stem.definition.label + QStringLiteral(": ") + l10n(L10n::stemsVolume));
    // Converts slider steps to a factor: 75 becomes 0.75. The update method does the reverse.
    connect(m_fader, &QSlider::valueChanged, this, [this](int value) { Q_EMIT gainChanged(value / 100.0); });

    layout->addWidget(m_solo);
    layout->addWidget(m_fader);
    layout->addWidget(m_toggle);
    m_toggle->setAccessibleName(stem.definition.label);
    // Fills the children from the stem with the default full gain, no solo and audible, so the
    // card is complete before its owner first updates it.
    update(stem, 0, std::nullopt);
}

// Hides QWidget::update, which is why repaints in this class are requested with the qualified
// name.
void StemChannelCard::update(const StemEntity &stem, double progress, const std::optional<StemSelection> &selection,
                             double gain, bool solo, bool audible)
{
    // Must be worked out before the two members below are overwritten.
    const bool changed = stem.enabled != m_stem.enabled || audible != m_audible;
    m_stem = stem;
    m_audible = audible;
    // Starts from the current style so that fields not set here, such as dimColour, keep their
    // values.
    StemWaveformStyle style = m_waveform->waveformStyle();
    style.peaks = stem.peaks;
    style.colour = QColor::fromRgba(stem.definition.colour);
    style.progress = progress;
    // Follows audible rather than stem.enabled: a stem silenced by another one's solo is drawn
    // muted while its toggle stays on.
    style.active = audible;
    style.selection = selection;
    style.gap = 2;
    m_waveform->setStyle(style);
    m_label->setEnabledLook(audible);
    // These setters would otherwise emit the same signals as a user's click or drag, and the new
    // state would come back to the owner as input. The blockers last until the method returns.
    const QSignalBlocker blocker(m_toggle);
    m_toggle->setChecked(stem.enabled);
    const QSignalBlocker soloBlocker(m_solo);
    m_solo->setChecked(solo);
    const QSignalBlocker faderBlocker(m_fader);
    // While the user holds the handle, incoming updates leave it alone, or it would jump back
    // under the pointer. Rounding matters because 0.29 * 100 is slightly below 29 in floating
    // point and truncation would give 28.
    if (!m_fader->isSliderDown())
        m_fader->setValue(qRound(gain * 100));
    // Concerns the card's own frame; the waveform and the label have already asked for their
    // repaints.
    if (changed)
        QWidget::update();
}

void StemChannelCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = m_stem.enabled ? QColor::fromRgba(m_stem.definition.colour) : QColor(AppTheme::kOutline);
    // Hovering strengthens the border of an enabled stem from 0.5 to 0.9 opacity; a disabled one
    // keeps the plain outline.
    if (m_stem.enabled)
        border.setAlphaF(m_hovered ? 0.9f : 0.5f);
    p.setPen(QPen(border, 1.5));
    p.setBrush(QColor(AppTheme::kSurface));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

void StemChannelCard::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    QWidget::update();
}

void StemChannelCard::leaveEvent(QEvent *)
{
    m_hovered = false;
    QWidget::update();
}
