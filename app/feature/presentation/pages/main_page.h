#pragma once

#include "feature/presentation/bloc/manager/user_action.h"
#include "feature/presentation/widgets/key_sheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>

class AccountCubit;
class AppBarContent;
class AutocompleteCubit;

class ManagerCubit;
class PanelBar;
class ProfileCubit;
class QScrollArea;
class QStackedWidget;
class ShowLogin;
class SoundSearchBloc;
class SoundtrackBloc;
class StreamingAudio;

// The state holders the main page and its panels work with; the root owns them and they
// outlive the page.
struct HomePageHolders
{
    ManagerCubit *manager = nullptr;
    AccountCubit *account = nullptr;
    SoundSearchBloc *searchBloc = nullptr;
    AutocompleteCubit *autocomplete = nullptr;
    SoundtrackBloc *soundtrack = nullptr;
    ProfileCubit *profile = nullptr;
};

// The main page: the only page under the root of the page stack, never popped; pages pushed
// through NavigationService cover it. The app bar and panel bar on top, the left panel (one
// sixth) and the area the scene decides (five sixths) in the middle, the player and the
// banners at the bottom, and the invisible login launcher.
//
// Each scene's content is built the first time the scene is shown and then kept: going back
// to a scene shows it as it was left (rows, scroll position), asking the service for nothing.
// The slots at the bottom live as long as the page; scene and sign-in changes never touch
// them.
class HomePage : public QWidget
{
    Q_OBJECT
public:
    // Takes the holders from the root it stands under. Throws when the root cannot provide
    // one of them.
    explicit HomePage(QWidget *parent = nullptr);
    // Throws std::invalid_argument when a holder is missing.
    HomePage(HomePageHolders holders, QWidget *parent = nullptr);
    ~HomePage() override;

    const HomePageHolders &holders() const { return m_holders; }
    AppBarContent *appBar() const { return m_appBar; }
    PanelBar *panelBar() const { return m_panelBar; }
    QWidget *leftPanel() const;
    // The current scene's content in the right-hand area.
    QWidget *sceneContent() const;
    // The kept content of `scene`, or null while it was never shown.
    QWidget *sceneContent(SelectedScene scene) const;
    QObject *mainPlayer() const { return m_player; }

    // Containers along the bottom, each with an empty vertical layout for its panel; they stay
    // for the life of the page.
    QWidget *playerSlot() const { return m_playerSlot; }
    QWidget *engineBannerSlot() const { return m_engineBannerSlot; }
    QWidget *notificationBannerSlot() const { return m_notificationBannerSlot; }
    StreamingAudio *streaming() const { return m_streaming; }

    // The sheet of the page's keys, shown or hidden; the one open, or null.
    void showKeySheet(bool shown);
    KeySheet *keySheet() const { return m_keySheet; }

protected:
    // Tab follows the page from the top left to the bottom right, whatever was rebuilt last.
    bool focusNextPrevChild(bool next) override;
    // The keys no control took: the player's (Space, arrows across, I, O, Escape, volume,
    // speed, zoom, Ctrl+C) wherever the focus is but in a text field, and "?" for the key sheet.
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    QCoro::Task<void> start();
    QCoro::Task<void> initAccount();
    void rebuildLeft();
    // A user signed out: nothing of theirs stays on screen.
    void forgetSignedOutUser();
    void showScene();
    QWidget *makeSceneContent(SelectedScene scene);

    HomePageHolders m_holders;
    QObject *m_player = nullptr;
    AppBarContent *m_appBar = nullptr;
    PanelBar *m_panelBar = nullptr;
    QScrollArea *m_leftScroll = nullptr;
    QStackedWidget *m_scenes = nullptr;
    std::map<SelectedScene, QWidget *> m_sceneContents;
    QWidget *m_playerSlot = nullptr;
    StreamingAudio *m_streaming = nullptr;
    QPointer<KeySheet> m_keySheet;
    QWidget *m_engineBannerSlot = nullptr;
    QWidget *m_notificationBannerSlot = nullptr;
    ShowLogin *m_showLogin = nullptr;
    std::optional<SelectedCategory> m_leftCategory;
    // Whether a user was signed in at the last sign-in state.
    bool m_signedIn = false;
};
