#pragma once

// The pieces of the stems mixer: a waveform view that reports presses and drags as fractions,
// the stem's label (the drag source of its file), the on/off pill and the card holding them.
#include "feature/domain/entities/stem_entity.h"
#include "feature/presentation/widgets/stems/stem_waveform_painter.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class StemWaveformView : public QWidget
{
    Q_OBJECT
public:
    explicit StemWaveformView(QWidget *parent = nullptr);

    void setStyle(const StemWaveformStyle &style);
    const StemWaveformStyle &waveformStyle() const { return m_style; }
    // Cards select by dragging; the transport only seeks.
    void setSelectable(bool selectable) { m_selectable = selectable; }

    // Where a press or drag at `x` lands on a view `width` wide, clamped to 0..1.
    static double fractionAt(double x, double width);
    // The selection a drag from `anchor` to `current` makes; none for moves under 0.4 %.
    static std::optional<StemSelection> dragSelection(double anchor, double current);

Q_SIGNALS:
    void pressed(double fraction);
    void seekRequested(double fraction);
    void selectionDragged(const StemSelection &selection);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    StemWaveformStyle m_style;
    bool m_selectable = true;
    std::optional<double> m_anchor;
};

class StemToggle : public QAbstractButton
{
    Q_OBJECT
public:
    StemToggle(QColor colour, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
};

// The stem's name and icon; dragging it offers the file the provider gives (none: no drag).
class StemLabel : public QWidget
{
    Q_OBJECT
public:
    struct DragItem
    {
        QString file;
        QString suggestedName;
        QByteArray localData;
    };
    using Provider = std::function<QCoro::Task<std::optional<DragItem>>()>;

    StemLabel(const StemDefinition &definition, QWidget *parent = nullptr);
    void setEnabledLook(bool enabled);
    void setProvider(Provider provider) { m_provider = std::move(provider); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> startDrag();

    StemDefinition m_definition;
    bool m_enabled = true;
    Provider m_provider;
    QPoint m_pressAt;
    bool m_dragging = false;
};

class QSlider;
class QToolButton;

class StemChannelCard : public QWidget
{
    Q_OBJECT
public:
    StemChannelCard(const StemEntity &stem, QWidget *parent = nullptr);

    // `audible`: whether the stem sounds now (on, and not silenced by another stem's solo).
    void update(const StemEntity &stem, double progress, const std::optional<StemSelection> &selection,
                double gain = 1.0, bool solo = false, bool audible = true);
    StemWaveformView *waveform() const { return m_waveform; }
    StemToggle *toggle() const { return m_toggle; }
    StemLabel *label() const { return m_label; }
    QToolButton *soloButton() const { return m_solo; }
    QSlider *fader() const { return m_fader; }

Q_SIGNALS:
    void soloToggled(bool solo);
    void gainChanged(double gain);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    StemEntity m_stem;
    StemLabel *m_label;
    StemWaveformView *m_waveform;
    StemToggle *m_toggle;
    QToolButton *m_solo;
    QSlider *m_fader;
    bool m_audible = true;
    bool m_hovered = false;
};
