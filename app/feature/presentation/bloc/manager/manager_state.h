#pragma once

#include "feature/domain/entities/activity_entity.h"
#include "feature/domain/entities/collection_entity.h"
#include "feature/domain/entities/collections_entity.h"
#include "feature/domain/entities/genre_sounds_entity.h"
#include "feature/domain/entities/library_entity.h"
#include "feature/domain/entities/pack_entity.h"
#include "feature/domain/entities/set_entity.h"
#include "feature/domain/entities/sound_entity.h"
#include "feature/domain/entities/super_tag_sounds_entity.h"
#include "feature/domain/entities/type_entity.h"
#include "feature/presentation/bloc/manager/user_action.h"
#include "feature/presentation/bloc/sound_search/sound_search_event.h"

#include <QList>
#include <QString>
#include <optional>

// The main page's central state. The one kind of ManagerState; every publication is a new
// value built from the previous one (see from()).
struct ManagerStateReady {
    static constexpr int kMaxErrors = 20;

    SelectedScene scene = SelectedScene::categoriesScene;
    // The last failure texts, oldest first.
    QList<QString> errors;
    QList<SoundEntity> favorites;
    // Ids of downloaded tracks ticked for a licence bundle.
    QList<int> downloadSelection;
    QList<SoundEntity> downloads;
    QList<SetEntity> sets;
    QList<LibraryEntity> libraries;
    QList<LibraryEntity> selectedLibraries;
    QList<PackEntity> packs;
    QList<PackEntity> selectedPacks;
    QList<TypeEntity> types;
    QList<TypeEntity> selectedTypes;
    QList<SuperTagSoundsEntity> superTags;
    QList<GenreSoundsEntity> genres;
    // The recorded navigation, oldest first.
    QList<UserAction> userActions;
    QList<CollectionSoundsEntity> collectionCounts;
    std::optional<SetEntity> selectedSet;
    SelectedCategory category = SelectedCategory::soundCategory;
    std::optional<ActivityEntity> activity;
    // The past search whose results are shown.
    std::optional<QString> historyQuery;
    // Where downloads and licence exports go; set but empty when the platform has no
    // Downloads folder.
    std::optional<QString> downloadDirectory;
    std::optional<CollectionsEntity> collections;
    // The last search given to the search state machine.
    std::optional<SearchSoundsEv> currentSearch;
    // The phone number under verification.
    QString tempUserPhone;
    bool autoPlay = true;

    // A copy of `previous` with `error` appended to `errors` (the oldest text dropped beyond
    // the last 20).
    static ManagerStateReady from(const ManagerStateReady &previous,
                                  const std::optional<QString> &error = std::nullopt) {
        ManagerStateReady next = previous;
        if (error) {
            next.errors.append(*error);
            while (next.errors.size() > kMaxErrors)
                next.errors.removeFirst();
        }
        return next;
    }

    friend bool operator==(const ManagerStateReady &, const ManagerStateReady &) = default;
};

using ManagerState = ManagerStateReady;
