/*
 * Builds the profile page once from the state holders it is given, then keeps it current by
 * rewriting single labels when the account or manager state changes. The cache button goes through
 * measuring, asking, clearing and measuring again, and m_cacheSize and m_clearing decide its
 * label. Work that waits is written as coroutines started with fireAndForget. The page can be
 * closed during a wait, so those that touch its members afterwards hold a QPointer to it and test
 * it first. Holders may be null; the page then skips what needs them or shows its empty text.
 */
#include "feature/presentation/pages/user_profile.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/services/client_error_reporter.h"
#include "core/services/temp_files_janitor.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/pass_change/pass_change_cubit.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"
#include "feature/presentation/pages/rao_documents_page.h"
#include "feature/presentation/widgets/admin_alert.h"
#include "feature/presentation/widgets/appbar/app_bar_content.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/user_profile/account_dialog_parts.h"
#include "feature/presentation/widgets/user_profile/folder_picker_dialog.h"
#include "feature/presentation/widgets/user_profile/profile_buttons.h"
#include "feature/presentation/widgets/user_profile/user_input_profile.h"
#include "l10n/app_localizations.h"
#include "main/my_app.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kProfileColumnWidth = 1160;
const QSize kLargeButton(300, 100);
constexpr int kLargeFont = 15;
constexpr int kLargeRadius = 50;

// Turns a missing root or a throwing lookup into a null pointer, so the page can still be built
// with the holders that do exist. The result is a plain pointer that gives the page no ownership.
template <typename T> T *providedOrNull(MyApp *root) {
    if (!root)
        return nullptr;
    try {
        return root->provided<T>().get();
    } catch (const std::exception &error) {
        logger().log(QStringLiteral("Profile page: no state holder: ") +
                     QString::fromUtf8(error.what()));
        return nullptr;
    }
}

// Each holder is looked up on its own, so one that cannot be provided stays null without affecting
// the others.
UserProfileHolders profileHoldersFromRoot(QWidget *parent) {
    MyApp *root = MyApp::of(parent);
    UserProfileHolders holders;
    holders.account = providedOrNull<AccountCubit>(root);
    holders.manager = providedOrNull<ManagerCubit>(root);
    holders.profile = providedOrNull<ProfileCubit>(root);
    holders.passChange = providedOrNull<PassChangeCubit>(root);
    holders.searchBloc = providedOrNull<SoundSearchBloc>(root);
    holders.autocomplete = providedOrNull<AutocompleteCubit>(root);
    return holders;
}

// Shows the dialog and waits for its result code. A dialog that is already gone counts as
// rejected, so callers handle it just like a cancelled one.
QCoro::Task<int> showProfileDialog(QPointer<QDialog> dialog) {
    if (!dialog)
        co_return QDialog::Rejected;
    co_return co_await NavigationService::instance().showDialogWindow(dialog.data());
}

// Takes the text by value because the coroutine outlives the call that started it: callers pass
// temporaries and do not wait for the notice to close.
QCoro::Task<void> showNotice(QString text, QWidget *parent) {
    co_await showProfileDialog(new AdminAlert(text, parent));
}

QWidget *profileCard(QWidget *parent, const QString &name, QSize size) {
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->setFixedSize(size);
    // Lets a plain widget paint the background given by its style sheet. The selector carries the
    // object name, as in QWidget#folderCard, so the labels and buttons inside the card do not
    // inherit the surface colour and rounding.
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: 16px; }")
                              .arg(name, QColor(AppTheme::kSurface).name()));
    return widget;
}
} // namespace

// Binds the operations to the temporary files cleaner. The page reaches the cache only through
// this struct, so the other constructor can be given different operations. The first three return
// tasks to be awaited, while formatBytes answers at once.
ProfileCacheOps ProfileCacheOps::standard() {
    ProfileCacheOps ops;
    ops.cacheSize = [] { return TempFilesJanitor::cacheSize(); };
    ops.clearCache = [] { return TempFilesJanitor::clearCache(); };
    ops.handedOutCount = [] { return TempFilesJanitor::handedOutCount(); };
    ops.formatBytes = TempFilesJanitor::formatBytes;
    return ops;
}

