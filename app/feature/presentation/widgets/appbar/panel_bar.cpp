/*
 * Builds the strip with the section tab, the document and licence buttons and the account button,
 * and runs the longer jobs behind them. What is visible is worked out in rebuild() from the
 * manager, the account and the busy flag, and is redone whenever one of them changes. Opening the
 * profile and exporting licences are coroutines started without waiting, so the bar may be
 * destroyed while they are suspended. Each therefore holds a guarded pointer to the bar and tests
 * it after waiting, and each has a flag that turns away a second start.
 */
#include "feature/presentation/widgets/appbar/panel_bar.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/pages/rao_documents_page.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "feature/presentation/widgets/downloading_dialog.h"
#include "feature/presentation/widgets/saved_file_notice.h"
#include "feature/presentation/widgets/user_profile/login_alert.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/pages/user_profile.h"
#include "l10n/app_localizations.h"
#include "main/my_app.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

namespace {
constexpr int kTabWidth = 420;

// Takes a guarded pointer by value, so the coroutine has its own copy and a dialog that is already
// deleted is simply not shown.
QCoro::Task<void> showDialog(QPointer<QDialog> dialog)
{
    if (!dialog)
        co_return;
    co_await NavigationService::instance().showDialogWindow(dialog.data());
}
} // namespace

PanelBar::PanelBar(ManagerCubit *manager, AccountCubit *account, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_accountCubit(account)
{
    setObjectName(QStringLiteral("PanelBar"));
    setFixedHeight(44);

    const QString tabText = l10n(L10n::searchTab).toUpper();
    m_tab = new QPushButton(tabText, this);
    m_tab->setObjectName(QStringLiteral("sectionTab"));
    m_tab->setAccessibleName(tabText);
    m_tab->setFixedWidth(kTabWidth);
    m_tab->setCursor(Qt::PointingHandCursor);
    m_tab->setFlat(true);
    // The one colour fills both places marked %1, the text and the underline.
    m_tab->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold;"
                                        " border: none; border-bottom: 2px solid %1;"
                                        " padding: 8px; background: transparent; }")
                             .arg(QColor(AppTheme::kPrimary).name()));

    const QString downloadText = l10n(L10n::downloadLicense);
    m_download = new QPushButton(downloadText, this);
    m_download->setObjectName(QStringLiteral("downloadLicense"));
    m_download->setAccessibleName(downloadText);
    m_download->setCursor(Qt::PointingHandCursor);
    m_download->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2;"
                                             " border-radius: 14px; padding: 4px 14px; }")
                                  .arg(QColor(AppTheme::kPrimary).name(),
                                       QColor(AppTheme::kOnPrimary).name()));
    m_busyRing = new BusyRing(16, 2, QColor(AppTheme::kPrimary), this);

    const QString raoText = l10n(L10n::raoDocuments);
    m_rao = new QPushButton(raoText, this);
    m_rao->setObjectName(QStringLiteral("raoDocuments"));
    m_rao->setAccessibleName(raoText);
    m_rao->setCursor(Qt::PointingHandCursor);
    m_rao->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1;"
                                        " border: 1px solid %1; border-radius: 14px;"
                                        " padding: 4px 14px; }")
                             .arg(QColor(AppTheme::kPrimary).name()));

    m_account = new QToolButton(this);
    m_account->setObjectName(QStringLiteral("accountButton"));
    m_account->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Text before the icon.
    m_account->setLayoutDirection(Qt::RightToLeft);
    m_account->setAutoRaise(true);
    m_account->setCursor(Qt::PointingHandCursor);
    m_account->setIconSize(QSize(20, 20));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(m_tab);
    row->addStretch(1);
    row->addWidget(m_rao);
    row->addWidget(m_download);
    row->addWidget(m_busyRing);
    row->addWidget(m_account);
    // Enter presses the focused button here as space does (these stand on the page, not in a
    // dialog, where Qt would do it by itself).
    for (QPushButton *button : {m_tab, m_rao, m_download})
        button->setAutoDefault(true);

    connect(m_tab, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->categorySet(0);
    });
    connect(m_rao, &QPushButton::clicked, this, [this] { RaoDocumentsPage::openFrom(this); });
    connect(m_download, &QPushButton::clicked, this,
            [this] { fireAndForget(downloadMultipleLicence()); });
    connect(m_account, &QToolButton::clicked, this, &PanelBar::onAccountClicked);
    // Either holder may be null; the bar then leaves out that connection, and rebuild() treats the
    // missing one as nothing selected or not signed in.
    if (m_manager)
        connect(m_manager, &ManagerCubit::stateChanged, this, [this] { rebuild(); });
    if (m_accountCubit)
        connect(m_accountCubit, &AccountCubit::stateChanged, this, [this] { rebuild(); });
    // The signals report only later changes, so the first state has to be applied by hand, once
    // all the widgets exist.
    rebuild();
}

