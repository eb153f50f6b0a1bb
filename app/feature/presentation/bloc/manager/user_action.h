#pragma once

#include <QString>

// What the right-hand area of the main page shows.
enum class SelectedScene {
    mainScene,
    categoriesScene,
    favoriteScene,
    collectionScene,
    historySearchScene,
    listenedScene,
    genresListScene,
    collectionCountScene,
    downloadsScene,
};

// The left panel's section.
enum class SelectedCategory {
    soundCategory,
    musicCategory,
    marketCategory,
    newsCategory,
};

enum class UserActions {
    search,
    sceneChange,
};

// One recorded step of the user's navigation, replayed by the back and forward buttons.
struct UserAction {
    UserActions action = UserActions::sceneChange;
    // For a search: its text and its search type text.
    QString query;
    QString searchType;
    // For a scene change.
    SelectedScene scene = SelectedScene::mainScene;

    static UserAction sceneChange(SelectedScene scene) {
        UserAction step;
        step.action = UserActions::sceneChange;
        step.scene = scene;
        return step;
    }

    static UserAction searchFor(QString query, QString searchType) {
        UserAction step;
        step.action = UserActions::search;
        step.query = std::move(query);
        step.searchType = std::move(searchType);
        return step;
    }

    friend bool operator==(const UserAction &, const UserAction &) = default;
};
