#pragma once

// Test mode's helpers: a simulated full disk, the outbox of sent codes, expired sessions,
// notifications on demand and the stored client error reports. Registered only with
// --test-mode; without it these paths do not exist.

class Router;

void addTestRoutes(Router &router);
