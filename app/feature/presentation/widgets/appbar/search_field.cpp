/*
 * Turns typed text into completion rows, and the typed text or a picked row into a request for
 * startSearch. A text change reaches onTextChanged, which completes at once from loaded lists or,
 * in tag mode, waits in the suggest coroutine; both ways end in applyOptions, which fills the
 * model and shows or hides the floating list. These paths share m_keystrokes, a version number:
 * raising it makes a suggestion still on its way stale. The list moves to the window when first
 * shown and may be destroyed before the field, so applyOptions also works without it.
 */
#include "feature/presentation/widgets/appbar/search_field.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/search_paging_controller.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/appbar/completion_model.h"
#include "feature/presentation/widgets/appbar/search_mode_dialog.h"
#include "feature/presentation/widgets/appbar/start_search.h"
#include "l10n/app_localizations.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace {
constexpr int kFieldWidth = 250;
constexpr int kFieldHeight = 30;
constexpr int kFieldRadius = 16;
constexpr int kRowHeight = 28;
// Caps the list's height, not its content: placeList sizes the list for at most this many rows and
// the rest are reached by scrolling.
constexpr int kVisibleRows = 8;

// The interface language, for the lookups that depend on it (tag titles, mode labels).
QString interfaceLanguage()
{
    return AppLocalizations::current().localeName();
}

// A completion row: what the field receives, faded (bold on the first row), and beside it
// the option's second part in grey.
class CompletionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painter->save();
        const bool highlighted = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        if (highlighted || hovered)
            painter->fillRect(option.rect, QColor(AppTheme::kOutline));

        const QRect area = option.rect.adjusted(12, 0, -12, 0);
        const QString second = index.data(CompletionModel::DetailRole).toString();
        QFont secondFont = option.font;
        const QFontMetrics secondMetrics(secondFont);
        // The second part claims its full width plus an 8 pixel gap before the first part is laid
        // out, so a long first part is elided instead of running under it. A second part 40 pixels
        // wide takes 48 from the first.
        const int secondWidth = second.isEmpty() ? 0 : secondMetrics.horizontalAdvance(second) + 8;

        QFont firstFont = option.font;
        firstFont.setBold(index.row() == 0);
        painter->setFont(firstFont);
        QColor faded(AppTheme::kOnSurface);
        faded.setAlphaF(0.8);
        painter->setPen(faded);
        const QRect firstRect = area.adjusted(0, 0, -secondWidth, 0);
        // Measured with firstFont because the first row is bold, and bold text is usually wider
        // than the option's own font would suggest.
        const QString first = QFontMetrics(firstFont).elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideRight, firstRect.width());
        painter->drawText(firstRect, Qt::AlignVCenter | Qt::AlignLeft, first);

        if (!second.isEmpty()) {
            painter->setFont(secondFont);
            painter->setPen(QColor(AppTheme::kOnSurfaceMuted));
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignRight, second);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The height must stay kRowHeight, since placeList computes the list's height from that
        // constant rather than asking the view.
        return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
    }
};

QToolButton *iconButton(const QIcon &icon, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}
} // namespace

