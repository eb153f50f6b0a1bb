#include "feature/presentation/widgets/notifications/pending_notifications_banner.h"

#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "feature/data/datasourses/notification_remote_data_source.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/widgets/notifications/notification_banner.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QString signedInUser(AccountCubit *account) {
    if (!account)
        return {};
    if (const auto *state = std::get_if<AccountLoginedState>(&account->state()))
        return state->account.user;
    return {};
}

// The notification is gone from the banner already; a failed acknowledgement is only logged.
QCoro::Task<void> dismissQuietly(std::shared_ptr<NotificationRemoteDataSource> source, int id) {
    try {
        auto dismissing = source->dismiss(id);
        co_await std::move(dismissing);
    } catch (...) {
        logger().log(QStringLiteral("Notification %1 not dismissed: ").arg(id) +
                     describeError(std::current_exception()));
    }
}
} // namespace

PendingNotificationsBanner::PendingNotificationsBanner(
    AccountCubit *account, std::shared_ptr<NotificationRemoteDataSource> source, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source)) {
    setObjectName(QStringLiteral("PendingNotificationsBanner"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (account) {
        connect(account, &AccountCubit::stateChanged, this,
                [this, account] { setSignedInUser(signedInUser(account)); });
    }
    setSignedInUser(signedInUser(account));
}

void PendingNotificationsBanner::setSignedInUser(const QString &user) {
    m_user = user;
    // Signed out, the messages wait unseen for their user: a session that ran out and a login
    // of the same user bring them back. Another user never sees them; the first user's are
    // asked for again when that user is back, so none is lost.
    if (!m_user.isEmpty() && m_user != m_owner) {
        m_pending.clear();
        m_loadedFor.removeAll(m_owner);
        m_owner = m_user;
    }
    if (!m_user.isEmpty() && m_source && !m_loadedFor.contains(m_user)) {
        m_loadedFor.append(m_user);
        QTimer::singleShot(0, this, [this, user = m_user] { fireAndForget(load(user)); });
    }
    present();
}

void PendingNotificationsBanner::present() {
    // A keyboard user acknowledging one message lands on the next one's acknowledge button.
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = m_banner && focused && m_banner->isAncestorOf(focused);
    if (m_banner) {
        m_banner->hide();
        // Its acknowledge button may be the one whose click led here.
        m_banner->deleteLater();
        m_banner = nullptr;
    }
    if (!m_user.isEmpty() && !m_pending.isEmpty()) {
        const NotificationModel &first = m_pending.constFirst();
        m_banner = new NotificationBanner(
            first.title, first.body, [this] { dismissCurrent(); }, int(m_pending.size()) - 1, this);
        layout()->addWidget(m_banner);
    }
    setVisible(m_banner != nullptr);
    if (hadFocus && m_banner)
        m_banner->okButton()->setFocus(Qt::OtherFocusReason);
    Q_EMIT shownChanged();
}

QCoro::Task<void> PendingNotificationsBanner::load(QString user) {
    QPointer<PendingNotificationsBanner> self(this);
    auto fetching = m_source->fetchPending();
    QList<NotificationModel> fetched = co_await std::move(fetching);
    if (!self || m_owner != user)
        co_return;
    m_pending += fetched;
    present();
}

void PendingNotificationsBanner::dismissCurrent() {
    if (m_pending.isEmpty())
        return;
    const int id = m_pending.takeFirst().id;
    present();
    if (m_source)
        fireAndForget(dismissQuietly(m_source, id));
}
