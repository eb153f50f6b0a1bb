#include "feature/presentation/pages/reading_order.h"

#include <QWidget>
#include <algorithm>

namespace {

struct Place
{
    int region = 0;
    int chain = 0;
    QWidget *widget = nullptr;

    friend bool operator<(const Place &a, const Place &b)
    {
        return a.region != b.region ? a.region < b.region : a.chain < b.chain;
    }
};

int regionOf(QWidget *widget, const QList<QWidget *> &regions)
{
    for (int i = 0; i < regions.size(); ++i) {
        if (regions[i] && (regions[i] == widget || regions[i]->isAncestorOf(widget)))
            return i;
    }
    return int(regions.size());
}

bool stopsTab(QWidget *root, QWidget *widget)
{
    return widget != root && !widget->isWindow() && root->isAncestorOf(widget)
           && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()
           && widget->isVisible() && widget->isEnabled();
}

// Every widget of the chain under `root` with its place; only the ones Tab stops at, plus
// `extra` wherever it stands.
QList<Place> places(QWidget *root, const QList<QWidget *> &regions, QWidget *extra)
{
    QList<Place> out;
    int chain = 0;
    for (QWidget *w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        ++chain;
        if (stopsTab(root, w) || (w == extra && root->isAncestorOf(w)))
            out.append(Place{regionOf(w, regions), chain, w});
        if (chain > 100000)
            break;
    }
    std::stable_sort(out.begin(), out.end());
    return out;
}

} // namespace

QList<QWidget *> ReadingOrder::focusable(QWidget *root, const QList<QWidget *> &regions)
{
    QList<QWidget *> out;
    for (const Place &place : places(root, regions, nullptr))
        out.append(place.widget);
    return out;
}

QWidget *ReadingOrder::next(QWidget *root, const QList<QWidget *> &regions, QWidget *current,
                            bool forward)
{
    // A control that Tab does not stop at (a card taken by the mouse) still has a place.
    const QList<Place> all = places(root, regions, current);
    QList<Place> stops;
    int at = -1;
    for (const Place &place : all) {
        if (place.widget == current)
            at = int(stops.size());
        if (stopsTab(root, place.widget))
            stops.append(place);
        else if (place.widget == current)
            // Not a stop itself: the next stop is the one that follows its place.
            at = int(stops.size()) - (forward ? 1 : 0);
    }
    if (stops.isEmpty())
        return nullptr;
    const int n = int(stops.size());
    // From outside the page (or before its first stop) Tab enters at the start.
    if (at < 0)
        return forward ? stops.first().widget : stops.last().widget;
    const int target = forward ? (at + 1) % n : (at - 1 + n) % n;
    return stops[target].widget;
}
