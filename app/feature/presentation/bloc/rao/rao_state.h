#pragma once

#include "feature/domain/entities/rao_generation_entity.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

// The states of the RAO documents page. They carry no equality: every publication reaches the
// page, so the same feedback twice still shows twice.

struct RaoInitialState {};

struct RaoLoadingState {};

struct RaoLoadedState {
    // Message keys carried in `message`.
    static constexpr const char *kTriggerSuccess = "rao_trigger_success";
    static constexpr const char *kDownloadSuccess = "rao_download_success";

    // Sorted: year, then quarter, then creation time, each newest first.
    QList<RaoGenerationEntity> generations;
    bool isTriggering = false;
    std::optional<int> downloadingId;
    std::optional<QString> message;
    std::optional<QString> error;

    struct Copy {
        std::optional<bool> isTriggering;
        // Always taken as given: a copy that names none has none.
        std::optional<int> downloadingId;
        std::optional<QString> message;
        std::optional<QString> error;
        bool clearMessage = false;
        bool clearError = false;
    };
    RaoLoadedState copyWith(Copy c) const {
        RaoLoadedState next;
        next.generations = generations;
        next.isTriggering = c.isTriggering.value_or(isTriggering);
        next.downloadingId = c.downloadingId;
        next.message = c.clearMessage ? std::nullopt : (c.message ? c.message : message);
        next.error = c.clearError ? std::nullopt : (c.error ? c.error : error);
        return next;
    }
};

struct RaoErrorState {
    QString message;
};

using RaoState = std::variant<RaoInitialState, RaoLoadingState, RaoLoadedState, RaoErrorState>;
