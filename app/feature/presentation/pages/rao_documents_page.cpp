/*
 * Lets the user ask for the report of a quarter and lists the generations known so far, with a
 * button to download the finished ones. The buttons start coroutines of the cubit without waiting
 * for them, and the result comes back as a state through apply(). That sets the generate button,
 * replaces the whole history and shows feedback, if there is any. New history content goes in
 * through showHistory(), which disposes of the old content and looks after the keyboard focus.
 * Polling is switched on in the constructor and off in the destructor; without a cubit the page
 * can still be built, but its history stays empty.
 */
#include "feature/presentation/pages/rao_documents_page.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/rao/rao_cubit.h"
#include "feature/presentation/widgets/appbar/app_bar_content.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "feature/presentation/widgets/snack_bar.h"
#include "feature/presentation/widgets/user_profile/profile_rounded_btn.h"
#include "l10n/app_localizations.h"
#include "main/my_app.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Serves as the column's greatest width and as its stretch factor.
constexpr int kColumnWidth = 1160;
constexpr QRgb kAmber = 0xFFF2B84B;
constexpr QRgb kDisabledGrey = 0xFF5A5E68;

// Plain text matters because some of these strings come from the service: angle brackets in them
// are shown as they are and not read as markup. A point size of 0 keeps the inherited size.
QLabel *plainLabel(const QString &text, QWidget *parent, int pointSize = 0, bool bold = false) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QFrame *card(QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("raoCard"));
    // The rules are tied to the object name, so other frames inside a card do not get a background
    // and border of their own. Renaming the frame would lose the look.
    frame->setStyleSheet(
        QStringLiteral(
            "QFrame#raoCard { background: %1; border: 1px solid %2;"
            " border-radius: 12px; }"
            "QFrame#raoCard QLabel { color: %3; background: transparent; border: none; }")
            .arg(QColor(AppTheme::kSurface).name(), QColor(AppTheme::kOutline).name(),
                 QColor(AppTheme::kOnSurface).name()));
    return frame;
}

// A missing or invalid time becomes a dash. Others are turned into local time, which can move the
// day: 22:30 UTC reads 00:30 of the next day at UTC+2.
QString dateText(const std::optional<QDateTime> &time) {
    return time && time->isValid()
               ? time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
               : QStringLiteral("-");
}

// A one-line label that cuts its text with an ellipsis to the room it has.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget *parent)
        : QLabel(parent)
        , m_full(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setToolTip(m_full);
        // Without a minimum of its own the label would ask for the width of its whole text, and
        // the row could not make it narrow enough to need the ellipsis.
        setMinimumWidth(20);
        setText(m_full);
    }
    // text() may return the shortened form; this is the name as it was given.
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        // Cuts from the full text and not from what is shown, so characters come back when the
        // label grows wider.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, event->size().width()));
    }

private:
    QString m_full;
};

