#pragma once

#include "feature/presentation/widgets/shower_waveform/widget_select_waveform.h"

#include <QCoroTask>
#include <QPointer>
#include <QToolButton>

class AudioCutter;
class ManagerCubit;
class SoundtrackBloc;

// The player bar's button that saves the whole playing track into the download folder and
// counts the download once per track in a run (the guard is consulted after the request).
class DownloadButton : public QToolButton {
    Q_OBJECT
public:
    DownloadButton(AudioCutter *cutter, int soundtrackId, SoundtrackBloc *soundtrack,
                   ManagerCubit *manager, StatisticsSender send, QWidget *parent = nullptr);

    bool isActive() const;
    // The whole tap; completes when its dialog (if any) was opened. The path written, or empty.
    QCoro::Task<QString> download();

    static QString doneText();
    static QString busyText();

private:
    void refresh();

    QPointer<AudioCutter> m_cutter;
    int m_soundtrackId = 0;
    QPointer<SoundtrackBloc> m_soundtrack;
    QPointer<ManagerCubit> m_manager;
    StatisticsSender m_send;
};