// Derives everything from the current state and keeps nothing from the last call, so it can be
// called at any time and as often as needed.
void PanelBar::rebuild()
{
    const bool ticked = m_manager && !m_manager->state().downloadSelection.isEmpty();
    m_download->setVisible(ticked);
    m_rao->setVisible(m_manager && m_manager->state().scene == SelectedScene::downloadsScene);
    // Needs both: the ring disappears with the download button if the selection is emptied while
    // an export is still running.
    m_busyRing->setVisible(ticked && m_busy);

    const bool signedIn = m_accountCubit && m_accountCubit->isSignedIn();
    if (signedIn) {
        // std::get throws if the state holds another alternative, so this read must stay behind
        // the isSignedIn() test.
        const auto &state = std::get<AccountLoginedState>(m_accountCubit->state());
        m_account->setText(state.account.user);
        m_account->setIcon(AppBarIcons::account(QColor(AppTheme::kOnSurface)));
        m_account->setAccessibleName(state.account.user);
    } else {
        const QString text = l10n(L10n::profile).toUpper();
        m_account->setText(text);
        m_account->setIcon(AppBarIcons::account(QColor(AppTheme::kOnSurface)));
        m_account->setAccessibleName(text);
    }
}

// The flag does two jobs: it shows the ring through rebuild() and makes downloadMultipleLicence()
// refuse a second run.
void PanelBar::setBusy(bool busy)
{
    m_busy = busy;
    rebuild();
}

void PanelBar::onAccountClicked()
{
    if (m_accountCubit && m_accountCubit->isSignedIn()) {
        fireAndForget(openProfile());
        return;
    }
    // Repeated clicks must not stack login dialogs on each other.
    if (LoginAlert::isOpen())
        return;
    auto *alert = new LoginAlert(m_accountCubit, m_manager, window());
    fireAndForget(showDialog(alert));
}

QCoro::Task<void> PanelBar::openProfile()
{
    // One page per click, however long the profile takes to load.
    if (m_openingProfile)
        co_return;
    m_openingProfile = true;
    // The bar can go away during the wait below, so from there on it is reached only through this
    // pointer, in the guard too.
    QPointer<PanelBar> self(this);
    // Cleared however the load ends, so a failed load does not lock the button.
    const auto reopen = qScopeGuard([self] {
        if (self)
            self->m_openingProfile = false;
    });
    MyApp *root = MyApp::of(this);
    if (root && root->isRegistered<ProfileCubit>()) {
        // The local shared pointer keeps the profile holder alive while the coroutine is suspended
        // in it.
        std::shared_ptr<ProfileCubit> profile = root->provided<ProfileCubit>();
        // The page is opened only after the load has ended. An exception from here leaves the
        // coroutine, so no page opens, but the guard still clears the flag.
        co_await profile->profileGet();
    }
    // Nothing of the bar may be touched after the wait until this has been tested.
    if (!self)
        co_return;
    // The page works with the same holders as this bar.
    UserProfileHolders holders = UserProfile::rootHolders(self);
    holders.account = self->m_accountCubit;
    holders.manager = self->m_manager;
    NavigationService::instance().navigateTo(
        new UserProfile(holders, ProfileCacheOps::standard(), self->window()));
}

QCoro::Task<void> PanelBar::downloadMultipleLicence()
{
    // The flag is set before the first wait, so a second click during the export or its notice
    // ends here.
    if (!m_manager || m_busy)
        co_return;
    QPointer<PanelBar> self(this);
    // Copied to a local because the code after the waits still needs the manager when the bar may
    // be gone. The manager itself must outlive the coroutine.
    ManagerCubit *manager = m_manager;
    setBusy(true);

    // A copy taken at the start: ticking other rows during the export does not change what is
    // exported.
    QList<int> ids = manager->state().downloadSelection;
    std::optional<int> setId;
    if (manager->state().selectedSet)
        setId = manager->state().selectedSet->id;
    // Starts as failed, so an exception, which leaves it untouched, leads to the error notice.
    LicenseExportResult answer = LicenseExportResult::failed;
    std::exception_ptr error;
    try {
        answer = co_await manager->licenseBundleExport(std::move(ids), setId);
    } catch (...) {
        // Only stored here, since co_await is not allowed inside a handler; the logging and the
        // notice with its wait follow after it.
        error = std::current_exception();
    }
    if (error)
        logger().log(QStringLiteral("Licence bundle failed: ") + describeError(error));

    const DownloadingDialog::Mode mode = answer == LicenseExportResult::saved
                                             ? DownloadingDialog::Mode::success
                                             : DownloadingDialog::Mode::error;
    // If the bar is gone the notice still appears, only without a parent.
    QPointer<QDialog> notice = new DownloadingDialog(mode, self ? self->window() : nullptr);
    // Not awaited, so that the timer below runs while the notice is on screen.
    fireAndForget(showDialog(notice));
    co_await QCoro::sleepFor(std::chrono::milliseconds(kNoticeMs));
    // This notice is closed, not whatever dialog may have opened over it meanwhile (a login
    // asked for by a refused session).
    if (notice)
        notice->reject();

    // The path is asked for only after a saved export, and needs the bar, which the second notice
    // is shown from. With no path that notice is left out.
    if (answer == LicenseExportResult::saved && self) {
        if (const std::optional<QString> path = manager->licenseBundlePath())
            SavedFileNotice::show(self, l10n(L10n::licenseSavedTo), *path);
    }
    // Runs after success and failure alike, and even without the bar, as it concerns the manager
    // only.
    manager->clearDownloadedSoundNumber();
    // Comes last, so the export stays locked until its notice has closed and not just until the
    // file is written.
    if (self)
        self->setBusy(false);
}

void PanelBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(AppTheme::kPageBackground));
    // Painted over the background; at the fixed height of 44 it is row 43.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(AppTheme::kOutline));
}