// The holders are looked up from the parent, not from this page, because the lookup runs before
// the page itself is constructed.
UserProfile::UserProfile(QWidget *parent)
    : UserProfile(profileHoldersFromRoot(parent), ProfileCacheOps::standard(), parent) {}

UserProfileHolders UserProfile::rootHolders(QWidget *widget) {
    return profileHoldersFromRoot(widget);
}

UserProfile::UserProfile(UserProfileHolders holders, ProfileCacheOps cache, QWidget *parent)
    : QWidget(parent)
    , m_holders(holders)
    , m_cacheOps(std::move(cache))
    , m_versionText(QStringLiteral("…")) {
    setObjectName(QStringLiteral("UserProfile"));
    setAutoFillBackground(true);
    // The widgets must exist before anything below runs: readCacheSize ends by writing to the
    // cache button, and the version text is set on its button. Until then build() uses the
    // placeholder given to m_versionText above.
    build();
    // The lambda captures nothing and takes the holder as a parameter, because a coroutine keeps
    // its parameters in its own frame while the captures of a temporary lambda would be gone after
    // the first suspension.
    if (m_holders.profile)
        fireAndForget([](QPointer<ProfileCubit> profile) -> QCoro::Task<void> {
            if (profile)
                co_await profile->profileGet();
        }(m_holders.profile));
    // Not waited for: the page appears at once with the plain clear label, and the size is added
    // when the measurement arrives.
    fireAndForget(readCacheSize());
    m_versionText = versionText();
    m_version->setText(m_versionText);
    m_version->setAccessibleName(m_versionText);
}

UserProfile::~UserProfile() = default;

// Splits at the last space and shortens what follows to seven characters: "2.1.0+7 abcdef012345"
// becomes "2.1.0+7 (abcdef0)". A text without a space, or the word "unknown", gives the localised
// unknown label instead.
QString UserProfile::versionText() {
    const QString text = ClientErrorReporter::appVersionText();
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    if (text == QLatin1String("unknown") || space < 0)
        return l10n(L10n::versionUnknown);
    return text.left(space) + QStringLiteral(" (") + text.mid(space + 1).left(7) + QLatin1Char(')');
}

