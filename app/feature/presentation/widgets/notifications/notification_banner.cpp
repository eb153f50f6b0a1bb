/*
 * Lays out a notification as a row of icon, title over scrolling body, optional count and
 * acknowledge button. The body is split into text and link segments twice, once for the markup and
 * once for the click handler, and a link's index in that list connects the two. A clicked link
 * goes through openLink(), which checks the address, uses the replaceable opener or the system's,
 * and reports a failure. The scrolling frame sizes itself to the wrapped body up to a fixed
 * height.
 */
#include "feature/presentation/widgets/notifications/notification_banner.h"

#include "common/app_theme.h"
#include "core/platform/async_task.h"
#include "core/services/client_error_reporter.h"
#include "feature/presentation/widgets/notifications/notification_links.h"
#include "l10n/app_localizations.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kBodyMaxHeight = 108;

// One opener shared by every banner in the process; it starts empty, which means the system's
// opener is used.
NotificationBanner::LinkOpener &linkOpener() {
    static NotificationBanner::LinkOpener opener;
    return opener;
}

// A small megaphone, drawn so that it follows the theme's colours.
class AnnouncementIcon : public QWidget {
public:
    explicit AnnouncementIcon(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(AppTheme::kPrimary), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath horn;
        // The coordinates assume the fixed 28 by 28 size set in the constructor and do not scale
        // with the widget.
        horn.moveTo(5, 11);
        horn.lineTo(10, 11);
        horn.lineTo(20, 5);
        horn.lineTo(20, 23);
        horn.lineTo(10, 17);
        horn.lineTo(5, 17);
        horn.closeSubpath();
        p.drawPath(horn);
        p.drawLine(QPointF(9, 17), QPointF(11, 23));
        p.drawLine(QPointF(23, 11), QPointF(25, 10));
        p.drawLine(QPointF(23, 17), QPointF(25, 18));
    }
};

// The body's scrolling frame: as high as the wrapped body at the width it has, up to
// kBodyMaxHeight, so that a short message keeps the banner low and the list above it tall.
class BodyScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // The height depends on the width, since a narrower frame wraps the body into more lines. A
    // body 60 pixels high gives 60, one of 300 gives 108 and scrolls. The width is kept at 1 or
    // more for a viewport that has no size yet.
    QSize sizeHint() const override {
        const QWidget *body = widget();
        if (!body)
            return QScrollArea::sizeHint();
        const int width = std::max(1, viewport()->width());
        const int height = body->hasHeightForWidth() ? body->heightForWidth(width)
                                                     : body->sizeHint().height();
        return {QScrollArea::sizeHint().width(), std::clamp(height, 0, kBodyMaxHeight)};
    }
    // Zero width lets the layout narrow the frame freely, while the height matches the hint so
    // that the layout does not squeeze the text.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QScrollArea::resizeEvent(event);
        // A new width can change the wrapped height, so the layout must ask for the hint again.
        // Changes of height alone are ignored, as they do not affect the hint and would only cause
        // more layout passes.
        if (event->size().width() != event->oldSize().width())
            updateGeometry();
    }
};
} // namespace

QString NotificationBanner::bodyHtml(const QString &body) {
    // Without pre-wrap, rich text would collapse the line breaks and repeated spaces of the body.
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
    const QList<notification_links::Segment> segments = notification_links::split(body);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString text = segments[i].text.toHtmlEscaped();
        // The link target is the segment's index, not its address: for text, link, text the link
        // gets "#1". Colour and text are filled in by a single arg() call, so a "%1" or "%3"
        // inside the text is not taken for a placeholder.
        if (segments[i].isLink)
            html += QStringLiteral("<a href=\"#%1\" style=\"color: %2; text-decoration: "
                                   "underline;\">%3</a>")
                        .arg(i)
                        .arg(QColor(AppTheme::kPrimary).name(), text);
        else
            html += text;
    }
    return html + QStringLiteral("</span>");
}

// Replaces the opener for all banners, including those already on screen, because openLink() looks
// it up on each call.
void NotificationBanner::setLinkOpener(LinkOpener opener) {
    linkOpener() = std::move(opener);
}

void NotificationBanner::openLink(const QString &link) {
    // No value means the address was not accepted; the method then returns without opening or
    // reporting anything.
    const std::optional<QUrl> url = notification_links::target(link);
    if (!url)
        return;
    const LinkOpener &opener = linkOpener();
    // An empty std::function tests false, which selects the system's opener.
    const bool opened = opener ? opener(*url) : QDesktopServices::openUrl(*url);
    if (!opened)
        fireAndForget(ClientErrorReporter::report(
            QStringLiteral("Failed to open link from notification: ") + link));
}

