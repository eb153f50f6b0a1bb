#pragma once

// What the stems screen shows: where making the stems has got to, the stems with their mixer
// settings, the transport and the selection. Published whole by StemsCubit.
#include "feature/domain/entities/stem_entity.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace StemsStages {
Q_NAMESPACE
enum class Stage { startingEngine, downloading, splitting, fetchingStems, ready, error };
Q_ENUM_NS(Stage)
} // namespace StemsStages

using StemsStage = StemsStages::Stage;

// A stem's fader and solo; its on/off switch is the stem's own `enabled`.
struct StemChannelMix
{
    double gain = 1.0;
    bool solo = false;

    friend bool operator==(const StemChannelMix &, const StemChannelMix &) = default;
};

struct StemsState
{
    StemsStage stage = StemsStage::startingEngine;
    std::optional<QString> errorText;
    // The engine's own words for its current step; empty when it sends none.
    QString engineStage;
    QList<StemEntity> stems;
    QList<StemChannelMix> mix;
    bool playing = false;
    bool exporting = false;
    std::optional<StemSelection> selection;
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
};

// Whether stem `index` sounds: switched on, and soloed when any switched-on stem is soloed.
bool stemAudible(const StemsState &state, int index);
