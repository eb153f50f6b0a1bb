#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class CardWidget;
class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedLayout;

// The frame the three browsing grids share: a centred progress indicator, a centred message,
// or the cards placed by CardGridGeometry in a scrolling area. The grid owns the cards it is
// given.
class CardGridWidget : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { progress, message, cards };

    explicit CardGridWidget(QWidget *parent = nullptr);

    void showProgress();
    void showMessage(const QString &text);
    // Replaces the cards and shows them.
    void setCards(const QList<CardWidget *> &cards);
    // Shows the cards already given.
    void showCards();

    Mode mode() const { return m_mode; }
    QString message() const;
    const QList<CardWidget *> &cards() const { return m_cards; }

protected:
    // Arrows move between the cards as they stand in the grid, Enter opens one.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Canvas;

    // Only one card is a Tab stop, the one last focused, so Tab passes the grid in one step.
    void makeCurrent(CardWidget *card);

    QStackedLayout *m_stack = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_message = nullptr;
    QScrollArea *m_scroll = nullptr;
    Canvas *m_canvas = nullptr;
    QList<CardWidget *> m_cards;
    QPointer<CardWidget> m_current;
    Mode m_mode = Mode::progress;
};
