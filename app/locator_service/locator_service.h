#pragma once

#include <QCoroTask>

// Fills the process-wide registry `sl` with everything the screens are built from. Registration
// builds nothing: each entry is built on its first request.
namespace locator_service {

// Must have completed before the root of the interface is built.
QCoro::Task<void> init();

} // namespace locator_service
