#pragma once

#include <QLabel>
#include <QUrl>
#include <QWidget>
#include <functional>

class QPushButton;

// One notification along the bottom of the main page: an announcement icon, the title over
// the body (whose links open on a click), how many more wait, and a button to acknowledge it.
class NotificationBanner : public QWidget {
    Q_OBJECT
public:
    // Hands a link's address to the system; false when it could not be opened.
    using LinkOpener = std::function<bool(const QUrl &)>;

    NotificationBanner(const QString &title, const QString &body, std::function<void()> acknowledge,
                       int count, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    // None when nothing else waits.
    QLabel *countLabel() const { return m_count; }
    QPushButton *okButton() const { return m_ok; }

    // Opens `link` as the body's click does: nothing for an invalid address; a failure to open
    // is reported (non-fatal).
    static void openLink(const QString &link);
    // The system's opener unless a test sets another; an empty one restores the system's.
    static void setLinkOpener(LinkOpener opener);
    // The body as rich text: every piece escaped, links underlined in the accent colour.
    static QString bodyHtml(const QString &body);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_ok = nullptr;
};
