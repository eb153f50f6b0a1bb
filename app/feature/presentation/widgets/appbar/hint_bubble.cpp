/*
 * Shows a label over the window next to its anchor, fading in and out as its tooltip controller
 * changes. A controller signal leads to setShown(), which records the wanted state, places the
 * label when it is to appear, and starts the fade. Hiding happens only when a fade has run out and
 * the label is still unwanted.
 */
#include "feature/presentation/widgets/appbar/hint_bubble.h"

#include "common/app_theme.h"
#include "core/services/just_tooltip_controllers.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

HintBubble::HintBubble(QWidget *anchor, const QString &text, int maxWidth, bool centred,
                       int controller)
    : QLabel(text, anchor)
    , m_anchor(anchor)
    , m_centred(centred)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("hint%1").arg(controller));
    setWordWrap(true);
    setMaximumWidth(maxWidth);
    setMargin(10);
    setAccessibleName(text);
    // The bubble lies over other widgets, so clicks must pass through to them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3;"
                                 " border-radius: 6px; }")
                      .arg(QColor(AppTheme::kSurface).name(), QColor(AppTheme::kOnSurface).name(),
                           QColor(AppTheme::kOutline).name()));
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0.0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    // Stopping a fade early does not emit this signal, so a fade-out that was cut short by a new
    // show never hides the label.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_wanted)
            hide();
    });
    hide();
    // Once moved over the window it is no longer the anchor's child; it goes with the anchor.
    connect(anchor, &QObject::destroyed, this, &QObject::deleteLater);

    connect(&JustTooltipControllers::instance(), &JustTooltipControllers::shownChanged, this,
            [this](int index, bool shown) {
                if (index == m_controller)
                    setShown(shown);
            });
    // The signal tells only of later changes; a controller that is already on has to be asked.
    if (JustTooltipControllers::instance().isShown(controller))
        setShown(true);
}

void HintBubble::setShown(bool shown)
{
    m_wanted = shown;
    m_fade->stop();
    if (shown) {
        place();
        show();
        raise();
        m_fade->setDuration(kShowMs);
        // Starts from the present opacity so a reversal does not jump: a fade-out caught at 0.4
        // climbs from 0.4 back to 1.0.
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(1.0);
    } else {
        m_fade->setDuration(kHideMs);
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(0.0);
    }
    m_fade->start();
}

void HintBubble::place()
{
    if (!m_anchor)
        return;
    // As a child of the window the label is not clipped to the anchor. setParent() hides a widget,
    // which is why setShown() calls show() after place().
    QWidget *host = m_anchor->window();
    if (parentWidget() != host)
        setParent(host);
    const int width = std::min(maximumWidth(), sizeHint().width());
    resize(width, heightForWidth(width));
    const QPoint below = m_anchor->mapTo(host, QPoint(m_centred ? m_anchor->width() / 2 : 0,
                                                      m_anchor->height() + 4));
    int x = m_centred ? below.x() - width / 2 : below.x();
    // Keeps 4 px free at both sides: a 350 px hint in an 800 px window gets x from 4 to 446. The
    // inner max keeps the upper bound from falling below 4 in a narrow window, which std::clamp
    // does not allow.
    x = std::clamp(x, 4, std::max(4, host->width() - width - 4));
    // Anchors along the bottom of the window (the player) get their hint above them.
    int y = below.y();
    // With the anchor at y = 560 and 30 px high in a 600 px window, an 80 px hint would start at
    // 594 and overrun, so it moves up to 560 - 80 - 4 = 476.
    if (y + height() > host->height() - 4)
        y = std::max(4, m_anchor->mapTo(host, QPoint(0, 0)).y() - height() - 4);
    move(x, y);
}