SearchField::SearchField(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                         AutocompleteCubit *autocomplete, QWidget *parent)
    : QFrame(parent)
    , m_manager(manager)
    , m_searchBloc(searchBloc)
    , m_autocomplete(autocomplete)
{
    setObjectName(QStringLiteral("SearchField"));
    setFixedSize(kFieldWidth, kFieldHeight);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("searchFieldEdit"));
    m_edit->setFrame(false);
    m_edit->setAccessibleName(l10n(L10n::searchFieldName));
    m_edit->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    // From here on events of the edit pass through eventFilter, even before m_list exists; the
    // filter's null test on m_list covers that stretch.
    m_edit->installEventFilter(this);

    m_chip = new QPushButton(searchOptionLabel(m_searchType, interfaceLanguage()), this);
    m_chip->setObjectName(QStringLiteral("searchModeChip"));
    m_chip->setCursor(Qt::PointingHandCursor);
    m_chip->setFocusPolicy(Qt::TabFocus);
    m_chip->setAccessibleName(l10n(L10n::searchOption));
    m_chip->setAccessibleDescription(m_chip->text());
    m_chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 4px;"
                                         " padding: 0 4px; font-size: 11px; color: %2;"
                                         " background: transparent; }")
                              .arg(QColor(AppTheme::kOnSurfaceMuted).name(),
                                   QColor(AppTheme::kOnSurface).name()));

    m_clear = iconButton(AppBarIcons::close(QColor(AppTheme::kOnSurfaceMuted)),
                         l10n(L10n::clear), this);
    m_clear->setObjectName(QStringLiteral("searchClear"));
    m_search = iconButton(AppBarIcons::search(QColor(AppTheme::kPrimary)),
                          l10n(L10n::searchButton), this);
    m_search->setObjectName(QStringLiteral("searchButton"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(2);
    row->addWidget(m_edit, 1);
    row->addWidget(m_chip);
    row->addWidget(m_clear);
    row->addWidget(m_search);

    // The list floats over the page below the field; it never takes the focus, so typing goes
    // on while it is shown.
    m_model = new CompletionModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    // One height for every row: the view lays out only what it shows.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setObjectName(QStringLiteral("searchCompletions"));
    m_list->setAccessibleName(l10n(L10n::searchSuggestions));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMouseTracking(true);
    m_list->setItemDelegate(new CompletionDelegate(m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListView { background: %1; border: 1px solid %2;"
                                         " border-top: none; border-bottom-left-radius: 8px;"
                                         " border-bottom-right-radius: 8px; }")
                              .arg(QColor(AppTheme::kSurface).name(),
                                   QColor(AppTheme::kOutline).name()));
    m_list->hide();

    connect(m_edit, &QLineEdit::textChanged, this, &SearchField::onTextChanged);
    // Return takes the highlighted completion if the list is open and has one. applyOptions clears
    // the current row, so until the user moves the highlight the typed text itself is searched.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (m_list && m_list->isVisible()) {
            if (const CompletionOption *option = m_model->optionAt(m_list->currentIndex().row())) {
                chooseOption(*option);
                return;
            }
        }
        search();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Clearing emits textChanged, and the empty text makes onTextChanged drop the completions,
        // so nothing more is needed here than giving the focus back.
        m_edit->clear();
        m_edit->setFocus();
    });
    connect(m_search, &QToolButton::clicked, this, &SearchField::search);
    connect(m_chip, &QPushButton::clicked, this, &SearchField::openModeDialog);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (const CompletionOption *option = m_model->optionAt(index.row()))
            chooseOption(*option);
    });

    // Must come after m_edit and m_list are created, because the shape depends on the focus of one
    // and the visibility of the other.
    updateShape();
}

SearchField::~SearchField()
{
    // The list may have moved over the window; it goes with the field.
    delete m_list.data();
}

void SearchField::setSearchType(SearchOptions mode)
{
    m_searchType = mode;
    // Completions asked for under the previous mode must not land in this one.
    ++m_keystrokes;
    m_chip->setText(searchOptionLabel(mode, interfaceLanguage()));
    m_chip->setAccessibleDescription(m_chip->text());
    // The rows on show belong to the previous mode. They are dropped at once; the text in the
    // field stays, and new rows appear at its next change.
    applyOptions({});
    if (m_autocomplete) {
        QLocale locale(interfaceLanguage());
        fireAndForget(m_autocomplete->update(mode, std::move(locale)));
    }
}

void SearchField::onTextChanged(const QString &text)
{
    // chooseOption is writing the text itself; completing it would reopen the list over the search
    // being made.
    if (m_takingChoice)
        return;
    // Counted before the early returns, so emptying the field also makes a pending suggestion
    // stale.
    const quint64 keystroke = ++m_keystrokes;
    if (text.isEmpty()) {
        applyOptions({});
        return;
    }
    // Tag mode leaves the current rows in place while it waits; they are replaced when the answer
    // to the latest text arrives.
    if (m_searchType == SearchOptions::tags) {
        fireAndForget(suggest(text, keystroke));
        return;
    }
    if (!m_autocomplete) {
        applyOptions({});
        return;
    }
    applyOptions(localCompletionOptions(m_searchType, text, m_autocomplete->state(),
                                        interfaceLanguage()));
}

QCoro::Task<void> SearchField::suggest(QString text, quint64 keystroke)
{
    // The coroutine can outlive the field, so after a co_await the members are reached only
    // through this guarded pointer, once it has been tested.
    QPointer<SearchField> self(this);
    co_await QCoro::sleepFor(kSuggestPause);
    // Typing "r", "ro", "roc" within the pause starts three coroutines with numbers 1, 2 and 3.
    // When they wake the counter is 3, so the first two end here and one request goes out.
    if (!self || self->m_keystrokes != keystroke || !self->m_autocomplete)
        co_return;

    QLocale locale(interfaceLanguage());
    // A copy is moved into the request, because text itself is needed again when the answer is
    // turned into rows.
    QString asked = text;
    const Outcome<QList<TagSuggestionEntity>> answer =
        co_await self->m_autocomplete->suggestTags(std::move(asked), std::move(locale));
    // Answers may overlap; only the one for the latest keystroke counts.
    if (!self || self->m_keystrokes != keystroke)
        co_return;
    self->applyOptions(tagCompletionOptions(text, answer));
}

