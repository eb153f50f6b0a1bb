#pragma once

#include <QWidget>

class AccountCubit;
class ManagerCubit;

// The login launcher of the main page: shows nothing itself, and opens the login dialog after
// the current frame whenever the account's dialog trigger is raised (or already raised when it
// appears) and no login dialog is open.
class ShowLogin : public QWidget
{
    Q_OBJECT
public:
    ShowLogin(AccountCubit *account, ManagerCubit *manager,
              QWidget *parent = nullptr);

private:
    void build();

    AccountCubit *m_account;
    ManagerCubit *m_manager;
    bool m_scheduled = false;
};
