#pragma once

#include <QLabel>
#include <functional>

class QPushButton;

// A short message along the bottom of a page that goes away on its own; a newer one replaces
// it. Owned by the page it is shown on.
class SnackBar : public QLabel {
    Q_OBJECT
public:
    static constexpr int kShownMs = 3000;

    // A message with an action stays this long, so there is time to reach the action.
    static constexpr int kShownWithActionMs = 8000;

    // A widget along the host's bottom edge that carries this property (true) is kept clear:
    // the message sits above it rather than over it (the notification banner).
    static constexpr const char *kKeepClearProperty = "snackBarKeepsClear";

    // Shows `text` over the bottom of `host`, replacing a snack bar already shown there.
    static SnackBar *show(QWidget *host, const QString &text);
    // The same with a button at its right end that runs `action` (and closes the message).
    static SnackBar *show(QWidget *host, const QString &text, const QString &actionText,
                          std::function<void()> action);

    // The action's button, or null.
    QPushButton *actionButton() const { return m_action; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SnackBar(QWidget *host);
    void place();

    QPushButton *m_action = nullptr;
};
