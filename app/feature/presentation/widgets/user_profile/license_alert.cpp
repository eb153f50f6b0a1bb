/*
 * Shows the licence text in a scrolling view and closes with kAccepted or kDeclined. The
 * constructor builds the view and buttons, sizes the view to the window behind it, then loads the
 * text. m_loaded records whether the real text arrived, and accepting depends on both that flag
 * and the scroll position at the moment of the click.
 */
#include "feature/presentation/widgets/user_profile/license_alert.h"

#include "common/app_theme.h"
#include "core/platform/async_task.h"
#include "core/services/client_error_reporter.h"
#include "l10n/app_localizations.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
const QString kLicenseAsset = QStringLiteral("assets/license.htm");
constexpr int kTextWidth = 600;

// The policy in the interface language: assets/license_<code>.htm where a translation is
// bundled, otherwise the Russian original.
QString licenseAsset() {
    // For a locale "de" this looks for "assets/license_de.htm" among the resources and falls back
    // to kLicenseAsset if it is absent. Callers add the ":/" prefix themselves.
    const QString language = AppLocalizations::current().localeName();
    if (language.isEmpty() || AppLocalizations::current().isRussian())
        return kLicenseAsset;
    const QString translated = QStringLiteral("assets/license_%1.htm").arg(language);
    return QFile::exists(QStringLiteral(":/") + translated) ? translated : kLicenseAsset;
}
} // namespace

LicenseAlert::LicenseAlert(QWidget *parent)
    : RoundedDialog(parent) {
    setObjectName(QStringLiteral("LicenseAlert"));
    setAccessibleName(l10n(L10n::signUpConsentLink));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);

    m_view = new QTextBrowser(this);
    m_view->setObjectName(QStringLiteral("licenseText"));
    // Following a link would make the browser load its target in place of the licence text.
    m_view->setOpenLinks(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setStyleSheet(QStringLiteral("QTextBrowser { color: %1; background: transparent;"
                                         " font-size: 10pt; }")
                              .arg(QColor(Qt::gray).name()));
    // As high as the main window allows, also when opened over other dialogs.
    const QWidget *top = parent ? parent->window() : nullptr;
    // Climbs from dialog to dialog until it meets a window that is no dialog or has no parent. A
    // null `top` ends the loop at once, as the cast then gives null.
    while (qobject_cast<const QDialog *>(top) && top->parentWidget())
        top = top->parentWidget()->window();
    const int windowHeight = top ? top->height() : 800;
    // A window 900 high gives a view of 700, one 300 high gives the minimum of 200, and without a
    // parent 800 is assumed, giving 600.
    m_view->setFixedSize(kTextWidth, qMax(200, windowHeight - 200));
    layout->addWidget(m_view, 0, Qt::AlignHCenter);

    m_decline = new QPushButton(l10n(L10n::licenseDecline), this);
    m_decline->setObjectName(QStringLiteral("licenseDecline"));
    m_decline->setAutoDefault(false);
    m_accept = AccountDialogParts::primaryButton(l10n(L10n::licenseAccept), this,
                                                 QStringLiteral("licenseAccept"));
    // Lowers the 50 that primaryButton sets.
    m_accept->setMinimumHeight(36);
    m_accept->setMinimumWidth(120);
    m_accept->setToolTip(l10n(L10n::licenseScrollHint));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_decline);
    buttons->addWidget(m_accept);
    layout->addLayout(buttons);

    connect(m_decline, &QPushButton::clicked, this, [this] { done(kDeclined); });
    // The button stays enabled throughout; a click before the end of the text does nothing, and
    // the tooltip tells the user to scroll.
    connect(m_accept, &QPushButton::clicked, this, [this] {
        if (isReadToEnd())
            done(kAccepted);
    });
    load();
    // With the focus on the text, the keyboard scrolls it straight away.
    m_view->setFocus();
}

bool LicenseAlert::isReadToEnd() const {
    // Text that fits the view without scrolling has been seen whole: on a tall screen there
    // is nothing to scroll, and the consent must still be possible.
    const QScrollBar *bar = m_view->verticalScrollBar();
    // Without scrolling, value and maximum are both 0 and the test holds, so m_loaded is what
    // stops the consent when just the error text is shown. It looks at the present position:
    // scrolling back up makes it false again.
    return m_loaded && bar->value() == bar->maximum();
}

// Needs m_view to exist. On failure m_loaded stays false, so the dialog can be declined but not
// accepted; the user sees a message and the cause goes to the error reporter.
void LicenseAlert::load() {
    const QString asset = licenseAsset();
    QFile file(QStringLiteral(":/") + asset);
    if (file.open(QIODevice::ReadOnly)) {
        m_view->setHtml(QString::fromUtf8(file.readAll()));
        m_loaded = true;
        return;
    }
    QString message = QStringLiteral("License asset load failed: ") + asset +
                      QStringLiteral(" — ") + file.errorString();
    fireAndForget(ClientErrorReporter::report(std::move(message), QString()));
    m_view->setPlainText(l10n(L10n::licenseLoadFailed));
}
