/*
 * Shows one message with an OK button in a frameless window that paints its own rounded surface.
 * The constructor prepares the window and its contents, and the paint and show handlers take care
 * of the background and the focus.
 */
#include "feature/presentation/widgets/admin_alert.h"

#include "common/app_theme.h"
#include "common/rounded_window.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kAlertRadius = 12;
}

AdminAlert::AdminAlert(const QString &message, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    RoundedWindow::prepare(this);
    setObjectName(QStringLiteral("AdminAlert"));

    m_text = new QLabel(this);
    // The text may come from the service: shown as it is, never read as markup or links.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(message);
    m_text->setWordWrap(true);
    // Lets the user select the message with the mouse, for example to copy an error text.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    m_text->setMinimumWidth(280);
    m_text->setMaximumWidth(460);

    m_ok = new QPushButton(l10n(L10n::ok), this);
    // Enter anywhere in the dialog presses OK and closes it.
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    m_ok->setMinimumSize(72, 32);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(m_text);
    layout->addWidget(m_ok, 0, Qt::AlignRight);
}

QString AdminAlert::message() const {
    return m_text->text();
}

void AdminAlert::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Without a system frame the dialog has to draw its own background and rounded corners.
    RoundedWindow::paintSurface(painter, this, kAlertRadius);
}

void AdminAlert::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Set on each show, so a reopened dialog starts on OK again.
    m_ok->setFocus(Qt::PopupFocusReason);
}
