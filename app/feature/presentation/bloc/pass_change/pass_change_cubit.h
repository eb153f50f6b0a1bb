#pragma once

#include "feature/presentation/bloc/pass_change/pass_change_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

class ChangePassword;

// Changes the signed-in user's password and shows the answer for a short while before it goes
// back to its initial state. Provided at the root.
class PassChangeCubit : public QObject {
    Q_OBJECT
public:
    explicit PassChangeCubit(std::shared_ptr<ChangePassword> changePassword,
                             QObject *parent = nullptr);
    ~PassChangeCubit() override;

    const PassChangeState &state() const { return m_state; }

    // Loading, then success or error, then (after kFeedbackMs) initial again.
    QCoro::Task<void> passwordChange(QString oldPassword, QString newPassword);

    static constexpr int kFeedbackMs = 2000;

Q_SIGNALS:
    // Emitted on every publication.
    void stateChanged(const PassChangeState &state);

private:
    void emitState(PassChangeState state);

    std::shared_ptr<ChangePassword> m_changePassword;
    PassChangeState m_state = PassChangeInitial{};
    // Only the newest change's answer goes back to the initial state.
    quint64 m_generation = 0;
};
