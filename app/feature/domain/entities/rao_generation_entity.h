#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// One quarterly RAO report the service made (or is making) for the user.
struct RaoGenerationEntity {
    int id = 0;
    // The service's own label of the quarter, shown as it is.
    QString quarterKey;
    int year = 0;
    int quarter = 0;
    std::optional<QString> fileName;
    // "completed", "failed"; anything else means still in progress.
    QString status = QStringLiteral("pending");
    std::optional<QDateTime> generatedAt;
    QDateTime createdAt;

    bool isCompleted() const { return status == QLatin1String("completed"); }
    bool isFailed() const { return status == QLatin1String("failed"); }

    friend bool operator==(const RaoGenerationEntity &, const RaoGenerationEntity &) = default;
};
