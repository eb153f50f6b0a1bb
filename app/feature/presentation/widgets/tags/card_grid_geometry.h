#pragma once

#include <QList>
#include <QRect>

// Where the cards of a browsing grid go: as many columns as fit cards of at most kMaxCardWidth
// with kSpacing between them inside kMargin, the cards stretched to fill the row, each
// kAspectWidth : kAspectHeight. Pure maths so the layout can be checked without a screen.
struct CardGridGeometry
{
    static constexpr int kMaxCardWidth = 270;
    static constexpr int kSpacing = 15;
    static constexpr int kMargin = 20;
    static constexpr int kAspectWidth = 13;
    static constexpr int kAspectHeight = 9;

    int columns = 0;
    double cardWidth = 0;
    double cardHeight = 0;
    // The height the whole grid needs, margins included.
    int contentHeight = 0;
    QList<QRect> cards;

    // An empty geometry (no columns, no cards) when nothing fits or there is nothing to place.
    static CardGridGeometry compute(int availableWidth, int count);
};