// Creates the whole widget tree, connects it and fills in the first values. It is called once,
// from the constructor; later changes go through the rebuild methods, which only alter existing
// labels.
void UserProfile::build() {
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *appBar = new AppBarContent(false, m_holders.manager, m_holders.searchBloc,
                                     m_holders.autocomplete, this);
    appBar->setFixedHeight(44);
    page->addWidget(appBar);

    auto *scroll = new QScrollArea(this);
    // The content follows the width of the scroll area, which gives the stretches around the
    // fixed-width column room to centre it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(8, 8, 8, 24);
    auto *back = new QToolButton(content);
    back->setObjectName(QStringLiteral("profileBack"));
    back->setIcon(AppBarIcons::arrowLeft(QColor(AppTheme::kOnSurface)));
    back->setIconSize(QSize(40, 40));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setAccessibleName(l10n(L10n::back));
    back->setToolTip(l10n(L10n::back));
    outer->addWidget(back, 0, Qt::AlignTop);
    outer->addStretch(1);
    auto *columnWidget = new QWidget(content);
    columnWidget->setFixedWidth(kProfileColumnWidth);
    auto *column = new QVBoxLayout(columnWidget);
    column->setSpacing(20);
    outer->addWidget(columnWidget);
    outer->addStretch(1);

    // 1. Who is signed in.
    auto *header = new QHBoxLayout;
    m_avatar = new QLabel(columnWidget);
    m_avatar->setObjectName(QStringLiteral("profileAvatar"));
    m_avatar->setFixedSize(50, 50);
    m_avatar->setAlignment(Qt::AlignCenter);
    // The radius is half of the 50 pixel side, which turns the square label into a circle.
    // Changing the size means changing both.
    m_avatar->setStyleSheet(QStringLiteral("QLabel { border: 2px solid %1; border-radius: 25px;"
                                           " color: white; font-size: 20px; }")
                                .arg(QColor(AppTheme::kPrimary).name()));
    m_userName = new QLabel(columnWidget);
    m_userName->setObjectName(QStringLiteral("profileUserName"));
    m_userName->setStyleSheet(
        QStringLiteral("color: %1; font-size: 20px;").arg(QColor(AppTheme::kPrimary).name()));
    m_logout = ProfileButtons::rounded(l10n(L10n::profileLogout), columnWidget, QSize(130, 34), 18,
                                       14, QColor(AppTheme::kError), Qt::white);
    m_logout->setObjectName(QStringLiteral("profileLogout"));
    header->addWidget(m_avatar);
    header->addWidget(m_userName);
    header->addStretch(1);
    header->addWidget(m_logout);
    column->addLayout(header);

    // 2. The download folder, and 3. the four large buttons beside it.
    auto *middle = new QHBoxLayout;
    QWidget *folderCard = profileCard(columnWidget, QStringLiteral("folderCard"), QSize(372, 208));
    auto *folderLayout = new QVBoxLayout(folderCard);
    folderLayout->setContentsMargins(16, 16, 16, 16);
    auto *folderTitle = new QLabel(l10n(L10n::downloadPathTitle), folderCard);
    folderTitle->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    folderLayout->addWidget(folderTitle);
    auto *folderRow = new QHBoxLayout;
    auto *folderIcon = new QLabel(QStringLiteral("📁"), folderCard);
    folderIcon->setStyleSheet(QStringLiteral("font-size: 24px;"));
    m_folderText = new QLabel(folderCard);
    m_folderText->setObjectName(QStringLiteral("folderPath"));
    m_folderText->setWordWrap(true);
    // Room for two lines of text plus four pixels. rebuildFolder shortens long paths with this
    // height in mind.
    m_folderText->setMaximumHeight(m_folderText->fontMetrics().lineSpacing() * 2 + 4);
    m_folderText->setStyleSheet(
        QStringLiteral("color: %1;").arg(QColor(AppTheme::kOnSurface).name()));
    folderRow->addWidget(folderIcon, 0, Qt::AlignTop);
    folderRow->addWidget(m_folderText, 1);
    folderLayout->addLayout(folderRow);
    folderLayout->addStretch(1);
    m_folderButton = ProfileButtons::rounded(l10n(L10n::changeFolder), folderCard);
    m_folderButton->setObjectName(QStringLiteral("folderEdit"));
    folderLayout->addWidget(m_folderButton, 0, Qt::AlignRight);
    middle->addWidget(folderCard, 0, Qt::AlignTop);
    middle->addStretch(1);

    auto *grid = new QGridLayout;
    grid->setSpacing(16);
    // Captures by reference, which is fine because the lambda is only called here in build(). It
    // gives the four buttons one size and font, and an object name to find them by.
    auto large = [&](const QString &text, const QString &name) {
        QPushButton *button =
            ProfileButtons::rounded(text, columnWidget, kLargeButton, kLargeRadius, kLargeFont);
        button->setObjectName(name);
        return button;
    };
    m_rao = large(l10n(L10n::raoDocuments), QStringLiteral("profileRao"));
    m_support = large(l10n(L10n::technicalSupport), QStringLiteral("profileSupport"));
    m_cache = large(l10n(L10n::cacheClear), QStringLiteral("profileCache"));
    m_version = large(m_versionText, QStringLiteral("profileVersion"));
    grid->addWidget(m_rao, 0, 0);
    grid->addWidget(m_support, 0, 1);
    grid->addWidget(m_cache, 1, 0);
    grid->addWidget(m_version, 1, 1);
    middle->addLayout(grid);
    column->addLayout(middle);

    // 4. The two sections.
    const UserInputProfile::Holders sectionHolders{m_holders.account, m_holders.manager,
                                                   m_holders.profile, m_holders.passChange};
    auto *sections = new QHBoxLayout;
    // Both sections are the same widget class; the kind passed in decides which one it is. They
    // receive the same holders as the page, including any that are null.
    m_personal =
        new UserInputProfile(UserInputProfile::Kind::personal, sectionHolders, columnWidget);
    m_password =
        new UserInputProfile(UserInputProfile::Kind::password, sectionHolders, columnWidget);
    sections->addWidget(m_personal, 0, Qt::AlignTop);
    sections->addStretch(1);
    sections->addWidget(m_password, 0, Qt::AlignTop);
    column->addLayout(sections);
    column->addStretch(1);

    connect(back, &QToolButton::clicked, this, [] { NavigationService::instance().goBack(); });
    connect(m_logout, &QPushButton::clicked, this, &UserProfile::logout);
    connect(m_folderButton, &QPushButton::clicked, this, [this] { fireAndForget(chooseFolder()); });
    connect(m_rao, &QPushButton::clicked, this, [this] { RaoDocumentsPage::openFrom(this); });
    connect(m_support, &QPushButton::clicked, this, [this] { fireAndForget(openSupport()); });
    connect(m_cache, &QPushButton::clicked, this, [this] { fireAndForget(pressCache()); });
    connect(m_version, &QPushButton::clicked, this, &UserProfile::pressVersion);
    // Without a holder there is nothing to listen to, so the header or folder keeps the text set
    // by the first rebuild below. The page is the context object, so the connections end with it.
    if (m_holders.account)
        connect(m_holders.account, &AccountCubit::stateChanged, this, [this] { rebuildHeader(); });
    if (m_holders.manager)
        connect(m_holders.manager, &ManagerCubit::stateChanged, this, [this] { rebuildFolder(); });
    // The signals report only later changes, so the current state is read once here. This has to
    // come after the labels and the cache button are created.
    rebuildHeader();
    rebuildFolder();
    rebuildCache();
}

