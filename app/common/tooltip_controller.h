#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Shows and hides one tooltip by code, below its anchor, instead of on hover. The registry holds
// the shared one; hint groups keep their own.
class TooltipController : public QObject {
    Q_OBJECT
public:
    explicit TooltipController(QObject *parent = nullptr);

    void show(QWidget *anchor, const QString &text);
    void hide();
    void toggle(QWidget *anchor, const QString &text);
    bool isShown() const { return m_shown; }

Q_SIGNALS:
    void shownChanged(bool shown);

private:
    QPointer<QWidget> m_anchor;
    bool m_shown = false;
};
