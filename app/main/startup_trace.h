#pragma once

#include <QString>

class QWidget;

// Start-up milestones on standard output, one "KORVALUNE_TRACE <what>" line each, printed only
// when the environment variable KORVALUNE_TRACE is set. End-to-end tests and the start-up
// benchmark read them.
void startupTrace(const QString &line);
bool startupTraceEnabled();

// Traces "interface-painted" once `widget` has finished painting its first frame (the window's
// very first frame, "first-paint", is the host's, drawn before this library loads). With
// KORVALUNE_EXIT_AFTER_FIRST_PAINT set, the application then ends normally: the start-up
// benchmark and the host's tests start it over and over.
void traceFirstPaint(QWidget *widget);
