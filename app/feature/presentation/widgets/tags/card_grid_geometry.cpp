#include "feature/presentation/widgets/tags/card_grid_geometry.h"

#include <cmath>

CardGridGeometry CardGridGeometry::compute(int availableWidth, int count)
{
    CardGridGeometry g;
    const double usable = availableWidth - 2.0 * kMargin;
    if (count <= 0 || usable <= 0)
        return g;

    // The fewest columns that keep every card within the maximum width: c columns of
    // kMaxCardWidth with their c - 1 gaps must cover the usable width.
    g.columns = std::max(
        1, static_cast<int>(std::ceil((usable + kSpacing) / (kMaxCardWidth + kSpacing))));
    g.cardWidth = std::max(0.0, (usable - kSpacing * (g.columns - 1.0)) / g.columns);
    g.cardHeight = g.cardWidth * kAspectHeight / kAspectWidth;
    if (g.cardWidth <= 0) {
        g = CardGridGeometry{};
        return g;
    }

    g.cards.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int row = i / g.columns;
        const int column = i % g.columns;
        const double x = kMargin + column * (g.cardWidth + kSpacing);
        const double y = kMargin + row * (g.cardHeight + kSpacing);
        // Edges are rounded separately so neighbouring cards keep an exact gap.
        const int left = static_cast<int>(std::lround(x));
        const int top = static_cast<int>(std::lround(y));
        const int right = static_cast<int>(std::lround(x + g.cardWidth));
        const int bottom = static_cast<int>(std::lround(y + g.cardHeight));
        g.cards.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    }
    const int rows = (count + g.columns - 1) / g.columns;
    g.contentHeight = static_cast<int>(
        std::ceil(2.0 * kMargin + rows * g.cardHeight + (rows - 1) * kSpacing));
    return g;
}