void SearchField::applyOptions(const CompletionOptions &options)
{
    m_model->setOptions(options.options);
    m_existSelectable = options.existSelectable;
    // Without a list the model and m_existSelectable are still updated and listeners are told;
    // only the display steps are skipped.
    if (!m_list) {
        Q_EMIT optionsChanged();
        return;
    }
    // No row starts out highlighted, which leaves Return with its plain meaning and lets the first
    // Down land on row 0.
    m_list->setCurrentIndex(QModelIndex());

    if (m_existSelectable && m_model->rowCount() > 0) {
        // Placing comes before showing because setParent hides a widget, and raising comes last so
        // that the list lies above its sibling widgets in the window.
        placeList();
        m_list->show();
        m_list->raise();
    } else {
        m_list->hide();
    }
    // Called after the visibility has changed, since the corners are worked out from it.
    updateShape();
    Q_EMIT optionsChanged();
}

void SearchField::placeList()
{
    QWidget *host = window();
    // The list starts as a child of the field, which would clip it to the field's 30 pixels. It is
    // moved to the window when first needed, and again if the field has since ended up in another
    // window.
    if (m_list->parentWidget() != host) {
        m_list->setParent(host);
        m_list->setFocusPolicy(Qt::NoFocus);
    }
    const int rows = std::min<int>(m_model->rowCount(), kVisibleRows);
    const QPoint below = mapTo(host, QPoint(0, height()));
    // The position is the field's lower left corner in window coordinates. Three rows give 3 * 28
    // + 2 = 86 pixels; twenty rows are capped at eight, giving 226.
    m_list->setGeometry(below.x(), below.y(), kFieldWidth, rows * kRowHeight + 2);
}

void SearchField::updateShape()
{
    // While completions hang below the focused field, its lower corners are square so the
    // list joins it.
    const bool joined = m_edit->hasFocus() && m_list && m_list->isVisible();
    const QString bottom = joined ? QStringLiteral("0px") : QStringLiteral("%1px").arg(kFieldRadius);
    // The first arg call fills %1 and %2 together, and the next two fill the lowest markers left,
    // %3 and then %4. The upper corners keep 16px while the lower ones become 0px or 16px.
    setStyleSheet(QStringLiteral("#SearchField { background: %1; border: 1px solid %2;"
                                 " border-top-left-radius: %3px; border-top-right-radius: %3px;"
                                 " border-bottom-left-radius: %4; border-bottom-right-radius: %4; }")
                      .arg(QColor(AppTheme::kSurface).name(), QColor(AppTheme::kOutline).name())
                      .arg(kFieldRadius)
                      .arg(bottom));
}

void SearchField::moveHighlight(int step)
{
    const int count = m_model->rowCount();
    // Besides having nothing to highlight, an empty model would give std::clamp an upper bound of
    // -1 below its lower bound of 0, which is undefined.
    if (count == 0)
        return;
    int row = m_list->currentIndex().row() + step;
    // The highlight stops at the ends instead of wrapping. With no current row, row() is -1, so
    // Down gives 0 and Up gives -2, clamped to 0. On the last of three rows Down gives 3, clamped
    // to 2.
    row = std::clamp(row, 0, count - 1);
    m_list->setCurrentIndex(m_model->index(row));
}

