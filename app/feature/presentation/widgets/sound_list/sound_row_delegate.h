#pragma once

#include "feature/presentation/widgets/sound_list/sound_list_geometry.h"

#include <QList>
#include <QRect>
#include <QStaticText>
#include <QStyledItemDelegate>

class SoundListModel;
struct SoundRowContext;

// Paints one result row (or the status row of the paged list) straight from the track and
// the model's row context: no child widgets per row, so a long list costs what is visible.
// Also answers tooltips for the painted icons.
class SoundRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 36;

    explicit SoundRowDelegate(SoundListModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the parts of a title cell go: the stems mark, the text, the AI badge.
    struct TitleParts
    {
        QRect wave;
        QRect text;
        QRect badge;
    };
    static TitleParts titleParts(const QRect &cell, bool stems, bool ai);

private:
    void paintStatus(QPainter *painter, const QRect &rect, const QString &text) const;
    static const QStaticText &laidOut(const QString &text, const QFont &font);
    // Whether the text fitted (nothing drawn counts as fitting).
    static bool drawText(QPainter &p, const QRect &rect, const QString &text, const QColor &color);
    static void drawFadedText(QPainter &p, const QRect &rect, const QString &text,
                              const QColor &color, const QColor &behind);

    SoundListModel *m_model;
    // The columns of the last row painted: every row of a frame has the same.
    mutable QList<SoundListGeometry::ColumnSpan> m_spans;
    mutable int m_spansWidth = -1;
    mutable SelectedScene m_spansScene{};
};
