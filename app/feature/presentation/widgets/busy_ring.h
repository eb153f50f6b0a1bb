#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A spinning progress ring of a fixed size and stroke, shown while something runs.
class BusyRing : public QWidget
{
    Q_OBJECT
public:
    BusyRing(int diameter, int stroke, const QColor &color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_stroke;
    QColor m_color;
    int m_angle = 0;
    QVariantAnimation *m_spin = nullptr;
};
