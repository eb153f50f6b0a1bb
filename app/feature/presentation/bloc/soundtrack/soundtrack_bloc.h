#pragma once

#include "feature/presentation/bloc/soundtrack/soundtrack_state.h"

#include <QCoroTask>
#include <QObject>
#include <memory>

class GetSoundtrack;

// Fetches the description (title, extension, peaks) of the audio file of the track the user
// picks; the player renders its states. Loads are not queued: each publishes Empty and
// Loading at once; only the answer of the last load started is published, so a slow earlier
// pick never replaces the newer one, whichever answer arrives first. One instance per
// process.
class SoundtrackBloc : public QObject {
    Q_OBJECT
public:
    explicit SoundtrackBloc(std::shared_ptr<GetSoundtrack> getSoundtrack,
                            QObject *parent = nullptr);
    ~SoundtrackBloc() override;

    const SoundtrackState &state() const { return m_state; }

    // Starts a load; the returned task completes when its answer was handled. With `startAt`
    // the loaded track plays from there whatever the auto-play switch says.
    QCoro::Task<void> add(SoundtrackEventExt event, StartAt startAt = std::nullopt);
    // Forgets the track (the user signed out): publishes Empty, and a load still on its way
    // is dropped when it answers.
    void clear();

Q_SIGNALS:
    // Emitted on every publication.
    void stateChanged(const SoundtrackState &state);

private:
    void emitState(SoundtrackState state);

    std::shared_ptr<GetSoundtrack> m_getSoundtrack;
    SoundtrackState m_state = SoundtrackStateEmpty{};
    quint64 m_lastStarted = 0;
};
