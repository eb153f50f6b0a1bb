/*
 * Keeps a track list's heading row in step with the list below it. The manager's state arrives
 * through setListing, which picks the visible widgets, sets the box and ends in layOut; resizing
 * and a changed right inset lead to layOut as well, so the columns are computed in one place.
 * Clicks go the other way, to the manager, and the box is then corrected by the next setListing.
 * The share link runs as a coroutine that may outlive the widget, and therefore checks for it
 * after each wait.
 */
#include "feature/presentation/widgets/sound_list/header_table_widget.h"

#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/services/client_error_reporter.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/sound_list/row_icons.h"
#include "feature/presentation/widgets/sound_list/sound_list_geometry.h"
#include "feature/presentation/widgets/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QToolButton>

using namespace SoundListGeometry;

namespace {

QLabel *titleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The whole heading; the label shows it shortened when its column is too narrow.
    label->setAccessibleName(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kGrey);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    return label;
}

// Narrow columns (the key, the tempo) cannot hold every language's word at the smallest
// window: the heading is cut with an ellipsis and the whole word is its tooltip.
void fitHeading(QLabel *label)
{
    // The full word is read from the accessible name, not from the label's text, which may already
    // be cut. That way a column that grows again gets its whole word back.
    const QString full = label->accessibleName();
    const QString shown =
        label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, label->width() - 2));
    label->setText(shown);
    // An empty tooltip clears the one left from a narrower layout.
    label->setToolTip(shown == full ? QString() : full);
}

} // namespace

HeaderTableWidget::HeaderTableWidget(ManagerCubit *manager, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_link(new QToolButton(this))
    , m_check(new QCheckBox(this))
    , m_star(new QLabel(this))
    , m_title(titleLabel(l10n(L10n::columnTitle), this))
    , m_license(titleLabel(l10n(L10n::columnLicense), this))
    , m_duration(titleLabel(l10n(L10n::columnDuration), this))
    , m_tempo(titleLabel(l10n(L10n::columnTempo), this))
    , m_key(titleLabel(l10n(L10n::columnKey), this))
    , m_library(titleLabel(l10n(L10n::columnLibrary), this))
    , m_moods(titleLabel(l10n(L10n::columnMoods), this))
{
    setFixedHeight(kHeight);
    m_link->setText(l10n(L10n::setLink));
    m_link->setAccessibleName(l10n(L10n::setLink));
    m_link->setIcon(RowIcons::icon(RowIcons::Kind::link, kNearWhite));
    m_link->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_link->setAutoRaise(true);
    QFont small = m_link->font();
    // Three quarters of the normal size but at least 6 points: 10 becomes 7.5, while 7 would give
    // 5.25 and is raised to 6. The floor also covers a font set in pixels, whose point size reads
    // as -1.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.75));
    m_link->setFont(small);
    m_link->setIconSize(QSize(14, 14));
    QPalette colors = m_link->palette();
    colors.setColor(QPalette::Button, kRowColor);
    colors.setColor(QPalette::ButtonText, kNearWhite);
    m_link->setPalette(colors);
    m_link->setCursor(Qt::PointingHandCursor);
    m_check->setAccessibleName(l10n(L10n::selectAll));
    m_check->setCursor(Qt::PointingHandCursor);
    m_star->setPixmap(RowIcons::icon(RowIcons::Kind::starOutline, kNearWhite).pixmap(14, 14));
    m_star->setAlignment(Qt::AlignCenter);

    // The clicked signal comes from the user only. With toggled, the setChecked in setListing
    // would call back into the manager on a state change.
    connect(m_check, &QCheckBox::clicked, this, &HeaderTableWidget::onCheckClicked);
    connect(m_link, &QToolButton::clicked, this, [this] { fireAndForget(openSetLink()); });
    // Gives visibility, tick and geometry a consistent start before the first state is published.
    setListing(SelectedScene::mainScene, {}, {});
}

void HeaderTableWidget::setListing(SelectedScene scene, const QList<int> &listedIds,
                                   const QList<int> &downloadSelection)
{
    m_scene = scene;
    m_listedIds = listedIds;
    const bool setScene = scene == SelectedScene::collectionScene;
    const bool downloads = scene == SelectedScene::downloadsScene;
    m_link->setVisible(setScene);
    m_check->setVisible(setScene || downloads);
    m_star->setVisible(!setScene && !downloads);
    m_license->setVisible(hasLicenseColumn(scene));

    bool ticked = false;
    if (setScene) {
        const QSet<int> selected(downloadSelection.begin(), downloadSelection.end());
        // The empty check is needed because all_of is true for an empty range, which would tick
        // the box over an empty set. With 1, 2, 3 listed, a selection of 1, 2 leaves it clear and
        // 1, 2, 3, 9 ticks it: ids outside the list don't matter.
        ticked = !listedIds.isEmpty()
            && std::all_of(listedIds.begin(), listedIds.end(),
                           [&](int id) { return selected.contains(id); });
    } else if (downloads) {
        // In the downloads scene a single selected track is enough to tick the box; the listed ids
        // play no part.
        ticked = !downloadSelection.isEmpty();
    }
    m_check->setChecked(ticked);
    // The scene decides the columns as well as the visibility, so the geometry is redone even when
    // the width is unchanged.
    layOut();
}

void HeaderTableWidget::setRightInset(int pixels)
{
    if (pixels == m_rightInset)
        return;
    m_rightInset = pixels;
    layOut();
}

void HeaderTableWidget::onCheckClicked()
{
    // The manager is held by a guarded pointer that turns null when it is destroyed.
    if (!m_manager)
        return;
    // The cubit's publication sets the box again from the state (setListing).
    if (m_scene == SelectedScene::collectionScene)
        m_manager->toggleAllDownloadedSoundNumbersForIds(m_listedIds);
    else if (m_scene == SelectedScene::downloadsScene)
        m_manager->toggleAllDownloadedSoundNumber();
}

void HeaderTableWidget::layOut()
{
    // The inset comes off the width first, so the columns are computed for the same room the cells
    // have beside the scroll bar.
    const QList<ColumnSpan> spans = columns(width() - m_rightInset, m_scene);
    if (spans.isEmpty())
        return;
    const auto place = [&](QWidget *widget, Column column, bool centred) {
        const ColumnSpan s = span(spans, column);
        if (!centred) {
            // Headings start 6 pixels into their column and fill its height: a column at 40, 100
            // wide, gives a label at 46, 94 wide. The text is fitted after the geometry is set,
            // because fitHeading measures the label's new width.
            widget->setGeometry(s.x + 6, 0, std::max(0, s.width - 6), height());
            if (auto *label = qobject_cast<QLabel *>(widget))
                fitHeading(label);
            return;
        }
        const QSize hint = widget->sizeHint();
        // The hinted width, held within the column but not below 16 unless the column itself is
        // narrower: in a 30 wide column a hint of 20 stays 20 and is placed 5 in, and a hint of 10
        // becomes 16.
        const int w = std::max(std::min(hint.width(), s.width), std::min(s.width, 16));
        widget->setGeometry(s.x + (s.width - w) / 2, (height() - hint.height()) / 2, w,
                            hint.height());
    };
    const bool setScene = m_scene == SelectedScene::collectionScene;
    if (setScene) {
        // The word under the link icon is wider than its narrow column: centre it there and
        // let it overhang.
        const ColumnSpan first = span(spans, Column::first);
        const QSize hint = m_link->sizeHint();
        m_link->setGeometry(std::max(0, first.x + (first.width - hint.width()) / 2),
                            (height() - hint.height()) / 2, hint.width(), hint.height());
        place(m_check, Column::setCheck, true);
    } else {
        // Box and star share the first column; setListing shows only one of them in these scenes.
        place(m_check, Column::first, true);
        place(m_star, Column::first, true);
    }
    place(m_title, Column::title, false);
    place(m_license, Column::license, false);
    place(m_duration, Column::duration, false);
    place(m_tempo, Column::tempo, false);
    place(m_key, Column::key, false);
    place(m_library, Column::library, false);
    place(m_moods, Column::moods, false);
}

void HeaderTableWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void HeaderTableWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kRowColor);
}

