/*
 * Shows one of three stacked pages: a busy indicator, a message or a scrolling canvas of cards.
 * setCards() takes the cards over and the canvas places them according to its width. An event
 * filter on the cards handles the keyboard, moving the focus between them and keeping a single
 * card in the tab order. The show methods change m_mode and the visible page together, so the two
 * must not be set apart.
 */
#include "feature/presentation/widgets/tags/card_grid_widget.h"

#include "common/app_theme.h"
#include "feature/presentation/widgets/tags/card_grid_geometry.h"
#include "feature/presentation/widgets/tags/card_widget.h"
#include "l10n/app_localizations.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

// Places its children (the cards) by the grid maths whenever its width changes, and asks
// for the height the rows need so the scroll area can scroll them.
class CardGridWidget::Canvas : public QWidget
{
public:
    // The grid is stored separately because QScrollArea::setWidget() gives the canvas another
    // parent.
    explicit Canvas(CardGridWidget *grid)
        : QWidget(grid)
        , m_grid(grid)
    {
    }

    // Runs on a width change and from setCards(), as new cards alone cause no resize. The maths
    // gives a rectangle for every card or for none, so a canvas that is too narrow hides them all.
    // At a width of 600, five cards get 3 columns and a height of 300.
    void relayout()
    {
        const QList<CardWidget *> &cards = m_grid->m_cards;
        const CardGridGeometry g = CardGridGeometry::compute(width(), int(cards.size()));
        for (int i = 0; i < cards.size(); ++i) {
            if (i < g.cards.size()) {
                cards[i]->setGeometry(g.cards[i]);
                // Needed for cards given to a canvas that is already visible, since a reparented
                // widget starts hidden.
                cards[i]->show();
            } else {
                cards[i]->hide();
            }
        }
        setMinimumHeight(g.contentHeight);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // relayout() changes the minimum height, which can resize the canvas again; reacting to
        // the width alone keeps that from starting another pass.
        if (event->size().width() != event->oldSize().width())
            relayout();
    }

private:
    CardGridWidget *m_grid;
};

CardGridWidget::CardGridWidget(QWidget *parent)
    : QWidget(parent)
{
    // The pages are addressed by index, so the order of the addWidget() calls matters: progress 0,
    // message 1, cards 2.
    m_stack = new QStackedLayout(this);

    auto *progressPage = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(progressPage);
    m_progress = new QProgressBar(progressPage);
    // An empty range turns the bar into a busy indicator without a value.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(160, 6);
    QPalette accent = m_progress->palette();
    accent.setColor(QPalette::Highlight, QColor::fromRgba(AppTheme::kPrimary));
    m_progress->setPalette(accent);
    m_progress->setAccessibleName(l10n(L10n::listLoading));
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    m_stack->addWidget(progressPage);

    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    QFont messageFont = m_message->font();
    messageFont.setPointSize(20);
    m_message->setFont(messageFont);
    QPalette messagePalette = m_message->palette();
    messagePalette.setColor(QPalette::WindowText, QColor::fromRgba(AppTheme::kPrimary));
    m_message->setPalette(messagePalette);
    m_stack->addWidget(m_message);

    m_scroll = new QScrollArea(this);
    // Makes the canvas follow the viewport's width, which drives its layout, while its minimum
    // height makes it scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cards take the focus; the scrolling frame is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_canvas = new Canvas(this);
    m_scroll->setWidget(m_canvas);
    m_stack->addWidget(m_scroll);

    showProgress();
}

void CardGridWidget::showProgress()
{
    m_mode = Mode::progress;
    m_stack->setCurrentIndex(0);
}

void CardGridWidget::showMessage(const QString &text)
{
    m_mode = Mode::message;
    m_message->setText(text);
    m_message->setAccessibleName(text);
    m_stack->setCurrentIndex(1);
}

// The label keeps its last text when another page shows, so the mode decides whether it counts.
QString CardGridWidget::message() const
{
    return m_mode == Mode::message ? m_message->text() : QString();
}

// Deletes the previous cards and owns the new ones, so `cards` must not contain any card from the
// last call.
void CardGridWidget::setCards(const QList<CardWidget *> &cards)
{
    qDeleteAll(m_cards);
    m_cards = cards;
    for (CardWidget *card : m_cards) {
        card->setParent(m_canvas);
        card->installEventFilter(this);
    }
    makeCurrent(m_cards.isEmpty() ? nullptr : m_cards.first());
    m_canvas->relayout();
    showCards();
}

// Tab stops only at the current card; the others take the focus by click or through setFocus()
// from the arrow keys. Tab therefore leaves the grid in one step and returns to the card used
// last.
void CardGridWidget::makeCurrent(CardWidget *card)
{
    m_current = card;
    for (CardWidget *each : std::as_const(m_cards))
        each->setFocusPolicy(each == card ? Qt::StrongFocus : Qt::ClickFocus);
}

bool CardGridWidget::eventFilter(QObject *watched, QEvent *event)
{
    auto *card = qobject_cast<CardWidget *>(watched);
    const qsizetype at = card ? m_cards.indexOf(card) : -1;
    if (at < 0)
        return QWidget::eventFilter(watched, event);
    // Focus from a click, Tab or an arrow key all passes through here, so the key handling below
    // only has to move the focus.
    if (event->type() == QEvent::FocusIn) {
        makeCurrent(card);
        m_scroll->ensureWidgetVisible(card, 0, CardGridGeometry::kSpacing);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Shortcuts are left to others. Shift is not in the list, so Shift with an arrow still moves.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int count = int(m_cards.size());
    // The same maths and width as in relayout(), so the steps match the visible rows. At least 1,
    // because Key_Down divides by it.
    const int columns =
        std::max(1, CardGridGeometry::compute(m_canvas->width(), count).columns);
    int target = int(at);
    switch (key->key()) {
    case Qt::Key_Left:
        target = int(at) - 1;
        break;
    case Qt::Key_Right:
        target = int(at) + 1;
        break;
    // From the first row this goes negative, and the range check at the end rejects it.
    case Qt::Key_Up:
        target = int(at) - columns;
        break;
    case Qt::Key_Down:
        // From a row with a full row below, straight down; otherwise to the last card.
        target = std::min(int(at) + columns, count - 1);
        // With 3 columns and 5 cards, index 2 goes to min(5, 4) = 4 in the next row. Index 3 would
        // also reach 4, but in its own row, so it stays.
        if (target / columns == int(at) / columns)
            target = int(at);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Emits clicked() just as the mouse does, so the handler that starts the search runs for
        // both.
        card->click();
        return true;
    default:
        return false;
    }
    if (target >= 0 && target < count && target != at)
        m_cards[target]->setFocus(Qt::TabFocusReason);
    // The key is consumed even when the focus cannot move, so at an edge it does not go on to
    // scroll the area.
    return true;
}

// Only switches the page, so the cards placed earlier come back without being rebuilt.
void CardGridWidget::showCards()
{
    m_mode = Mode::cards;
    m_stack->setCurrentIndex(2);
}
