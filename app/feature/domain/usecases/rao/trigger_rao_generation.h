/*
 * Asks the repository to generate a report for a year and quarter and resolves to its
 * RaoGenerationEntity, or to a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/rao_repository.h"

#include <memory>

// Both numbers go to the repository as given: {2024, 3} becomes triggerGeneration(2024, 3), and
// fields left unset are sent as 0.
struct TriggerRaoGenerationParams {
    int selectedYear = 0;
    int selectedQuarter = 0;
    friend bool operator==(const TriggerRaoGenerationParams &,
                           const TriggerRaoGenerationParams &) = default;
};

// Starts (or refreshes) the report of one quarter.
class TriggerRaoGeneration
    : public UseCaseWithParams<RaoGenerationEntity, TriggerRaoGenerationParams> {
public:
    explicit TriggerRaoGeneration(std::shared_ptr<RaoRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<Outcome<RaoGenerationEntity>> call(TriggerRaoGenerationParams params) override {
        return m_repository->triggerGeneration(params.selectedYear, params.selectedQuarter);
    }

private:
    std::shared_ptr<RaoRepository> m_repository;
};
