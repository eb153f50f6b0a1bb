/*
 * Draws a three-quarter arc whose start angle is driven by an endless animation. The animation
 * stores the angle and requests a repaint, paintEvent reads it, and the show and hide events start
 * and stop the animation so a hidden ring costs no timer work.
 */
#include "feature/presentation/widgets/busy_ring.h"

#include <QPainter>
#include <QVariantAnimation>

BusyRing::BusyRing(int diameter, int stroke, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_stroke(stroke)
    , m_color(color)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0);
    // 360 looks the same as 0, so the turn repeats without a jump.
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toInt();
        update();
    });
}

void BusyRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so half the stroke falls outside it. A stroke of 4 gives an
    // inset of 2.5, which keeps the arc and its smoothed edge inside the widget.
    const qreal inset = m_stroke / 2.0 + 0.5;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPen pen(m_color, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise.
    painter.drawArc(ring, -m_angle * 16, 270 * 16);
}

void BusyRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spin->start();
}

void BusyRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}