// The back arrow of a pushed page.
class BackArrow : public QToolButton {
public:
    explicit BackArrow(QWidget *parent)
        : QToolButton(parent) {
        setObjectName(QStringLiteral("backArrow"));
        setFixedSize(40, 40);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        // The button has neither text nor icon, so a screen reader depends on this name.
        setAccessibleName(l10n(L10n::back));
        setToolTip(l10n(L10n::back));
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        // The base class draws the button's own background first; the arrow has to go on top of
        // it.
        QToolButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(
            QPen(QColor(AppTheme::kOnSurface), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The arrow is laid out around the centre. In the 40 by 40 button that is (20, 20), so the
        // shaft runs from (28, 20) to (12, 20) and the head from (18, 14) over the tip to (18,
        // 26).
        const QPointF c = QRectF(rect()).center();
        QPainterPath arrow;
        arrow.moveTo(c + QPointF(8, 0));
        arrow.lineTo(c + QPointF(-8, 0));
        arrow.moveTo(c + QPointF(-2, -6));
        arrow.lineTo(c + QPointF(-8, 0));
        arrow.lineTo(c + QPointF(-2, 6));
        p.drawPath(arrow);
    }
};
} // namespace

// Gives year and quarter of the last quarter that has ended. Whole division does it from April on:
// April gives 3 / 3 = 1, May 4 / 3 = 1, December 11 / 3 = 3. January to March would give 0, so
// they are sent to the fourth quarter of the year before.
std::pair<int, int> RaoDocumentsPage::defaultSelection(QDate today) {
    if (today.month() <= 3)
        return {today.year() - 1, 4};
    return {today.year(), (today.month() - 1) / 3};
}

// Six years, from three back to two ahead: 2022 to 2027 for a day in 2025. The range has to
// include last year, which defaultSelection() picks in the first quarter, or the year box would
// find no entry to select.
QList<int> RaoDocumentsPage::yearChoices(QDate today) {
    QList<int> years;
    for (int year = today.year() - 3; year <= today.year() + 2; ++year)
        years.append(year);
    return years;
}

// A message goes before an error when both are set. The two known codes are translated, any other
// message is shown as it came, and with neither set the result is empty.
QString RaoDocumentsPage::feedbackText(const RaoLoadedState &state) {
    if (state.message) {
        if (*state.message == QLatin1String(RaoLoadedState::kTriggerSuccess))
            return l10n(L10n::raoTriggerSuccess);
        if (*state.message == QLatin1String(RaoLoadedState::kDownloadSuccess))
            return l10n(L10n::raoDownloadSuccess);
        return *state.message;
    }
    return state.error.value_or(QString());
}

// Returns null, and opens nothing, when the anchor does not stand under the application root.
RaoDocumentsPage *RaoDocumentsPage::openFrom(QWidget *anchor) {
    MyApp *root = MyApp::of(anchor);
    if (!root)
        return nullptr;
    auto *page = new RaoDocumentsPage(root->provided<RaoCubit>().get(),
                                      root->provided<ManagerCubit>().get());
    NavigationService::instance().navigateTo(page);
    return page;
}

RaoDocumentsPage::RaoDocumentsPage(RaoCubit *cubit, ManagerCubit *manager, QWidget *parent,
                                   QDate today)
    : QWidget(parent)
    , m_cubit(cubit)
    , m_manager(manager) {
    setObjectName(QStringLiteral("RaoDocumentsPage"));
    setAutoFillBackground(true);
    // Set before the boxes are made, since they look up their starting entries by these values.
    std::tie(m_year, m_quarter) = defaultSelection(today);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(8, 0, 0, 0);
    top->setSpacing(4);
    m_back = new BackArrow(this);
    connect(m_back, &QToolButton::clicked, this, [] { NavigationService::instance().goBack(); });
    top->addWidget(m_back);
    auto *appBar = new AppBarContent(false, nullptr, nullptr, nullptr, this);
    appBar->setFixedHeight(44);
    // Kept for the tab order set further down.
    m_appBarLogo = appBar->logo();
    top->addWidget(appBar, 1);
    page->addLayout(top);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The controls inside are the stops; the frame around them is none.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(0, 16, 0, 24);
    auto *columnHost = new QWidget(body);
    columnHost->setMaximumWidth(kColumnWidth);
    // The stretches 1 : 1160 : 1 give the column nearly the whole width until it reaches its
    // maximum; what is left over then goes to the two sides equally. At 1000 pixels the column has
    // about 998, at 1400 it has 1160 with 120 on either side.
    centre->addStretch(1);
    centre->addWidget(columnHost, kColumnWidth);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(12);
    scroll->setWidget(body);
    page->addWidget(scroll, 1);

    auto *title = plainLabel(l10n(L10n::raoDocuments), columnHost, 22, true);
    title->setObjectName(QStringLiteral("raoTitle"));
    column->addWidget(title);
    column->addWidget(plainLabel(l10n(L10n::raoDescription), columnHost));
    auto *note = plainLabel(l10n(L10n::raoReportSource), columnHost);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::kOnSurfaceMuted).name()));
    column->addWidget(note);

    // Trigger card: year, quarter and the generate button in the proportions 5 : 5 : 3.
    QFrame *trigger = card(columnHost);
    m_triggerCard = trigger;
    auto *triggerRow = new QHBoxLayout(trigger);
    triggerRow->setContentsMargins(16, 12, 16, 12);
    triggerRow->setSpacing(12);
    m_yearBox = new QComboBox(trigger);
    m_yearBox->setObjectName(QStringLiteral("raoYear"));
    m_yearBox->setAccessibleName(l10n(L10n::raoYear));
    m_yearBox->setToolTip(l10n(L10n::raoYear));
    // The number is stored as the item's data as well as its text; the lookup below and the change
    // handler work with the data.
    for (int year : yearChoices(today))
        m_yearBox->addItem(QString::number(year), year);
    // Chosen before the handler is connected, so setting up the box does not write to m_year.
    m_yearBox->setCurrentIndex(m_yearBox->findData(m_year));
    m_quarterBox = new QComboBox(trigger);
    m_quarterBox->setObjectName(QStringLiteral("raoQuarter"));
    m_quarterBox->setAccessibleName(l10n(L10n::raoQuarter));
    m_quarterBox->setToolTip(l10n(L10n::raoQuarter));
    for (int quarter = 1; quarter <= 4; ++quarter)
        m_quarterBox->addItem(
            l10n(L10n::raoQuarterPrefix) + QLatin1Char(' ') + QString::number(quarter), quarter);
    m_quarterBox->setCurrentIndex(m_quarterBox->findData(m_quarter));
    connect(m_yearBox, &QComboBox::currentIndexChanged, this, [this] {
        // An index of -1 means that no entry is chosen. Its empty data would turn into year 0, so
        // the last real choice is kept.
        if (m_yearBox->currentIndex() >= 0)
            m_year = m_yearBox->currentData().toInt();
    });
    connect(m_quarterBox, &QComboBox::currentIndexChanged, this, [this] {
        if (m_quarterBox->currentIndex() >= 0)
            m_quarter = m_quarterBox->currentData().toInt();
    });
    ProfileRoundedBtn::Style generateStyle;
    generateStyle.size = QSize(200, 40);
    m_generate = new ProfileRoundedBtn(
        l10n(L10n::raoGenerate),
        [this] {
            // The quarter goes first here, while defaultSelection() returns the year first. Both
            // are plain ints, so the compiler would not notice a swap. The values are read at the
            // press and so match the boxes.
            if (m_cubit)
                fireAndForget(m_cubit->triggerGeneration(m_quarter, m_year));
        },
        generateStyle, trigger);
    m_generate->setObjectName(QStringLiteral("raoGenerate"));
    // Frees the width from the 200 of the style, so that the row's stretch of 3 decides it.
    m_generate->setMinimumWidth(0);
    m_generate->setMaximumWidth(QWIDGETSIZE_MAX);
    m_generate->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The card's style sheet reaches the lists too, which then lose the palette's text colour
    // on the chosen row: light text on the accent. Name the pair outright.
    const QString listStyle =
        QStringLiteral("QComboBox QAbstractItemView::item { min-height: 24px; padding: 0 6px; }"
                       "QComboBox QAbstractItemView::item:selected { background: %1; color: %2; }")
            .arg(QColor(AppTheme::kPrimary).name(), QColor(AppTheme::kOnPrimary).name());
    for (QComboBox *box : {m_yearBox, m_quarterBox}) {
        // A combo box's default delegate does not follow the item rules of a style sheet in full;
        // a QStyledItemDelegate does, and the height and colours named above depend on it.
        box->setItemDelegate(new QStyledItemDelegate(box));
        box->setStyleSheet(listStyle);
    }
    triggerRow->addWidget(m_yearBox, 5);
    triggerRow->addWidget(m_quarterBox, 5);
    triggerRow->addWidget(m_generate, 3);
    column->addWidget(trigger);

    column->addWidget(plainLabel(l10n(L10n::raoHistory), columnHost, 16, true));
    // Holds the current history content, put in and replaced by showHistory().
    m_historyLayout = new QVBoxLayout;
    m_historyLayout->setSpacing(8);
    column->addLayout(m_historyLayout);
    column->addStretch(1);

    // Reading order: the bar at the top, then the card; the history's buttons follow.
    setTabOrder(m_back, m_appBarLogo);
    // Each of these calls begins with the widget the one before ended on; that is what joins the
    // pairs into one chain.
    setTabOrder(m_appBarLogo, m_yearBox);
    setTabOrder(m_yearBox, m_quarterBox);
    setTabOrder(m_quarterBox, m_generate);

    if (m_cubit) {
        // Connected before the current state is applied and loading starts, so no change falls in
        // between. The cubit belongs to the root and may still hold a list from earlier, which
        // then shows at once. The button and the history layout must exist by now, as apply() uses
        // both.
        connect(m_cubit, &RaoCubit::stateChanged, this, &RaoDocumentsPage::apply);
        apply(m_cubit->state());
        m_cubit->setPolling(true);
        fireAndForget(m_cubit->loadGenerations());
    }
}

