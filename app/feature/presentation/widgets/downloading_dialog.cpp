/*
 * Builds a fixed square, frameless, modal dialog whose content is chosen once, from the mode given
 * to the constructor. The loading mode holds just a busy ring, while the two result modes hold an
 * icon above a small text. Painting depends on the same mode, and Escape is swallowed, so closing
 * is left to the caller.
 */
#include "feature/presentation/widgets/downloading_dialog.h"

#include "common/app_theme.h"
#include "common/rounded_window.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "l10n/app_localizations.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kSide = 100;
constexpr QRgb kSuccessGreen = 0xFF4CAF50;
constexpr QRgb kErrorRed = 0xFFE53935;
} // namespace

// The mode has no setter, so going from loading to a result takes a new dialog.
DownloadingDialog::DownloadingDialog(Mode mode, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("DownloadingDialog"));
    RoundedWindow::prepare(this);
    setModal(true);
    setFixedSize(kSide, kSide);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 6);
    layout->setSpacing(4);

    if (m_mode != Mode::loading) {
        const bool success = m_mode == Mode::success;
        // Set only in the result modes, which is why text() is empty while loading.
        m_text = success ? successText() : errorText();
        auto *icon = new QLabel(this);
        const QIcon picture = success ? AppBarIcons::check(QColor(kSuccessGreen))
                                      : AppBarIcons::close(QColor(kErrorRed));
        icon->setPixmap(picture.pixmap(28, 28));
        icon->setAlignment(Qt::AlignCenter);
        auto *label = new QLabel(m_text, this);
        label->setObjectName(QStringLiteral("downloadingText"));
        // The side margins of 6 leave 88 of the 100 pixels for the text, so longer messages need
        // to wrap.
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        QFont small = label->font();
        small.setPixelSize(9);
        label->setFont(small);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::kOnSurface).name()));
        layout->addWidget(icon);
        layout->addWidget(label, 1);
        setAccessibleName(m_text);
    } else {
        auto *ring = new BusyRing(40, 4, QColor(AppTheme::kPrimary), this);
        layout->addWidget(ring, 0, Qt::AlignCenter);
        // The ring carries no text, so the dialog's accessible name tells assistive tools what is
        // going on.
        setAccessibleName(l10n(L10n::licenseLoading));
    }
}

QString DownloadingDialog::text() const
{
    return m_text;
}

QString DownloadingDialog::successText()
{
    return l10n(L10n::licenseSaved);
}

QString DownloadingDialog::errorText()
{
    return l10n(L10n::licenseFailed);
}

void DownloadingDialog::paintEvent(QPaintEvent *)
{
    // While loading only the ring shows, on a transparent background without a shadow; a
    // desktop without translucent windows gets the plain surface instead of a black square.
    if (m_mode == Mode::loading && RoundedWindow::translucencyAvailable())
        return;
    QPainter painter(this);
    RoundedWindow::paintSurface(painter, this, 12);
}

void DownloadingDialog::keyPressEvent(QKeyEvent *event)
{
    // The caller closes the notice after its delay.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would reject the dialog on Escape; accepting the event and returning early
        // prevents that. Other keys keep their usual handling.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
