#pragma once

#include "core/platform/outcome.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// Licence documents. A file that cannot be written is not a failure value: its error reaches
// the caller.
class LicenseRepository {
public:
    virtual ~LicenseRepository() = default;
    // The saved archive's path, once it is saved.
    virtual QCoro::Task<Outcome<QString>> exportLicenseBundle(QList<int> ids,
                                                              std::optional<int> setId,
                                                              std::optional<QString> directory) = 0;
};