// Reads the user name only when the account state is the signed-in alternative; in other states,
// or without a holder, the name stays empty. A user "anna" gets the avatar "A", and an empty name
// gets "U" and the nobody text.
void UserProfile::rebuildHeader() {
    QString user;
    if (m_holders.account) {
        if (const auto *signedIn = std::get_if<AccountLoginedState>(&m_holders.account->state()))
            user = signedIn->account.user;
    }
    m_avatar->setText(user.isEmpty() ? QStringLiteral("U") : user.left(1).toUpper());
    m_userName->setText(user.isEmpty() ? l10n(L10n::profileNobody) : user);
}

// Shows the manager's download folder, or the no-folder text when it is unset. A null manager is
// treated like an unset folder, so the dereference below is reached only with a value.
void UserProfile::rebuildFolder() {
    const std::optional<QString> folder =
        m_holders.manager ? m_holders.manager->state().downloadDirectory : std::nullopt;
    if (ProfileFolders::isUnset(folder)) {
        m_folderText->setText(l10n(L10n::noFolderSelected));
        // Clears the tooltip too, or the path of an earlier folder would still appear over the
        // no-folder text.
        m_folderText->setToolTip(QString());
        return;
    }
    // At most two lines, cut with an ellipsis; the whole path in the tooltip.
    const QFontMetrics metrics = m_folderText->fontMetrics();
    // This comes to 300 pixels, so a path wider than 600 is shortened in the middle, which keeps
    // both its start and its last folder readable. A path of 700 pixels is cut to 600, and one of
    // 500 stays whole.
    const int width = qMax(100, 300);
    QString shown = *folder;
    if (metrics.horizontalAdvance(shown) > 2 * width)
        shown = metrics.elidedText(shown, Qt::ElideMiddle, 2 * width);
    m_folderText->setText(shown);
    m_folderText->setToolTip(*folder);
}

