#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"

#include "core/error/failure.h"
#include "core/platform/logger.h"
#include "feature/domain/usecases/soundtrack/get_soundtrack.h"

#include <QPointer>

SoundtrackBloc::SoundtrackBloc(std::shared_ptr<GetSoundtrack> getSoundtrack, QObject *parent)
    : QObject(parent)
    , m_getSoundtrack(std::move(getSoundtrack)) {}

SoundtrackBloc::~SoundtrackBloc() = default;

QCoro::Task<void> SoundtrackBloc::add(SoundtrackEventExt event, StartAt startAt) {
    const quint64 load = ++m_lastStarted;
    SoundEntity sound = std::move(event.sound);
    emitState(SoundtrackStateEmpty{});
    emitState(SoundtrackStateLoading{sound, startAt});

    QPointer<SoundtrackBloc> self(this);
    std::shared_ptr<GetSoundtrack> getSoundtrack = m_getSoundtrack;
    IdParams params{sound.track.id};
    const Outcome<SoundtrackEntity> outcome = co_await getSoundtrack->call(std::move(params));
    if (!self)
        co_return;
    // The player shows the last pick: an answer for an earlier one would put a track back
    // that the user has since replaced, even when the newer answer has not come yet.
    if (load != m_lastStarted)
        co_return;

    if (outcome.isFailure()) {
        const QString text = failureText(outcome.failure(), FailureTable::Soundtrack);
        logger().log(text);
        emitState(SoundtrackStateError{text});
        co_return;
    }
    emitState(SoundtrackStateLoaded{std::move(sound), outcome.value(), startAt});
}

void SoundtrackBloc::clear() {
    ++m_lastStarted;
    emitState(SoundtrackStateEmpty{});
}

void SoundtrackBloc::emitState(SoundtrackState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}
