/*
 * Shows the state of the shared AudioEngineProvisioner as a row of icon, text and thin progress
 * bar. The constructor connects four of the provisioner's change signals to refresh, which ignores
 * what changed and rebuilds the row from the current stage, progress, time left and error text.
 * The banner keeps no copy of that state, so refresh can run at any time and in any order of
 * signals.
 */
#include "feature/presentation/widgets/stems/engine_download_banner.h"

#include "common/app_theme.h"
#include "core/services/audio_engine_provisioner.h"
#include "feature/presentation/widgets/stems/stems_dialogs.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <cmath>

EngineDownloadBanner::EngineDownloadBanner(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
    , m_bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("engineDownloadBanner"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_bar);
    m_bar->setFixedWidth(140);
    m_bar->setFixedHeight(6);
    m_bar->setTextVisible(false);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                        "QProgressBar::chunk { border-radius: 3px; background: %2; }")
                             .arg(QColor(AppTheme::kOutline).name(), QColor::fromRgba(AppTheme::kPrimary).name()));
    auto &provisioner = AudioEngineProvisioner::instance();
    connect(&provisioner, &AudioEngineProvisioner::stageChanged, this, &EngineDownloadBanner::refresh);
    connect(&provisioner, &AudioEngineProvisioner::progressChanged, this, &EngineDownloadBanner::refresh);
    connect(&provisioner, &AudioEngineProvisioner::timeLeftChanged, this, &EngineDownloadBanner::refresh);
    connect(&provisioner, &AudioEngineProvisioner::errorTextChanged, this, &EngineDownloadBanner::refresh);
    // The signals report later changes, so a download already running when the banner is created
    // has to be picked up here. When there is nothing to show, this also hides the banner
    // explicitly, so showing the parent does not reveal it.
    refresh();
}

QString EngineDownloadBanner::timeLeftText(std::optional<std::chrono::seconds> left)
{
    // Zero and negative values are treated like an unknown time, which drops this part of the text
    // entirely.
    if (!left || left->count() <= 0)
        return {};
    const QString prefix = l10n(L10n::engineTimeLeft);
    if (left->count() < 60)
        return prefix + QString::number(left->count()) + l10n(L10n::engineSecondsLeft);
    // Whole minutes, rounded down: 59 seconds is still shown in seconds, 60 to 119 seconds give 1,
    // and 150 seconds give 2.
    return prefix + QString::number(left->count() / 60) + l10n(L10n::engineMinutesLeft);
}

void EngineDownloadBanner::refresh()
{
    const auto &p = AudioEngineProvisioner::instance();
    switch (p.stage()) {
    case ProvisionStage::idle:
    case ProvisionStage::ready:
        hide();
        return;
    case ProvisionStage::downloading:
        m_icon->setPixmap(stemsIcon(StemsDialogShell::Icon::download, QColor::fromRgba(AppTheme::kPrimary), 16));
        // Removes the error colour that a failed attempt before this one may have left on the
        // label.
        m_text->setStyleSheet({});
        m_text->setText(l10n(L10n::engineDownloading) +
                        QString::number(qRound(p.progress() * 100)) + u'%' + timeLeftText(p.timeLeft()));
        // A moving bar until the size is known.
        m_bar->setRange(0, p.progress() == 0 ? 0 : 1000);
        // The bar counts in thousandths while the text shows whole percent: a progress of 0.25
        // gives 250 here and 25 in the text.
        m_bar->setValue(int(p.progress() * 1000));
        m_bar->show();
        break;
    case ProvisionStage::failed:
        m_icon->setPixmap(stemsIcon(StemsDialogShell::Icon::error, QColor::fromRgba(AppTheme::kError), 16));
        m_text->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(AppTheme::kError).name()));
        // The provisioner's own reason wins, and the general message stands in when it has none.
        m_text->setText(p.errorText().value_or(l10n(L10n::engineDownloadFailed)));
        // The downloading case shows the bar again, so a new attempt after a failure gets it back.
        m_bar->hide();
        break;
    }
    show();
}
