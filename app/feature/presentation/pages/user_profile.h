#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class AccountCubit;
class AutocompleteCubit;
class ManagerCubit;
class PassChangeCubit;
class ProfileCubit;
class QLabel;
class QPushButton;
class QToolButton;
class SoundSearchBloc;
class UserInputProfile;

// The state holders the profile page works with; the root owns them.
struct UserProfileHolders {
    AccountCubit *account = nullptr;
    ManagerCubit *manager = nullptr;
    ProfileCubit *profile = nullptr;
    PassChangeCubit *passChange = nullptr;
    SoundSearchBloc *searchBloc = nullptr;
    AutocompleteCubit *autocomplete = nullptr;
};

// What the cache button measures and clears: the program's own temporary files.
struct ProfileCacheOps {
    std::function<QCoro::Task<qint64>()> cacheSize;
    std::function<QCoro::Task<qint64>()> clearCache;
    // How many files handed to editing programs a cleaning would delete; may be empty.
    std::function<QCoro::Task<int>()> handedOutCount;
    std::function<QString(qint64)> formatBytes;

    // The temporary-files cleaner of the program.
    static ProfileCacheOps standard();
};

// The signed-in user's page, pushed over the main page: who is signed in and the logout, the
// download folder, the RAO documents, support, cache and version buttons, and the personal and
// password sections.
class UserProfile : public QWidget {
    Q_OBJECT
public:
    // Takes the holders from the root it stands under.
    explicit UserProfile(QWidget *parent = nullptr);
    UserProfile(UserProfileHolders holders, ProfileCacheOps cache, QWidget *parent = nullptr);
    ~UserProfile() override;

    // The holders the root provides (none of those it cannot).
    static UserProfileHolders rootHolders(QWidget *widget);

    QLabel *userName() const { return m_userName; }
    QLabel *avatar() const { return m_avatar; }
    QPushButton *logoutButton() const { return m_logout; }
    QLabel *folderText() const { return m_folderText; }
    QPushButton *folderButton() const { return m_folderButton; }
    QPushButton *raoButton() const { return m_rao; }
    QPushButton *supportButton() const { return m_support; }
    QPushButton *cacheButton() const { return m_cache; }
    QPushButton *versionButton() const { return m_version; }
    UserInputProfile *personalSection() const { return m_personal; }
    UserInputProfile *passwordSection() const { return m_password; }
    std::optional<qint64> cacheSize() const { return m_cacheSize; }
    bool isClearing() const { return m_clearing; }

    QCoro::Task<void> readCacheSize();
    QCoro::Task<void> pressCache();
    QCoro::Task<void> chooseFolder();
    void pressVersion();
    void logout();

    // The application's version, build number and build tag as the version button shows it.
    static QString versionText();

Q_SIGNALS:
    // The cache button's work is over (measured, asked, cleared: whatever it came to).
    void cacheSettled();

private:
    void build();
    void rebuildHeader();
    void rebuildFolder();
    void rebuildCache();
    QCoro::Task<void> openSupport();

    UserProfileHolders m_holders;
    ProfileCacheOps m_cacheOps;
    std::optional<qint64> m_cacheSize;
    bool m_clearing = false;
    QString m_versionText;
    QLabel *m_avatar = nullptr;
    QLabel *m_userName = nullptr;
    QPushButton *m_logout = nullptr;
    QLabel *m_folderText = nullptr;
    QPushButton *m_folderButton = nullptr;
    QPushButton *m_rao = nullptr;
    QPushButton *m_support = nullptr;
    QPushButton *m_cache = nullptr;
    QPushButton *m_version = nullptr;
    UserInputProfile *m_personal = nullptr;
    UserInputProfile *m_password = nullptr;
};