bool SearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && m_list) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Escape closes the completions first, before it means anything to the window.
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && m_list->isVisible()) {
                // Accepting the override makes Qt deliver Escape as an ordinary key press instead
                // of firing a shortcut; the KeyPress case below then closes the list.
                event->accept();
                return false;
            }
            break;
        }
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // With the list closed the arrows and Escape keep their usual effect in the line edit.
            if (!m_list->isVisible())
                break;
            if (key->key() == Qt::Key_Down) {
                moveHighlight(1);
                // Returning true keeps the key from the line edit, so the cursor does not move
                // along with the highlight.
                return true;
            }
            if (key->key() == Qt::Key_Up) {
                moveHighlight(-1);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                // Escape hides the rows but leaves them in the model and does not touch
                // m_keystrokes, so a tag answer still pending can open the list again.
                m_existSelectable = false;
                m_list->hide();
                updateShape();
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            updateShape();
            break;
        case QEvent::FocusOut:
            // Clicking a row does not end up here, because the list takes no focus. The rows stay
            // in the model, but regaining focus does not show them; that takes the next
            // applyOptions.
            m_list->hide();
            updateShape();
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Searches the text exactly as typed. An empty field, or a missing manager or search bloc, makes
// this a no-op that leaves the completions alone.
void SearchField::search()
{
    const QString text = m_edit->text();
    if (text.isEmpty() || !m_manager || !m_searchBloc)
        return;
    // The search is made: the completions close, and a suggestion still on its way for the
    // typed text is not shown over the results.
    ++m_keystrokes;
    applyOptions({});
    SearchRequest request;
    request.keyword = text;
    request.type = searchOptionName(m_searchType);
    // Return again on the words a tag search found nothing for takes the title search the
    // empty list offers.
    if (const SearchPagingController *paging = m_searchBloc->paging()) {
        // If a tag search for "rain" found nothing and the offer is "rain", pressing Return on
        // "rain" searches by file_name; an edited text no longer matches and keeps the current
        // mode. The mode shown on the chip does not change.
        if (paging->titleSearchOffer() == text)
            request.type = searchOptionName(SearchOptions::file_name);
    }
    request.withSelectedTypes = true;
    startSearch(*m_manager, *m_searchBloc, request);
}

// Finds the id by comparing titles exactly against the manager's current state; the first match
// wins. Super tags match on any of their three titles, moods on one. Other modes, absent
// collections and unknown titles give no id, and the search then goes out with the text alone.
std::optional<int> SearchField::idForChoice(const QString &title) const
{
    if (!m_manager)
        return std::nullopt;
    const ManagerState &state = m_manager->state();
    if (m_searchType == SearchOptions::super_tags) {
        for (const SuperTagSoundsEntity &entry : state.superTags) {
            const SuperTagEntity &tag = entry.tag;
            if (tag.title == title || tag.engTitle == title || tag.chTitle == title)
                return tag.id;
        }
    } else if (m_searchType == SearchOptions::moods && state.collections) {
        for (const CollectionItemEntity &mood : state.collections->moods) {
            if (mood.title == title)
                return mood.id;
        }
    }
    return std::nullopt;
}

const QList<CompletionOption> &SearchField::options() const
{
    return m_model->options();
}

void SearchField::chooseOption(const CompletionOption &option)
{
    // The option lives in the model, which the steps below empty.
    const CompletionOption chosen = option;
    // The flag makes onTextChanged return before it counts, so the counter is raised by hand here
    // to retire a pending suggestion. The flag must be lowered again after the text is set, or
    // later typing would offer nothing.
    m_takingChoice = true;
    ++m_keystrokes;
    m_edit->setText(chosen.text);
    m_edit->deselect();
    m_takingChoice = false;
    applyOptions({});

    // Even without a manager or search bloc the choice has by now been put into the field and the
    // list closed.
    if (!m_manager || !m_searchBloc)
        return;
    SearchRequest request;
    request.keyword = chosen.text;
    request.type = searchOptionName(m_searchType);
    // Only the tag rows carry their own id; super tags and moods are looked up by title, and file
    // names are searched by text.
    switch (m_searchType) {
    case SearchOptions::file_name:
        break;
    case SearchOptions::tags:
        request.id = chosen.tagId;
        break;
    case SearchOptions::super_tags:
    case SearchOptions::moods:
        request.id = idForChoice(chosen.text);
        break;
    }
    request.withSelectedTypes = true;
    // Setting recordAs is what makes startSearch write a history entry; search() leaves it empty.
    request.recordAs = request.type;
    startSearch(*m_manager, *m_searchBloc, request);
}

void SearchField::openModeDialog()
{
    fireAndForget(runModeDialog());
}

QCoro::Task<void> SearchField::runModeDialog()
{
    // The field may be destroyed while the dialog is open, so it is tested before the mode is set.
    QPointer<SearchField> self(this);
    auto *dialog = new SearchModeDialog(m_searchType, window());
    const int result = co_await NavigationService::instance().showDialogWindow(dialog);
    if (!self)
        co_return;
    // A rejected dialog yields no mode, and the current one stays with its completions untouched.
    if (const std::optional<SearchOptions> mode = SearchModeDialog::modeFor(result))
        self->setSearchType(*mode);
}
