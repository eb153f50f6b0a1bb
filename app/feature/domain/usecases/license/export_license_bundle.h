#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/license_repository.h"

#include <memory>

struct ExportLicenseBundleParams {
    QList<int> ids;
    // The set the tracks were taken from, if any.
    std::optional<int> setId;
    // Where to save; the Downloads folder when absent.
    std::optional<QString> directory;
    friend bool operator==(const ExportLicenseBundleParams &,
                           const ExportLicenseBundleParams &) = default;
};

// Fetches the licence documents of the tracks as one archive and saves it.
class ExportLicenseBundle : public UseCaseWithParams<QString, ExportLicenseBundleParams> {
public:
    explicit ExportLicenseBundle(std::shared_ptr<LicenseRepository> repository)
        : m_repository(std::move(repository)) {}

    // The saved archive's path: "license_bundle.zip", or the next free name beside it.
    QCoro::Task<Outcome<QString>> call(ExportLicenseBundleParams params) override {
        return m_repository->exportLicenseBundle(std::move(params.ids), params.setId,
                                                 std::move(params.directory));
    }

private:
    std::shared_ptr<LicenseRepository> m_repository;
};
