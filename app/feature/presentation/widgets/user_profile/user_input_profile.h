#pragma once

#include <QLineEdit>
#include <QStringList>
#include <QWidget>
#include <optional>

class AccountCubit;
class ManagerCubit;
class PassChangeCubit;
class ProfileCubit;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// One field of a profile section: its label as the hint, centred white text, an accent border
// while focused; password fields hide their text behind an eye toggle.
class UserProfileTextField : public QLineEdit {
    Q_OBJECT
public:
    UserProfileTextField(const QString &label, bool hidden, QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    QToolButton *eyeButton() const { return m_eye; }

private:
    QString m_label;
    QToolButton *m_eye = nullptr;
};

// A section card of the profile page: the personal information (saved through ProfileCubit) or
// the password change (through PassChangeCubit). The personal fields come from Profile; a phone
// not confirmed yet shows the verification button in its place.
class UserInputProfile : public QWidget {
    Q_OBJECT
public:
    enum class Kind { personal, password };

    struct Holders {
        AccountCubit *account = nullptr;
        ManagerCubit *manager = nullptr;
        ProfileCubit *profile = nullptr;
        PassChangeCubit *passChange = nullptr;
    };

    UserInputProfile(Kind kind, Holders holders, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    // The field of a label, or none (the phone while it waits for verification).
    UserProfileTextField *field(const QString &label) const;
    QList<UserProfileTextField *> fields() const { return m_fields; }
    QLabel *problemOf(const UserProfileTextField *field) const;
    QPushButton *verificationButton() const { return m_verify; }
    QPushButton *refreshButton() const { return m_refresh; }
    QLabel *errorLine() const { return m_error; }
    QLabel *feedback() const { return m_feedback; }

    // Checks every field and shows its problem; true when all pass.
    bool validate();
    void submit();

    static constexpr int kWidth = 568;

private:
    void buildEntries();
    void showProfileError();
    void showPassChange();

    Kind m_kind;
    Holders m_holders;
    QString m_title;
    QStringList m_labels;
    QVBoxLayout *m_entries = nullptr;
    QList<UserProfileTextField *> m_fields;
    QList<QLabel *> m_problems;
    QPushButton *m_verify = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_feedback = nullptr;
    QWidget *m_feedbackRing = nullptr;
    QPushButton *m_refresh = nullptr;
};
