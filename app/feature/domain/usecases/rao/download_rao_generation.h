#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/rao_repository.h"

#include <memory>

struct DownloadRaoGenerationParams {
    int id = 0;
    std::optional<QString> fileName;
    // Where to save; the Downloads folder when absent.
    std::optional<QString> directory;
    friend bool operator==(const DownloadRaoGenerationParams &,
                           const DownloadRaoGenerationParams &) = default;
};

// Saves a finished report into the download folder; the value is the saved file's path.
class DownloadRaoGeneration : public UseCaseWithParams<QString, DownloadRaoGenerationParams> {
public:
    explicit DownloadRaoGeneration(std::shared_ptr<RaoRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<Outcome<QString>> call(DownloadRaoGenerationParams params) override {
        return m_repository->downloadGeneration(params.id, std::move(params.directory),
                                                std::move(params.fileName));
    }

private:
    std::shared_ptr<RaoRepository> m_repository;
};
