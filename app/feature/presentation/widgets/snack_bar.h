#pragma once

#include <QLabel>

// A short message along the bottom of a page that goes away on its own; a newer one replaces
// it. Owned by the page it is shown on.
class SnackBar : public QLabel {
    Q_OBJECT
public:
    static constexpr int kShownMs = 3000;

    // Shows `text` over the bottom of `host`, replacing a snack bar already shown there.
    static SnackBar *show(QWidget *host, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SnackBar(QWidget *host);
    void place();
};
