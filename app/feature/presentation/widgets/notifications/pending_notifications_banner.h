#pragma once

#include "feature/data/models/notification_model.h"
#include "feature/presentation/widgets/notifications/notification_banner.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>

class AccountCubit;
class NotificationRemoteDataSource;

// The pending notifications of the signed-in user, shown one at a time (oldest first) in a
// NotificationBanner until each is acknowledged. Lives in the main page's banner slot.
//
// The list is asked for once per user and run, after the first frame that shows the user
// signed in. Signing out hides the banner and forgets the list, so a different user signing in
// next never sees the previous user's messages (and gets a list of their own).
//
// While the user is signed in, each notification the event connection brings joins the list
// at once. Messages sent while no stream was open are not replayed by the service, so the list
// is asked for again when a stream comes back after a drop (or after a failed request); a
// notification already shown or acknowledged is never added twice.
class PendingNotificationsBanner : public QWidget {
    Q_OBJECT
public:
    // Follows `account`'s sign-in state (when given).
    PendingNotificationsBanner(AccountCubit *account,
                               std::shared_ptr<NotificationRemoteDataSource> source,
                               QWidget *parent = nullptr);

    // The user now signed in; empty when nobody is.
    void setSignedInUser(const QString &user);

    const QList<NotificationModel> &pending() const { return m_pending; }
    // The banner shown now, or none.
    NotificationBanner *banner() const { return m_banner; }

Q_SIGNALS:
    // After each change of what is shown.
    void shownChanged();

private:
    void present();
    QCoro::Task<void> load(QString user);
    void requestLoad();
    void add(const QList<NotificationModel> &notifications);
    void takeEventMessage(const QString &data);
    void dismissCurrent();

    std::shared_ptr<NotificationRemoteDataSource> m_source;
    QList<NotificationModel> m_pending;
    // The users whose list was asked for in this run.
    QStringList m_loadedFor;
    QString m_user;  // signed in now; empty while nobody is
    QString m_owner; // whose messages m_pending holds
    // Acknowledged in this run; the service may list one again before it learns of it.
    QSet<int> m_dismissed;
    // Something may have been sent that the banner did not receive: a stream dropped or a
    // request for the list failed. The next established stream asks for the list.
    bool m_missed = false;
    QPointer<NotificationBanner> m_banner;
};
