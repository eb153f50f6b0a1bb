#include "feature/presentation/widgets/notifications/pending_notifications_banner.h"

#include "feature/presentation/widgets/snack_bar.h"

#include "core/error/exception.h"
#include "core/platform/async_task.h"
#include "core/platform/json_reader.h"
#include "core/platform/logger.h"
#include "feature/data/datasourses/notification_remote_data_source.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/widgets/notifications/notification_banner.h"

#include <QApplication>
#include <QJsonDocument>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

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
    // Confirmations show above it, not over the notice being read.
    setProperty(SnackBar::kKeepClearProperty, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (account) {
        connect(account, &AccountCubit::stateChanged, this,
                [this, account] { setSignedInUser(signedInUser(account)); });
        connect(account, &AccountCubit::eventMessage, this,
                &PendingNotificationsBanner::takeEventMessage);
        connect(account, &AccountCubit::eventStreamDropped, this, [this] { m_missed = true; });
        connect(account, &AccountCubit::eventStreamConnected, this, [this] {
            if (!m_missed)
                return;
            m_missed = false;
            requestLoad();
        });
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
        m_dismissed.clear();
        m_missed = false;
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
    QList<NotificationModel> fetched;
    try {
        auto fetching = m_source->fetchPending();
        fetched = co_await std::move(fetching);
    } catch (const NetworkException &unreachable) {
        // An outage, not a fault: the list is asked for again once the stream is back.
        logger().log(QStringLiteral("Pending notifications not loaded: ") +
                     unreachable.cause());
        if (self && m_owner == user)
            m_missed = true;
        co_return;
    }
    if (!self || m_owner != user)
        co_return;
    add(fetched);
}

void PendingNotificationsBanner::requestLoad() {
    if (m_user.isEmpty() || !m_source)
        return;
    fireAndForget(load(m_user));
}

void PendingNotificationsBanner::add(const QList<NotificationModel> &notifications) {
    bool added = false;
    for (const NotificationModel &notification : notifications) {
        if (m_dismissed.contains(notification.id))
            continue;
        const bool known = std::any_of(m_pending.cbegin(), m_pending.cend(),
                                       [&](const NotificationModel &shown) {
                                           return shown.id == notification.id;
                                       });
        if (known)
            continue;
        m_pending.append(notification);
        added = true;
    }
    if (added)
        present();
}

void PendingNotificationsBanner::takeEventMessage(const QString &data) {
    if (m_user.isEmpty())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8());
    if (document.isObject()) {
        try {
            add({NotificationModel::fromJson(document.object())});
            return;
        } catch (const JsonFormatError &error) {
            logger().log(QStringLiteral("Event message not read as a notification: ") +
                         error.toString());
        }
    }
    // Whatever the message was, the pending list says what there is to show.
    requestLoad();
}

void PendingNotificationsBanner::dismissCurrent() {
    if (m_pending.isEmpty())
        return;
    const int id = m_pending.takeFirst().id;
    m_dismissed.insert(id);
    present();
    if (m_source)
        fireAndForget(dismissQuietly(m_source, id));
}