// The order of the tests matters. Clearing wins over any known size; a missing size means not
// measured yet and shows the plain label, while a measured zero shows the empty label. Only a size
// above zero is appended to the text.
void UserProfile::rebuildCache() {
    QString label;
    if (m_clearing)
        label = l10n(L10n::cacheClearing);
    else if (!m_cacheSize)
        label = l10n(L10n::cacheClear);
    else if (*m_cacheSize == 0)
        label = l10n(L10n::cacheEmpty);
    else
        label =
            l10n(L10n::cacheClear) + QStringLiteral(" · ") + m_cacheOps.formatBytes(*m_cacheSize);
    m_cache->setText(label);
    m_cache->setAccessibleName(label);
}

QCoro::Task<void> UserProfile::readCacheSize() {
    QPointer<UserProfile> self(this);
    // The function is copied into the coroutine, so it stays alive through the wait even if the
    // page and its m_cacheOps are destroyed meanwhile.
    auto measure = m_cacheOps.cacheSize;
    const qint64 size = co_await measure();
    if (!self)
        co_return;
    // The size is stored before the label is rebuilt, since rebuildCache reads it from the member.
    m_cacheSize = size;
    rebuildCache();
}

// Runs one press of the cache button from start to end. cacheSettled is emitted on the ways out
// that did the work or were declined, but not when a clearing is already running or the page has
// gone during a wait.
QCoro::Task<void> UserProfile::pressCache() {
    if (m_clearing)
        co_return;
    QPointer<UserProfile> self(this);
    // With no size, or a size of zero, the press only measures again. If files have appeared since
    // the last measurement, the label then shows their size, and a second press is needed to be
    // asked about clearing them.
    if (!m_cacheSize || *m_cacheSize == 0) {
        co_await readCacheSize();
        if (self)
            Q_EMIT self->cacheSettled();
        co_return;
    }
    // Copied for the same reason as in readCacheSize: the operations are used across several
    // waits. The formatter is also needed at the very end.
    const ProfileCacheOps ops = m_cacheOps;
    int handedOut = 0;
    // The counter is optional. Without one the count stays zero and the question leaves out the
    // extra paragraph.
    if (ops.handedOutCount) {
        auto counting = ops.handedOutCount();
        handedOut = co_await std::move(counting);
        if (!self)
            co_return;
    }

    auto *question = new RoundedDialog(window());
    question->setObjectName(QStringLiteral("cacheQuestion"));
    auto *layout = new QVBoxLayout(question);
    layout->setContentsMargins(24, 20, 24, 16);
    QString questionText = l10n(L10n::cacheClearQuestionStart) + ops.formatBytes(*m_cacheSize) +
                           l10n(L10n::cacheClearQuestionEnd);
    // Said before anything is deleted: these files may sit in an editing project.
    if (handedOut > 0)
        questionText += QStringLiteral("\n\n") + l10n(L10n::cacheHandedOut).arg(handedOut);
    auto *text = new QLabel(questionText, question);
    text->setObjectName(QStringLiteral("cacheQuestionText"));
    text->setWordWrap(true);
    text->setMaximumWidth(460);
    text->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *no = new QPushButton(l10n(L10n::cacheClearNo), question);
    no->setObjectName(QStringLiteral("cacheNo"));
    auto *yes = new QPushButton(l10n(L10n::cacheClearYes), question);
    yes->setObjectName(QStringLiteral("cacheYes"));
    // Enter confirms the clearing, since yes is the default button and also takes the focus below.
    yes->setDefault(true);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    layout->addLayout(buttons);
    QObject::connect(no, &QPushButton::clicked, question, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, question, &QDialog::accept);
    yes->setFocus();

    // The page may be closed while the question is open, so self is tested before the answer is
    // used or a signal is sent.
    const int answer = co_await showProfileDialog(question);
    if (!self)
        co_return;
    if (answer != QDialog::Accepted) {
        Q_EMIT cacheSettled();
        co_return;
    }
    // Set only after the user agreed. From here until it is reset, further presses return at once
    // and the label says that clearing is running.
    m_clearing = true;
    rebuildCache();
    const qint64 freed = co_await ops.clearCache();
    if (!self)
        co_return;
    m_clearing = false;
    rebuildCache();
    // The size is measured afresh instead of being set to zero, so files that were left behind or
    // created meanwhile still show on the button.
    co_await readCacheSize();
    if (!self)
        co_return;
    // Sent before the notice opens, so listeners do not wait for the user to close it. The notice
    // reports the amount returned by clearCache, not the new size.
    Q_EMIT cacheSettled();
    fireAndForget(showNotice(l10n(L10n::cacheFreed) + ops.formatBytes(freed), window()));
}