NotificationBanner::NotificationBanner(const QString &title, const QString &body,
                                       std::function<void()> acknowledge, int count,
                                       QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("NotificationBanner"));
    // A plain QWidget subclass does not draw a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#NotificationBanner { background: %1; }"
                                 "QLabel#notificationTitle, QLabel#notificationBody { color: %2;"
                                 " background: transparent; }")
                      .arg(QColor(AppTheme::kSurface).name(), QColor(AppTheme::kOnSurface).name()));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 16, 8);
    row->setSpacing(12);
    row->addWidget(new AnnouncementIcon(this), 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("notificationTitle"));
    // Plain text keeps the label from detecting markup, so tags in a title show as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(13.5);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    // An empty title or body takes no room of its own.
    m_title->setVisible(!title.isEmpty());
    column->addWidget(m_title);

    // The text is escaped piece by piece: nothing the service sends becomes markup.
    m_body = new QLabel(bodyHtml(body));
    m_body->setObjectName(QStringLiteral("notificationBody"));
    m_body->setTextFormat(Qt::RichText);
    m_body->setWordWrap(true);
    // With external opening on, the label would open the "#" targets itself and linkActivated
    // would not be emitted.
    m_body->setOpenExternalLinks(false);
    // Must be the same split of the same body that bodyHtml() made, or the indexes in the links
    // would point at other segments. The handler below captures a copy, so the list outlives the
    // constructor.
    const QList<notification_links::Segment> segments = notification_links::split(body);
    // Links are reached by Tab and opened by Enter; a body without any is no keyboard stop
    // on the way to the acknowledge button, only text to select.
    const bool hasLinks = std::any_of(segments.begin(), segments.end(),
                                      [](const notification_links::Segment &s) { return s.isLink; });
    m_body->setTextInteractionFlags(hasLinks ? Qt::TextBrowserInteraction
                                             : Qt::TextSelectableByMouse);
    connect(m_body, &QLabel::linkActivated, this, [segments](const QString &href) {
        bool ok = false;
        // Dropping the "#" turns "#1" into 1. The checks that follow ignore a target that is not a
        // number, is out of range or names a plain text segment.
        const int index = href.mid(1).toInt(&ok);
        if (ok && index >= 0 && index < segments.size() && segments[index].isLink)
            openLink(segments[index].text);
    });
    auto *bodyScroll = new BodyScroll(this);
    bodyScroll->setObjectName(QStringLiteral("notificationBodyScroll"));
    // The body itself (its links) is the stop, not the frame around it.
    bodyScroll->setFocusPolicy(Qt::NoFocus);
    bodyScroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which makes it wrap; with horizontal scrolling off,
    // the frame scrolls vertically only.
    bodyScroll->setWidgetResizable(true);
    bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyScroll->setMaximumHeight(kBodyMaxHeight);
    // The label was created without a parent; from here on the scroll area owns it.
    bodyScroll->setWidget(m_body);
    bodyScroll->viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    // The fixed vertical policy makes the layout use the height from BodyScroll::sizeHint()
    // exactly.
    bodyScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bodyScroll->setVisible(!body.isEmpty());
    column->addWidget(bodyScroll);
    row->addLayout(column, 1);

    // For zero or a negative count no label is created, and countLabel() returns null.
    if (count > 0) {
        m_count = new QLabel(l10n(L10n::notificationMore).arg(count), this);
        m_count->setObjectName(QStringLiteral("notificationCount"));
        m_count->setStyleSheet(
            QStringLiteral("color: %1;").arg(QColor(AppTheme::kOnSurfaceMuted).name()));
        row->addWidget(m_count);
    }

    m_ok = new QPushButton(l10n(L10n::notificationOk), this);
    m_ok->setObjectName(QStringLiteral("notificationOk"));
    m_ok->setAccessibleName(m_ok->text());
    m_ok->setMinimumSize(72, 32);
    // Enter acknowledges too, as on a dialog's button.
    m_ok->setAutoDefault(true);
    m_ok->setCursor(Qt::PointingHandCursor);
    m_ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                       " border-radius: 6px; font-weight: 600; outline: none; }")
                            .arg(QColor(AppTheme::kPrimary).name(),
                                 QColor(AppTheme::kOnPrimary).name()));
    // The callback is moved into the connection and may be empty, in which case a click does
    // nothing. The banner does not hide or delete itself here.
    connect(m_ok, &QPushButton::clicked, this, [acknowledge = std::move(acknowledge)] {
        if (acknowledge)
            acknowledge();
    });
    row->addWidget(m_ok);
}

void NotificationBanner::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    // Draws a one-pixel line along the top edge to set the banner off from the content above; the
    // layout's top margin of 9 keeps the child widgets clear of it.
    p.fillRect(QRect(0, 0, width(), 1), QColor(AppTheme::kOutline));
}
