/*
 * Turns one use case call into a sequence of published states, as a coroutine that suspends twice:
 * for the answer, then for the feedback time. The cubit may be destroyed during either wait, so
 * members are touched again only after checking `self`.
 */
#include "feature/presentation/bloc/pass_change/pass_change_cubit.h"

#include "core/error/failure.h"
#include "core/platform/logger.h"
#include "feature/domain/usecases/account/change_password.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

PassChangeCubit::PassChangeCubit(std::shared_ptr<ChangePassword> changePassword, QObject *parent)
    : QObject(parent)
    , m_changePassword(std::move(changePassword)) {}

PassChangeCubit::~PassChangeCubit() = default;

QCoro::Task<void> PassChangeCubit::passwordChange(QString oldPassword, QString newPassword) {
    const quint64 generation = ++m_generation;
    emitState(PassChangeLoading{});
    QPointer<PassChangeCubit> self(this);
    // This copy keeps the use case alive through the wait even if the cubit dies.
    std::shared_ptr<ChangePassword> changePassword = m_changePassword;
    ChangePasswordParams params{std::move(oldPassword), std::move(newPassword)};
    const VoidOutcome outcome = co_await changePassword->call(std::move(params));
    if (!self)
        co_return;
    if (outcome.isFailure()) {
        emitState(PassChangeError{});
        logger().log(QStringLiteral("Password change failed: ") +
                     failureText(outcome.failure(), FailureTable::Standard,
                                 FailureTextOptions{true, false}));
    } else {
        emitState(PassChangeSuccess{});
    }
    // Precise: a coarse timer may end the feedback noticeably early.
    QTimer feedback;
    feedback.setTimerType(Qt::PreciseTimer);
    feedback.setSingleShot(true);
    feedback.start(kFeedbackMs);
    co_await feedback;
    // If call 2 starts during call 1's feedback, m_generation is 2 and call 1 stops here, leaving
    // call 2's state showing.
    if (!self || generation != m_generation)
        co_return;
    emitState(PassChangeInitial{});
}

void PassChangeCubit::emitState(PassChangeState state) {
    // Stored before the signal, so a slot reading state() sees the new value.
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}