// Copies the text exactly as the button shows it, with the shortened last part, and then tells the
// user so.
void UserProfile::pressVersion() {
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_version->text());
    fireAndForget(showNotice(l10n(L10n::versionCopied), window()));
}

// The account's logout is started but not awaited, so the page resets the manager and closes
// without waiting for it to finish.
void UserProfile::logout() {
    if (m_holders.account)
        fireAndForget(m_holders.account->logout());
    if (m_holders.manager)
        m_holders.manager->reset();
    NavigationService::instance().goBack();
}

QCoro::Task<void> UserProfile::chooseFolder() {
    QPointer<UserProfile> self(this);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const std::optional<QString> current =
        m_holders.manager ? m_holders.manager->state().downloadDirectory : std::nullopt;
    const QString start = ProfileFolders::startFolder(current, downloads);
    auto *picker = new FolderPickerDialog(start, l10n(L10n::selectFolder), window());
    // The dialog deletes itself once closed, before this coroutine resumes: the choice is read
    // while it still exists.
    auto chosen = std::make_shared<QString>();
    // The string is shared between this handler and the coroutine, so it outlives the dialog. It
    // stays empty unless the dialog is accepted.
    connect(picker, &QDialog::accepted, picker,
            [picker, chosen] { *chosen = picker->selectedPath(); });
    const int answer = co_await showProfileDialog(picker);
    if (!self || answer != QDialog::Accepted)
        co_return;
    // An empty choice leaves the stored folder alone. The label is not touched here; it is
    // rewritten through the manager's stateChanged connection made in build().
    if (!chosen->isEmpty() && m_holders.manager)
        m_holders.manager->setDownloadPath(*chosen);
}

// Shows the support links and waits for the dialog to close. Nothing of the page is used after the
// wait, so no QPointer to it is kept here.
QCoro::Task<void> UserProfile::openSupport() {
    auto *dialog = new RoundedDialog(window());
    dialog->setObjectName(QStringLiteral("supportDialog"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    auto *title = new QLabel(l10n(L10n::supportTitle), dialog);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 20px;"));
    layout->addWidget(title);
    const struct {
        QString icon;
        QString text;
        QUrl link;
    } rows[] = {
        {QStringLiteral("✈"), l10n(L10n::supportMessenger), AppSettings::supportBotUrl()},
        {QStringLiteral("💬"), l10n(L10n::supportChannel), AppSettings::supportChannelUrl()}};
    for (const auto &row : rows) {
        auto *button = new QPushButton(row.icon + QStringLiteral("  ") + row.text, dialog);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(row.text);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline;"
                                             " text-align: left; border: none; padding: 6px; }"
                                             " QPushButton:focus { border: 1px solid %1; }")
                                  .arg(QColor(AppTheme::kPrimary).name()));
        const QUrl link = row.link;
        // The link is captured by value, so the handler does not depend on the local rows. The
        // dialog closes first; if the system cannot open the link, the failure is reported without
        // making the user wait.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, link] {
            dialog->accept();
            if (!QDesktopServices::openUrl(link))
                fireAndForget(ClientErrorReporter::report(QStringLiteral("Failed to open link: ") +
                                                              link.toString(),
                                                          std::nullopt, false));
        });
        layout->addWidget(button);
    }
    co_await showProfileDialog(dialog);
}