RaoDocumentsPage::~RaoDocumentsPage()
{
    // A pending report is followed only while its page is open.
    if (m_cubit)
        m_cubit->setPolling(false);
}

// Swaps the history for new content and carries the focus over. The focus is left alone when it
// was elsewhere on the page.
void RaoDocumentsPage::showHistory(QWidget *content) {
    // Keyboard users keep their place: the same generation's button gets the focus back.
    QVariant focusedId;
    bool focusInside = false;
    // Climbs from the focused widget towards the page. From the download button of generation 7 it
    // passes the card, which yields the id 7, and then reaches m_history, which proves that the
    // focus was inside. From the year box it reaches the page without meeting m_history.
    for (QWidget *w = focusWidget(); m_history && w && w != this; w = w->parentWidget()) {
        if (w == m_history) {
            focusInside = true;
            break;
        }
        if (w->property("generationId").isValid())
            focusedId = w->property("generationId");
    }
    // The old content may hold the button whose click led here: delete it from the loop.
    if (m_history) {
        // Hiding a widget that has the focus moves the focus on, which is why it was looked up
        // before this point.
        m_history->hide();
        m_history->deleteLater();
    }
    m_history = content;
    m_historyLayout->addWidget(content);
    if (!focusInside)
        return;
    // The cards are new objects, so the old button cannot be used for the match; the id stored on
    // the card by generationCard() is what both have in common.
    for (QWidget *card : content->findChildren<QWidget *>()) {
        if (focusedId.isValid() && card->property("generationId") == focusedId) {
            auto *button = card->findChild<ProfileRoundedBtn *>();
            // While its file comes the button is disabled: the keys wait on its card and
            // return to the button afterwards, not to some other control.
            if (button && button->isEnabled())
                button->setFocus(Qt::OtherFocusReason);
            else
                card->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Reached when the generation is no longer listed or the focus was on something without an id,
    // such as the refresh button. Just the first button found is tried; if there is none or it is
    // disabled, the generate button gets the focus.
    if (auto *button = content->findChild<ProfileRoundedBtn *>(); button && button->isEnabled())
        button->setFocus(Qt::OtherFocusReason);
    else
        m_generate->setFocus(Qt::OtherFocusReason);
}

// A card with one line of text and, if given, a widget at its right end.
QWidget *RaoDocumentsPage::messageCard(const QString &text, QWidget *extra) {
    QFrame *frame = card(this);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 12, 16, 12);
    auto *label = plainLabel(text, frame);
    label->setObjectName(QStringLiteral("raoMessage"));
    row->addWidget(label, 1);
    if (extra) {
        // The card becomes the parent, so the extra widget is deleted along with it when the
        // history is replaced.
        extra->setParent(frame);
        row->addWidget(extra);
    }
    return frame;
}

// Made afresh for each loaded state, so nothing on a card is updated later; a change of status or
// download arrives as a new card.
QWidget *RaoDocumentsPage::generationCard(const RaoGenerationEntity &generation,
                                          std::optional<int> downloadingId) {
    QFrame *frame = card(this);
    // The mark by which showHistory() finds this generation again in the next list.
    frame->setProperty("generationId", generation.id);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    row->addWidget(plainLabel(generation.quarterKey, frame, 0, true), 2);
    row->addWidget(plainLabel(l10n(L10n::raoCreated) + QStringLiteral(": ") +
                                  dateText(generation.createdAt) + QLatin1Char('\n') +
                                  l10n(L10n::raoGenerated) + QStringLiteral(": ") +
                                  dateText(generation.generatedAt),
                              frame),
                   3);
    // Pending is the starting point, so a generation that is neither completed nor failed is shown
    // as such.
    QString statusText = l10n(L10n::raoStatusPending);
    QRgb statusColour = kAmber;
    if (generation.isCompleted()) {
        statusText = l10n(L10n::raoStatusCompleted);
        statusColour = AppTheme::kPrimary;
    } else if (generation.isFailed()) {
        statusText = l10n(L10n::raoStatusFailed);
        statusColour = AppTheme::kError;
    }
    auto *status = plainLabel(statusText, frame, 0, true);
    status->setObjectName(QStringLiteral("raoStatus"));
    // A widget's own style sheet goes before its ancestors', so this colour beats the label colour
    // set by the card.
    status->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(statusColour).name()));
    row->addWidget(status, 2);
    auto *file = new ElidedLabel(generation.fileName.value_or(QStringLiteral("-")), frame);
    file->setObjectName(QStringLiteral("raoFileName"));
    row->addWidget(file, 3);

    // An empty downloadingId equals no id, so without a running download this is false for all
    // cards.
    const bool downloading = downloadingId == generation.id;
    // A completed generation without a file name cannot be fetched and stays grey, and so does the
    // one being downloaded, which keeps a second press from starting it again.
    const bool downloadable = generation.isCompleted() && generation.fileName && !downloading;
    ProfileRoundedBtn::Style style;
    style.size = QSize(160, 36);
    style.background = downloadable ? QColor(AppTheme::kPrimary) : QColor(kDisabledGrey);
    auto *button = new ProfileRoundedBtn(
        downloading ? l10n(L10n::raoLoading) : l10n(L10n::raoDownload), {}, style, frame);
    button->setObjectName(QStringLiteral("raoDownload"));
    // The action holds its own copy of the generation, because the list it came from belongs to a
    // state that may have been replaced by the time of the click.
    if (downloadable)
        button->setAction([this, generation] { download(generation); });
    row->addWidget(button);
    return frame;
}

