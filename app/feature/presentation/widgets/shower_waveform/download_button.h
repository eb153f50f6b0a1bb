#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QToolButton>

class ManagerCubit;
class PlayerCubit;

// The player bar's button that saves the whole track the holder has set up into the download
// folder and counts the download once per track in a run (the guard is consulted after the
// request). Active while the holder shows a loaded track.
class DownloadButton : public QToolButton {
    Q_OBJECT
public:
    DownloadButton(PlayerCubit *holder, ManagerCubit *manager, QWidget *parent = nullptr);

    bool isActive() const;
    // The whole tap; completes when its dialog (if any) was opened. The path written, or empty.
    QCoro::Task<QString> download();

    static QString doneText();
    static QString busyText();

private:
    void refresh();

    QPointer<PlayerCubit> m_holder;
    QPointer<ManagerCubit> m_manager;
    bool m_shownActive = false;
};
