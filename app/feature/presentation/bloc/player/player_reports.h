#pragma once

#include <QString>
#include <optional>

// Sends a non-fatal report of the player's to the operators and writes it to the console,
// without waiting for the delivery.
void reportPlayerError(const QString &message, std::optional<QString> stackTrace = std::nullopt);
