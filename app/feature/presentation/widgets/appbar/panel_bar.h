#pragma once

#include <QCoroTask>
#include <QWidget>

class AccountCubit;
class BusyRing;
class ManagerCubit;
class QPushButton;
class QToolButton;

// The bar under the app bar: the section tab, the licence download for the ticked downloads
// (with its busy ring while the bundle is made) and the account button.
class PanelBar : public QWidget
{
    Q_OBJECT
public:
    PanelBar(ManagerCubit *manager, AccountCubit *account, QWidget *parent = nullptr);

    QPushButton *sectionTab() const { return m_tab; }
    // Present only while tracks are ticked.
    QPushButton *downloadLicenseButton() const { return m_download; }
    BusyRing *busyRing() const { return m_busyRing; }
    QToolButton *accountButton() const { return m_account; }
    bool isBusy() const { return m_busy; }

    // The licence bundle of the ticked tracks, then its result notice for a second; the
    // ticks are cleared whatever happened.
    QCoro::Task<void> downloadMultipleLicence();

    static constexpr int kNoticeMs = 1000;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void setBusy(bool busy);
    void onAccountClicked();

    ManagerCubit *m_manager;
    AccountCubit *m_accountCubit;
    QPushButton *m_tab = nullptr;
    QPushButton *m_download = nullptr;
    BusyRing *m_busyRing = nullptr;
    QToolButton *m_account = nullptr;
    bool m_busy = false;
};
