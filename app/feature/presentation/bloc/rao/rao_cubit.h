#pragma once

#include "feature/presentation/bloc/rao/rao_state.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <memory>

class DownloadRaoGeneration;
class GetRaoGenerations;
class TriggerRaoGeneration;

// The holder of the RAO documents page: the list of report generations, one trigger and one
// download at a time, and the feedback the page shows once. Provided at the root; it outlives
// the page, which loads the list again on every opening.
class RaoCubit : public QObject {
    Q_OBJECT
public:
    RaoCubit(std::shared_ptr<GetRaoGenerations> getGenerations,
             std::shared_ptr<TriggerRaoGeneration> triggerGeneration,
             std::shared_ptr<DownloadRaoGeneration> downloadGeneration, QObject *parent = nullptr);
    ~RaoCubit() override;

    const RaoState &state() const { return m_state; }
    const RaoLoadedState *loaded() const { return std::get_if<RaoLoadedState>(&m_state); }

    QCoro::Task<void> loadGenerations();
    // Only in the loaded state and while no trigger runs; otherwise nothing happens.
    QCoro::Task<void> triggerGeneration(int quarter, int year);
    // Only in the loaded state and while no download runs; otherwise nothing happens.
    QCoro::Task<void> downloadGeneration(int id, std::optional<QString> directory,
                                         std::optional<QString> fileName);
    // Drops the message, the error and the download mark of the loaded state (the mark stays
    // while its download runs).
    void clearFeedback();
    // While on (the page is open) and a report of the loaded list is still pending, the list
    // is asked for again after a pause that doubles from kFirstPollMs up to kMaxPollMs; the
    // pauses end once no report is pending or polling is switched off.
    void setPolling(bool on);
    bool isPollScheduled() const;

    static constexpr int kFirstPollMs = 1000;
    static constexpr int kMaxPollMs = 30000;

    // Year, then quarter, then creation time, each newest first.
    static QList<RaoGenerationEntity> sortGenerations(QList<RaoGenerationEntity> generations);

Q_SIGNALS:
    // Emitted on every publication.
    void stateChanged(const RaoState &state);

private:
    void emitState(RaoState state);
    // The loaded state an operation that started from `started` ends on: the current one when
    // the page is still showing a list (so a trigger and a download running side by side keep
    // each other's marks and the newest list), else the one it started from.
    RaoLoadedState endingBase(const RaoLoadedState &started) const;
    void schedulePoll();
    QCoro::Task<void> poll();

    std::shared_ptr<GetRaoGenerations> m_getGenerations;
    std::shared_ptr<TriggerRaoGeneration> m_triggerGeneration;
    std::shared_ptr<DownloadRaoGeneration> m_downloadGeneration;
    RaoState m_state = RaoInitialState{};
    // Only the newest list request publishes its answer.
    quint64 m_loadGeneration = 0;
    // What runs now, whatever the state shows: a list loaded meanwhile, or feedback cleared,
    // must not free a second trigger or download.
    bool m_triggerRunning = false;
    std::optional<int> m_downloadRunning;
    bool m_polling = false;
    bool m_pollRunning = false;
    int m_pollDelayMs = kFirstPollMs;
    QTimer *m_poll;
};
