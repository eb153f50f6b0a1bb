#pragma once

#include "feature/presentation/bloc/player/audio_cutter.h"

#include <QPointer>
#include <QWidget>

class AudioCutter;

// Covers the waveform while the edit copy is being fetched: a faint bar as wide as the share
// downloaded and a label with the percentage and the time left. Lets every click through.
class DownloadStatusLayer : public QWidget {
    Q_OBJECT
public:
    DownloadStatusLayer(AudioCutter *cutter, QWidget *parent = nullptr);

    QString labelText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<AudioCutter> m_cutter;
};
