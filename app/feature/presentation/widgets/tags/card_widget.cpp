/*
 * Draws the coloured cards and picks their fonts. The constructor derives the colour and the
 * accessible texts from the content once; painting reads the stored content again each time, so
 * nothing drawn is cached. Entering and leaving with the pointer flip one flag and ask for a
 * repaint, and that flag decides between the filled and the outlined look.
 */
#include "feature/presentation/widgets/tags/card_widget.h"

#include "feature/domain/entities/decor_color.h"
#include "services/capitalize.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

// The installed families are read at the first call and kept, so a font registered with the
// application later is not found here.
QFont cardFont(const QString &family, int pointSize)
{
    // The font list does not change while the client runs.
    static const QStringList installed = QFontDatabase::families();
    QFont font;
    if (installed.contains(family, Qt::CaseInsensitive))
        font.setFamily(family);
    font.setPointSize(pointSize);
    return font;
}

// The colour is parsed from m_content, since the parameter has been moved from by then; m_content
// must therefore stay declared before m_color.
CardWidget::CardWidget(CardContent content, QWidget *parent)
    : QAbstractButton(parent)
    , m_content(std::move(content))
    , m_color(QColor::fromRgba(decorArgb(m_content.decor)))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setText(shownTitle());
    setAccessibleName(shownTitle());
    // An English title "Rock" with a count of 12 reads "Rock, 12"; without an English title it is
    // just "12".
    setAccessibleDescription(m_content.engTitle.isEmpty()
                                 ? QString::number(m_content.count)
                                 : m_content.engTitle + QLatin1String(", ")
                                       + QString::number(m_content.count));
}

QString CardWidget::shownTitle() const
{
    return capitalize(m_content.title);
}

QSize CardWidget::sizeHint() const
{
    // Multiplying first keeps the ratio in integers: 2430 / 13 gives 186, whereas 9 / 13 alone
    // would be 0.
    return QSize(270, 270 * 9 / 13);
}

void CardWidget::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CardWidget::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CardWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel outline is centred on the path and reaches one pixel outwards, so this inset
    // keeps it from being clipped.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    if (m_hovered) {
        p.setPen(QPen(m_color, 2));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
    }
    p.drawPath(shape);

    const QRectF inner = frame.adjusted(14, 10, -14, -10);
    p.setPen(Qt::white);
    // A long single word would run past the card's edges on narrow cards: shrink it to fit.
    QFont titleFont = cardFont(QStringLiteral("Decima"), 26);
    const QString title = shownTitle();
    // Tries 26, 24 and so on down to 10, which is used without being measured.
    while (titleFont.pointSize() > 10) {
        const QRect needed = QFontMetrics(titleFont).boundingRect(
            inner.toRect(), Qt::AlignCenter | Qt::TextWordWrap, title);
        if (needed.width() <= inner.width() && needed.height() <= inner.height())
            break;
        titleFont.setPointSize(titleFont.pointSize() - 2);
    }
    p.setFont(titleFont);
    p.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, title);

    // Black is read against the fill; a hovered card has none, so the lower texts change colour
    // with it.
    const QColor secondary = m_hovered ? QColor::fromRgba(kHoverTextColor) : QColor(Qt::black);
    p.setPen(secondary);
    if (!m_content.engTitle.isEmpty()) {
        p.setFont(cardFont(QStringLiteral("ArameMono"), 12));
        p.drawText(inner, Qt::AlignLeft | Qt::AlignBottom, m_content.engTitle);
    }
    p.setFont(cardFont(QStringLiteral("Decima"), 16));
    p.drawText(inner, Qt::AlignRight | Qt::AlignBottom, QString::number(m_content.count));
}

SuperTagWidget::SuperTagWidget(CardContent content, bool isGenre, QWidget *parent)
    : CardWidget(std::move(content), parent)
    , m_isGenre(isGenre)
{
}