void RaoDocumentsPage::download(const RaoGenerationEntity &generation) {
    if (!m_cubit)
        return;
    // Stays empty without a manager and is passed on like that. Otherwise the folder is read at
    // the click, so a change made while the page is open counts.
    std::optional<QString> directory;
    if (m_manager)
        directory = m_manager->state().downloadDirectory;
    fireAndForget(
        m_cubit->downloadGeneration(generation.id, std::move(directory), generation.fileName));
}

// Brings the page in line with a state: first the generate button, then the history, then the
// feedback. It runs for the state found at construction and for each change after it.
void RaoDocumentsPage::apply(const RaoState &state) {
    const RaoLoadedState *loaded = std::get_if<RaoLoadedState>(&state);
    // States other than the loaded one count as not triggering, so an error or a reload makes the
    // button usable again.
    const bool triggering = loaded && loaded->isTriggering;
    m_generate->setText(triggering ? l10n(L10n::raoLoading) : l10n(L10n::raoGenerate));
    m_generate->setAccessibleName(m_generate->text());
    // Disabling the focused button would hand the keys to the next control (a download button
    // that a second press would set off): they wait on the trigger card and come back after.
    if (triggering && m_generate->hasFocus()) {
        m_triggerCard->setFocus(Qt::OtherFocusReason);
        m_generateFocusParked = true;
    }
    // Has to stand between the two focus steps: the focus leaves before the button is disabled,
    // and it can come back only once the button is enabled, since a disabled widget takes no
    // focus.
    m_generate->setEnabled(!triggering);
    if (!triggering && m_generateFocusParked) {
        m_generateFocusParked = false;
        // If the user has moved on in the meantime, the focus stays where they put it.
        if (m_triggerCard->hasFocus())
            m_generate->setFocus(Qt::OtherFocusReason);
    }

    // Before the first load and during one there is nothing to list, so both show the ring.
    if (std::holds_alternative<RaoInitialState>(state) ||
        std::holds_alternative<RaoLoadingState>(state)) {
        auto *ring = new BusyRing(28, 3, QColor(AppTheme::kPrimary), this);
        ring->setObjectName(QStringLiteral("raoProgress"));
        auto *holder = new QWidget(this);
        auto *row = new QHBoxLayout(holder);
        row->addStretch(1);
        row->addWidget(ring);
        row->addStretch(1);
        ring->setParent(holder);
        showHistory(holder);
    } else if (const auto *error = std::get_if<RaoErrorState>(&state)) {
        // Created without a parent; messageCard() adopts it. Pressing it loads again, and the
        // state that follows replaces the card the button sits on.
        auto *refresh = new ProfileRoundedBtn(l10n(L10n::raoRefresh), [this] {
            if (m_cubit)
                fireAndForget(m_cubit->loadGenerations());
        });
        refresh->setObjectName(QStringLiteral("raoRefresh"));
        showHistory(messageCard(l10n(L10n::raoLoadFailed) + QStringLiteral(": ") + error->message,
                                refresh));
    } else if (loaded && loaded->generations.isEmpty()) {
        showHistory(messageCard(l10n(L10n::raoEmpty)));
    } else if (loaded) {
        // The whole list is rebuilt even if one entry changed. Old and new cards are therefore
        // never mixed, and showHistory() brings the focus back to the right one.
        auto *list = new QWidget(this);
        list->setObjectName(QStringLiteral("raoGenerations"));
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        for (const RaoGenerationEntity &generation : loaded->generations)
            rows->addWidget(generationCard(generation, loaded->downloadingId));
        showHistory(list);
    }

    if (loaded && (loaded->message || loaded->error)) {
        SnackBar::show(this, feedbackText(*loaded));
        // The cubit would otherwise keep the feedback, and the next state would show the same bar
        // again. It comes last because clearing may publish a new state, which runs apply() again
        // inside this call and can leave the pointer to the loaded state out of date.
        if (m_cubit)
            m_cubit->clearFeedback();
    }
}
