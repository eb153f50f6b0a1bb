#pragma once

#include <QList>

class QWidget;

// The keyboard order of a page: its regions in the order a reader meets them (top row, then
// the left column, then the main area), and inside each region the order its controls were
// laid out in. A region built or rebuilt later (a new list, a new panel) still takes its place
// in the page, which Qt's own focus chain, kept in creation order, would not give it.
namespace ReadingOrder {

// The controls under `root` that Tab stops at, region by region. Controls in no region come
// last.
QList<QWidget *> focusable(QWidget *root, const QList<QWidget *> &regions);

// The control Tab (`forward`) or Shift+Tab moves to from `current`, wrapping around; null when
// `root` holds no control Tab stops at.
QWidget *next(QWidget *root, const QList<QWidget *> &regions, QWidget *current, bool forward);

} // namespace ReadingOrder
