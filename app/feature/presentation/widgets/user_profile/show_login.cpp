/*
 * Turns the account's dialog trigger into a login dialog: build() checks the conditions, waits for
 * the next event loop turn, checks them again and opens LoginAlert in a detached coroutine.
 */
#include "feature/presentation/widgets/user_profile/show_login.h"

#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "core/services/account.h"
#include "feature/presentation/widgets/user_profile/login_alert.h"

#include <QPointer>
#include <QTimer>

namespace {
QCoro::Task<void> openLogin(QPointer<LoginAlert> alert)
{
    // QPointer turns null if the parent window deletes the dialog first, and then there is nothing
    // to show.
    if (!alert)
        co_return;
    co_await NavigationService::instance().showDialogWindow(alert.data());
}
} // namespace

ShowLogin::ShowLogin(AccountCubit *account, ManagerCubit *manager,
                     QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("ShowLogin"));
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
    connect(&Account::instance(), &Account::dialogTriggerChanged, this, [this] { build(); });
    build();
}

void ShowLogin::build()
{
    if (Account::instance().dialogTrigger() <= 0 || LoginAlert::isOpen() || m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the early return below, or one skipped launch would block all later ones.
        m_scheduled = false;
        if (LoginAlert::isOpen() || Account::instance().dialogTrigger() <= 0)
            return;
        auto *alert = new LoginAlert(m_account, m_manager, window());
        fireAndForget(openLogin(alert));
    });
}
