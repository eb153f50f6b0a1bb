#pragma once

#include "feature/presentation/widgets/sound_list/sound_list_geometry.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QStaticText>
#include <QStyledItemDelegate>

class SoundListModel;
struct SoundEntity;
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

    // Where the parts of a title cell go: the stems mark, the text, the AI badge, the small
    // waveform (null in a cell too narrow for it).
    struct TitleParts
    {
        QRect wave;
        QRect text;
        QRect badge;
        QRect waveform;
    };
    static TitleParts titleParts(const QRect &cell, bool stems, bool ai);
    // The small waveform's room in a row painted into `row` (the item's rectangle) of a list
    // showing `scene`; null when the title cell is too narrow for it.
    static QRect miniWaveformRect(const QRect &row, SelectedScene scene);

    static QColor miniWaveformColor();

private:
    static constexpr qsizetype kLaidOutTextLimit = 4096;
    static constexpr qsizetype kMiniPictureLimit = 256;

    // A row's small waveform, reduced and drawn once per size; the played and unplayed colours
    // of the player's row are drawn only for that row.
    struct MiniPictures
    {
        QList<float> levels;
        QImage rest;
        QImage active;
        QImage played;
    };
    struct MiniKey
    {
        int trackId;
        int soundtrackId;
        qsizetype peaks;
        QSize size;
        qreal ratio;

        friend bool operator==(const MiniKey &, const MiniKey &) = default;
        friend size_t qHash(const MiniKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.trackId, key.soundtrackId, key.peaks, key.size.width(),
                              key.size.height(), key.ratio);
        }
    };
    void drawMiniWaveform(QPainter &p, const QRect &rect, const SoundEntity &sound,
                          bool isPlayerTrack) const;

    void paintStatus(QPainter *painter, const QRect &rect, const QString &text) const;
    const QStaticText &laidOut(const QString &text, const QFont &font) const;
    // Whether the text fitted (nothing drawn counts as fitting).
    bool drawText(QPainter &p, const QRect &rect, const QString &text, const QColor &color) const;
    void drawFadedText(QPainter &p, const QRect &rect, const QString &text, const QColor &color,
                       const QColor &behind) const;

    SoundListModel *m_model;
    // Row texts laid out once for the font they were drawn in; painting reuses them.
    mutable QHash<QString, QStaticText> m_texts;
    mutable QFont m_textFont;
    mutable QHash<MiniKey, MiniPictures> m_minis;
    // The columns of the last row painted: every row of a frame has the same.
    mutable QList<SoundListGeometry::ColumnSpan> m_spans;
    mutable int m_spansWidth = -1;
    mutable SelectedScene m_spansScene{};
};
