#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

class ManagerCubit;
class QPushButton;

// The activity panel: opens the listened and the downloaded views, reloading what they show.
// The manager is owned by the root.
class ActivityWidget : public QWidget
{
    Q_OBJECT
public:
    ActivityWidget(ManagerCubit *manager, QWidget *parent = nullptr);

    QPushButton *listenedButton() const { return m_listened; }
    QPushButton *downloadedButton() const { return m_downloaded; }

private:
    void refresh();
    QCoro::Task<void> showListened();
    QCoro::Task<void> showDownloaded();

    ManagerCubit *m_manager;
    QPushButton *m_listened = nullptr;
    QPushButton *m_downloaded = nullptr;
};
