#pragma once

#include <QSize>
#include <QString>

class QWidget;

// The host window as the application wants it: a normal window of its starting size that cannot
// be made smaller, with the product name as title. The position stays where the host put it.
inline constexpr QSize kMainWindowSize(1280, 800);
inline constexpr char kMainWindowTitle[] = "Korvalune";

void prepareMainWindow(QWidget *window);
