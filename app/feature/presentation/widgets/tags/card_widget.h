#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

// What a browsing card shows, read alike from a super tag, a genre or a collection.
struct CardContent
{
    int id = 0;
    QString title;
    QString engTitle;
    // 0xAARRGGBB as an integer in text; grey when it does not parse.
    QString decor;
    int count = 0;

    friend bool operator==(const CardContent &, const CardContent &) = default;
};

// One coloured card of the browsing grids: filled with the item's colour, or outlined in it
// while the pointer is over it; the title in the middle, the English title and the count at
// the bottom. A button, so it can be reached and pressed from the keyboard and by accessible
// name; what a click does belongs to the grid that made it.
class CardWidget : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 20;
    // Secondary texts while hovered.
    static constexpr QRgb kHoverTextColor = 0xFF505668;

    explicit CardWidget(CardContent content, QWidget *parent = nullptr);

    const CardContent &content() const { return m_content; }
    QColor color() const { return m_color; }
    bool isHovered() const { return m_hovered; }
    // The title as the card shows it.
    QString shownTitle() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    CardContent m_content;
    QColor m_color;
    bool m_hovered = false;
};

// A super tag's or a genre's card.
class SuperTagWidget : public CardWidget
{
    Q_OBJECT
public:
    SuperTagWidget(CardContent content, bool isGenre, QWidget *parent = nullptr);
    bool isGenre() const { return m_isGenre; }

private:
    bool m_isGenre = false;
};

// The named font families of the cards where they are installed; otherwise the default face
// of the application, without complaint.
QFont cardFont(const QString &family, int pointSize);
