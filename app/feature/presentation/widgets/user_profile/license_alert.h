#pragma once

#include "feature/presentation/widgets/user_profile/account_dialog_parts.h"

class QPushButton;
class QTextBrowser;

// The licence policy shown before signing up. It can only be accepted once its text has been
// scrolled to the end; it closes with kAccepted or kDeclined, or with neither (Escape) when the
// user closed it without an answer.
class LicenseAlert : public RoundedDialog {
    Q_OBJECT
public:
    static constexpr int kAccepted = 1;
    static constexpr int kDeclined = 2;

    explicit LicenseAlert(QWidget *parent = nullptr);

    QTextBrowser *view() const { return m_view; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *declineButton() const { return m_decline; }
    bool isLoaded() const { return m_loaded; }

    // Whether the text has been scrolled to its end.
    bool isReadToEnd() const;

private:
    void load();

    QTextBrowser *m_view = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_decline = nullptr;
    bool m_loaded = false;
};
