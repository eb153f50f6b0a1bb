#pragma once

#include "feature/presentation/bloc/manager/user_action.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class AccountCubit;
class AppBarContent;
class AutocompleteCubit;
class ManagerCubit;
class PanelBar;
class ProfileCubit;
class QScrollArea;
class QVBoxLayout;
class ShowLogin;
class SoundSearchBloc;
class SoundtrackBloc;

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
// sixth) and the area the scene decides (five sixths) in the middle, room for the player and
// the banners at the bottom, and the invisible login launcher.
class HomePage : public QWidget
{
    Q_OBJECT
public:
    // Takes the holders from the root it stands under.
    explicit HomePage(QWidget *parent = nullptr);
    HomePage(HomePageHolders holders, QWidget *parent = nullptr);
    ~HomePage() override;

    const HomePageHolders &holders() const { return m_holders; }
    AppBarContent *appBar() const { return m_appBar; }
    PanelBar *panelBar() const { return m_panelBar; }
    QWidget *leftPanel() const;
    // The scene's content in the right-hand area.
    QWidget *sceneContent() const { return m_sceneContent; }
    QObject *mainPlayer() const { return m_player; }

protected:
    // Tab follows the page from the top left to the bottom right, whatever was rebuilt last.
    bool focusNextPrevChild(bool next) override;

private:
    void build();
    QCoro::Task<void> initAccount();
    void rebuildLeft();
    void rebuildScene();
    QWidget *makeSceneContent(SelectedScene scene);

    HomePageHolders m_holders;
    QObject *m_player = nullptr;
    AppBarContent *m_appBar = nullptr;
    PanelBar *m_panelBar = nullptr;
    QScrollArea *m_leftScroll = nullptr;
    QWidget *m_rightArea = nullptr;
    QVBoxLayout *m_rightLayout = nullptr;
    QPointer<QWidget> m_sceneContent;
    ShowLogin *m_showLogin = nullptr;

    // What the right-hand content was built for; it is built again when any of it changes.
    struct SceneKey
    {
        SelectedScene scene = SelectedScene::categoriesScene;
        std::optional<int> setId;
        std::optional<QString> historyQuery;
        bool signedIn = false;
        bool operator==(const SceneKey &) const = default;
    };
    std::optional<SceneKey> m_sceneKey;
    std::optional<SelectedCategory> m_leftCategory;
};
