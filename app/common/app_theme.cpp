/*
 * Builds one dark palette and one font from the colour constants in the header and applies them to
 * the whole application. install() is the entry point: it sets the style first, then lays the
 * palette and font from themeData() over it, and starts the focus ring last. The other functions
 * only build values and change no global state.
 */
#include "common/app_theme.h"

#include "common/focus_ring.h"

#include <QApplication>
#include <QColor>
#include <QStyleFactory>
#include <QToolTip>

namespace {
QPalette darkPalette() {
    // QColor built from a QRgb ignores the alpha byte, so these colours are opaque whatever their
    // top byte says.
    const QColor primary(AppTheme::kPrimary);
    const QColor onPrimary(AppTheme::kOnPrimary);
    const QColor surface(AppTheme::kSurface);
    const QColor page(AppTheme::kPageBackground);
    const QColor onSurface(AppTheme::kOnSurface);
    const QColor muted(AppTheme::kOnSurfaceMuted);
    const QColor outline(AppTheme::kOutline);
    // lighter(125) multiplies the HSV value by 1.25: the page's brightest channel, 42, becomes
    // about 52, enough to lift buttons and tooltips off the page.
    const QColor raised = page.lighter(125);

    QPalette p;
    p.setColor(QPalette::Window, page);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, page);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Button, raised);
    p.setColor(QPalette::ButtonText, onSurface);
    p.setColor(QPalette::BrightText, QColor(AppTheme::kError));
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::LinkVisited, primary.darker(120));
    p.setColor(QPalette::ToolTipBase, raised);
    p.setColor(QPalette::ToolTipText, onSurface);
    p.setColor(QPalette::Light, outline.lighter(130));
    p.setColor(QPalette::Midlight, outline);
    p.setColor(QPalette::Mid, outline.darker(130));
    p.setColor(QPalette::Dark, surface.darker(130));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // The calls above, given no group, set the active, inactive and disabled colours alike, so the
    // disabled ones must be overridden after them.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted.darker(130));
    p.setColor(QPalette::Disabled, QPalette::Highlight, outline);
    return p;
}

} // namespace

QFont AppTheme::defaultFont() {
    // A preference with the platform's face behind it, rather than a look through the whole
    // font list: reading that list costs milliseconds at every start.
    QFont font = QApplication::font();
    // Families are tried in order. The platform's family is read before the list replaces it.
    font.setFamilies({QStringLiteral("Roboto"), font.family()});
    return font;
}

AppTheme::ThemeData AppTheme::themeData() {
    return {darkPalette(), defaultFont()};
}

void AppTheme::install() {
    // Fusion draws from the palette everywhere; native styles would keep their own light look.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    const ThemeData data = themeData();
    QApplication::setPalette(data.palette);
    // QToolTip keeps a palette of its own, so it is set separately.
    QToolTip::setPalette(data.palette);
    QApplication::setFont(data.font);
    FocusRing::install();
}
