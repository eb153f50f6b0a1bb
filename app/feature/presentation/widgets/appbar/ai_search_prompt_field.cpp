/*
 * Builds a pill-shaped frame holding a line edit and a search button, and turns the typed text
 * into a search request. Enter and the button meet in performAISearch(), which fills the request
 * and passes it to startSearch() with the two holders given to the constructor. The holders are
 * kept as plain pointers and tested only for null, so they must outlive the field.
 */
#include "feature/presentation/widgets/appbar/ai_search_prompt_field.h"

#include "common/app_theme.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/appbar/start_search.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace {
const QString kAiSearchType = QStringLiteral("ai_search");
}

AISearchPromptField::AISearchPromptField(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                                         QWidget *parent)
    : QFrame(parent)
    , m_manager(manager)
    , m_searchBloc(searchBloc)
{
    setObjectName(QStringLiteral("AISearchPromptField"));
    setFixedSize(280, 30);
    // The selector by object name keeps this border and background off the child widgets, which a
    // bare style would reach as well. The radius of 15 is half the height of 30, so the ends are
    // full half circles.
    setStyleSheet(QStringLiteral("#AISearchPromptField { background: %1; border: 1px solid %2;"
                                 " border-radius: 15px; }")
                      .arg(QColor(AppTheme::kSurface).name(), QColor(AppTheme::kOutline).name()));

    const QString hint = l10n(L10n::aiPromptHint);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("aiPromptEdit"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(hint);
    m_edit->setAccessibleName(hint);
    QFont italic = m_edit->font();
    italic.setItalic(true);
    m_edit->setFont(italic);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(AppTheme::kOnSurfaceMuted));
    m_edit->setPalette(palette);
    m_edit->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    // Only the hint is italic; what the user types is plain.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Runs for text set by code as well as for typing; emptying the field brings the italic
        // back together with the hint.
        QFont font = m_edit->font();
        font.setItalic(text.isEmpty());
        m_edit->setFont(font);
    });

    const QString searchName = l10n(L10n::aiSearch);
    m_search = new QToolButton(this);
    m_search->setObjectName(QStringLiteral("aiPromptSearch"));
    m_search->setIcon(AppBarIcons::search(QColor(AppTheme::kPrimary)));
    m_search->setIconSize(QSize(16, 16));
    m_search->setAutoRaise(true);
    m_search->setCursor(Qt::PointingHandCursor);
    m_search->setFocusPolicy(Qt::TabFocus);
    m_search->setToolTip(searchName);
    m_search->setAccessibleName(searchName);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 4, 0);
    row->addWidget(m_edit, 1);
    row->addWidget(m_search);

    connect(m_edit, &QLineEdit::returnPressed, this, &AISearchPromptField::performAISearch);
    connect(m_search, &QToolButton::clicked, this, &AISearchPromptField::performAISearch);
}

void AISearchPromptField::performAISearch()
{
    const QString text = m_edit->text();
    // Either holder may be null, and then Enter and the button do nothing; past this test both can
    // be dereferenced.
    if (text.isEmpty() || !m_manager || !m_searchBloc)
        return;
    SearchRequest request;
    request.keyword = text;
    request.type = kAiSearchType;
    request.withSelectedTypes = true;
    // The same key serves as the request's type and as the name it is recorded under.
    request.recordAs = kAiSearchType;
    startSearch(*m_manager, *m_searchBloc, request);
}
