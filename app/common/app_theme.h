#pragma once

#include <QFont>
#include <QPalette>
#include <QRgb>

// The one look of the application: a dark scheme around the brand green. MyApp installs it
// application-wide before the first screen is built; screens take their colours from here.
class AppTheme {
public:
    static constexpr QRgb kPrimary = 0xFF56E3A6; // also the seed of the scheme
    static constexpr QRgb kOnPrimary = 0xFF07160F;
    static constexpr QRgb kSurface = 0xFF171A22;
    static constexpr QRgb kError = 0xFFE5677A;
    static constexpr QRgb kPageBackground = 0xFF21232A;
    static constexpr QRgb kOnSurface = 0xFFE3E3E8;
    static constexpr QRgb kOnSurfaceMuted = 0xFF8E929C;
    static constexpr QRgb kOutline = 0xFF3A3E48;

    struct ThemeData {
        QPalette palette;
        QFont font;
    };

    static ThemeData themeData();
    // Needs a QApplication.
    static void install();

    // "Roboto" where it is installed; the platform's default face otherwise.
    static QFont defaultFont();
};
