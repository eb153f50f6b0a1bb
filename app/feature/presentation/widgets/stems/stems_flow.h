#pragma once

// What the getStems entry of a result row's menu does: open the stems page when the engine is
// installed, otherwise ask for consent and a folder and start its download in the background.
#include "feature/domain/entities/sound_entity.h"

#include <QCoroTask>
#include <QPointer>

class QWidget;

QCoro::Task<void> openStemsFor(SoundEntity sound, QPointer<QWidget> host);

// The platform folder picker for the engine's folder, opened over `parent` without blocking.
QCoro::Task<std::optional<QString>> pickEngineDirectory(QPointer<QWidget> parent);
