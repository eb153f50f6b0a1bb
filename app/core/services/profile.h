#pragma once

#include <QObject>
#include <QString>

struct ProfileEntity;

// The signed-in user's profile fields for every screen of this process. The profile fields of
// the profile page rebuild whenever dialogTrigger changes (after a confirmed phone).
class Profile : public QObject {
    Q_OBJECT
    Q_PROPERTY(int dialogTrigger READ dialogTrigger NOTIFY dialogTriggerChanged)
public:
    static Profile &instance();
    // Tests start from an empty profile.
    static void resetForTests();

    const QString &firstName() const { return m_firstName; }
    const QString &lastName() const { return m_lastName; }
    const QString &email() const { return m_email; }
    const QString &phone() const { return m_phone; }
    int dialogTrigger() const { return m_dialogTrigger; }

    void put(const ProfileEntity &profile);

    // Tells the profile fields to show the current values again.
    void raiseDialogTrigger();

Q_SIGNALS:
    void dialogTriggerChanged(int value);

private:
    Profile() = default;

    QString m_firstName;
    QString m_lastName;
    QString m_email;
    QString m_phone;
    int m_dialogTrigger = 0;
};
