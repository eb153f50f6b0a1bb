/*
 * Paints the progress of the cutter's download over the waveform. The layer keeps no progress of
 * its own: the cutter's signals ask for a repaint, and paintEvent() reads the current figures at
 * that moment. It goes blank once the cutter is gone or reports a failure.
 */
#include "feature/presentation/widgets/shower_waveform/download_status_layer.h"

#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/player_texts.h"

#include <QPainter>
#include <cmath>

DownloadStatusLayer::DownloadStatusLayer(AudioCutter *cutter, QWidget *parent)
    : QWidget(parent)
    , m_cutter(cutter)
{
    setObjectName(QStringLiteral("DownloadStatusLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (cutter)
    {
        connect(cutter, &AudioCutter::downloadChanged, this, qOverload<>(&QWidget::update));
        connect(cutter, &AudioCutter::downloadFailedChanged, this, qOverload<>(&QWidget::update));
    }
}

QString DownloadStatusLayer::labelText() const
{
    if (!m_cutter)
        return {};
    return PlayerTexts::preparingLabel(m_cutter->downloadProgress(), m_cutter->downloadedBytes(),
                                       m_cutter->downloadEta());
}

void DownloadStatusLayer::paintEvent(QPaintEvent *)
{
    // A failed download shows the failure badge alone.
    if (!m_cutter || m_cutter->downloadFailed())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double p = m_cutter->downloadProgress();
    // An unknown or zero share draws no bar, yet the label still appears. With p at 0.25 and a
    // width of 800 the bar is 200 pixels wide; the clamp keeps a share above 1 inside the widget.
    if (std::isfinite(p) && p > 0) {
        const double w = std::clamp(p * width(), 0.0, double(width()));
        painter.fillRect(QRectF(0, 0, w, height()), QColor(255, 255, 255, 26));
    }
    const QString text = labelText();
    QFont font = painter.font();
    font.setPointSizeF(9);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text);
    // The pill is centred with 10 pixels of room on both sides of the text: a 100 pixel text in a
    // width of 800 gives a pill from 340 to 460.
    const QRectF pill((width() - textWidth) / 2.0 - 10, 8, textWidth + 20, metrics.height() + 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, text);
}
