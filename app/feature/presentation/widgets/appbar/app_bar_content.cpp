/*
 * Lays out the app bar from two groups, the logo and an optional leading group, and paints the
 * strip behind them. The logo draws an SVG from the resources and, when clicked, opens the
 * configured website after checking its address. The leading group forwards its back and forward
 * clicks to the manager with the search bloc, while its info button goes to the shared tooltip
 * controllers. The hint bubbles made here listen to those same controllers, so the button and the
 * bubbles need no link to each other.
 */
#include "feature/presentation/widgets/appbar/app_bar_content.h"

#include "common/app_theme.h"
#include "core/platform/app_settings.h"
#include "core/platform/logger.h"
#include "core/services/just_tooltip_controllers.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/widgets/appbar/ai_search_prompt_field.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/appbar/hint_bubble.h"
#include "feature/presentation/widgets/appbar/search_field.h"
#include "l10n/app_localizations.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>
#include <QUrl>

namespace {
constexpr int kLogoWidth = 230;
constexpr int kLogoHintWidth = 400;
constexpr int kSearchHintWidth = 350;

// The buttons show no text, so the name doubles as tooltip and as what a screen reader says. The
// parent owns the button; the object name is left to the caller.
QToolButton *barButton(const QIcon &icon, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}
} // namespace

// The picture is picked once, here, so a logo built before a change of language keeps its old
// picture.
AppBarLogo::AppBarLogo(QWidget *parent)
    : QAbstractButton(parent)
    , m_picture(AppLocalizations::current().isRussian()
                    ? QStringLiteral("assets/logo_white_ru.svg")
                    : QStringLiteral("assets/logo_white_en.svg"))
{
    setObjectName(QStringLiteral("appBarLogo"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Korvalune"));
    setAccessibleDescription(l10n(L10n::openWebsite));
    m_renderer = new QSvgRenderer(QStringLiteral(":/") + m_picture, this);
    setFixedWidth(kLogoWidth);

    connect(this, &QAbstractButton::clicked, this, [] {
        const QUrl site(AppSettings::websiteUrl());
        // The address is read at each click and comes from the settings, so it is checked each
        // time before the system gets it.
        if (!isOpenable(site)) {
            logger().log(QStringLiteral("Website address is not a web address: ")
                         + site.toString());
            return;
        }
        QDesktopServices::openUrl(site);
    });
}

bool AppBarLogo::isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QSize AppBarLogo::sizeHint() const
{
    const QSize natural = m_renderer->isValid() ? m_renderer->defaultSize() : QSize(230, 40);
    // Multiplying before dividing keeps the integer result from collapsing to 0: a 460 × 60
    // picture gives 230 * 60 / 460 = 30. A 460 × 100 one gives 50, which the next line caps at 40.
    // An unreadable picture falls back to 230 × 40.
    const int height = natural.width() > 0 ? kLogoWidth * natural.height() / natural.width() : 40;
    return {kLogoWidth, std::min(height, 40)};
}

void AppBarLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize natural = m_renderer->defaultSize();
    if (!m_renderer->isValid() || natural.isEmpty())
        return;
    // Fits the picture into the widget without distorting it, at the left edge and centred
    // vertically: 460 × 60 in a 230 × 40 widget becomes 230 × 30, drawn 5 px down.
    QSizeF target = natural.scaled(size(), Qt::KeepAspectRatio);
    const QRectF area(QPointF(0, (height() - target.height()) / 2.0), target);
    m_renderer->render(&painter, area);
}

AppBarLeading::AppBarLeading(ManagerCubit *manager, SoundSearchBloc *searchBloc,
                             AutocompleteCubit *autocomplete, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AppBarLeading"));
    const QColor iconColor(AppTheme::kOnSurface);
    // The children are created in the order they stand in the row, because Qt's default tab order
    // follows creation.
    m_back = barButton(AppBarIcons::arrowLeft(iconColor), l10n(L10n::back), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_forward = barButton(AppBarIcons::arrowRight(iconColor), l10n(L10n::forward), this);
    m_forward->setObjectName(QStringLiteral("forwardButton"));
    m_prompt = new AISearchPromptField(manager, searchBloc, this);
    m_searchField = new SearchField(manager, searchBloc, autocomplete, this);
    m_info = barButton(AppBarIcons::info(iconColor), l10n(L10n::info), this);
    m_info->setObjectName(QStringLiteral("infoButton"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_back);
    row->addWidget(m_forward);
    row->addWidget(m_prompt);
    row->addWidget(m_searchField);
    row->addWidget(m_info);

    // The pointers are captured as they are, so both holders must outlive this widget; the
    // connection itself ends with it.
    connect(m_back, &QToolButton::clicked, this, [manager, searchBloc] {
        if (manager && searchBloc)
            manager->backward(*searchBloc);
    });
    connect(m_forward, &QToolButton::clicked, this, [manager, searchBloc] {
        if (manager && searchBloc)
            manager->forward(*searchBloc);
    });
    connect(m_info, &QToolButton::clicked, this,
            [] { JustTooltipControllers::instance().onPressed(); });

    // Not kept in a member: the bubble is owned through its anchor, here the whole group, and
    // follows its controller by itself.
    new HintBubble(this, AppBarContent::searchHint(), kSearchHintWidth, true,
                   JustTooltipControllers::kSearch);
}

AppBarContent::AppBarContent(bool showLeading, ManagerCubit *manager, SoundSearchBloc *searchBloc,
                             AutocompleteCubit *autocomplete, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AppBarContent"));
    setFixedHeight(kHeight);

    m_logo = new AppBarLogo(this);
    new HintBubble(m_logo, logoDescription(), kLogoHintWidth, false,
                   JustTooltipControllers::kLogo);

    auto *row = new QHBoxLayout(this);
    // Leaves 39 of the 48 px for the content; the extra pixel at the bottom is the one
    // paintEvent() uses for the line.
    row->setContentsMargins(16, 4, 16, 5);
    row->addWidget(m_logo, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Without the group m_leading stays null, so callers of leading() have to test it.
    if (showLeading) {
        m_leading = new AppBarLeading(manager, searchBloc, autocomplete, this);
        row->addWidget(m_leading, 0, Qt::AlignVCenter);
    }
}

QString AppBarContent::logoDescription()
{
    return l10n(L10n::logoDescription);
}

QString AppBarContent::searchHint()
{
    return l10n(L10n::searchHint);
}

void AppBarContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(AppTheme::kSurface));
    // Drawn after the background, which would otherwise cover it; at a height of 48 it is row 47.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(AppTheme::kOutline));
}