bool HeaderTableWidget::isAddress(const QString &link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

std::optional<QUrl> HeaderTableWidget::openableLink(const QString &link)
{
    if (!isAddress(link))
        return std::nullopt;
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<void> HeaderTableWidget::openSetLink()
{
    // The widget can be destroyed while the coroutine is suspended, and this guard is what tells.
    // After a wait, no member may be touched before it is checked.
    QPointer<HeaderTableWidget> self(this);
    QPointer<ManagerCubit> manager = m_manager;
    if (!manager)
        co_return;
    const std::optional<QString> link = co_await manager->fetchSetsLink();
    // With the widget gone there is nobody to signal, so the flow ends without setLinkHandled.
    if (!self)
        co_return;
    // Nothing usable came back: the flow ends with false, before the browser, clipboard and report
    // steps.
    if (!link || link->trimmed().isEmpty() || !isAddress(*link)) {
        Q_EMIT setLinkHandled(false);
        co_return;
    }
    // The link comes from the service: only a web address goes to the system, so a link of
    // another scheme can never start a program or open a local file.
    const std::optional<QUrl> url = openableLink(*link);
    // A refused link leaves url empty, so openUrl isn't called and opened is false. The clipboard
    // step below needs a url, so it is skipped for such a link, but the report is still made.
    const bool opened = url && QDesktopServices::openUrl(*url);
    if (url && !opened) {
        // No browser took it: the link still reaches the user, through the clipboard.
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(url->toString());
        SnackBar::show(window(), l10n(L10n::linkCopied));
    }
    if (!opened) {
        QString message = QStringLiteral("Failed to open set link: ") + *link;
        // Logged before the report, since the move below gives the text away.
        logger().log(message);
        std::optional<QString> noTrace;
        co_await ClientErrorReporter::report(std::move(message), std::move(noTrace), false);
    }
    // The report was a second wait, so the widget is checked again.
    if (self)
        Q_EMIT setLinkHandled(opened);
}
