/*
 * Keeps the one account of the process and signals changes of its session and dialog counter.
 */
#include "core/services/account.h"

#include "feature/domain/entities/account_entity.h"

Account &Account::instance()
{
    static Account account;
    return account;
}

void Account::resetForTests()
{
    // Fields are cleared directly, so no signal is emitted.
    Account &a = instance();
    a.m_user.clear();
    a.m_pass.clear();
    a.m_session.clear();
    a.m_remember = false;
    a.m_dialogTrigger = 0;
}

void Account::put(const AccountEntity &account)
{
    m_user = account.user;
    m_pass = account.pass;
    m_remember = account.remember;
    // Comes last, so a sessionChanged handler already reads the new user, password and remember
    // flag.
    setSession(account.session);
}

void Account::setSession(const QString &session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged(m_session);
}

void Account::raiseDialogTrigger()
{
    ++m_dialogTrigger;
    Q_EMIT dialogTriggerChanged(m_dialogTrigger);
}

void Account::resetDialogTrigger()
{
    if (m_dialogTrigger == 0)
        return;
    m_dialogTrigger = 0;
    Q_EMIT dialogTriggerChanged(m_dialogTrigger);
}
