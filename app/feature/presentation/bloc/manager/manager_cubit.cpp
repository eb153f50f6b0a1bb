/*
 * Holds one ManagerState and changes it in three ways: loads that wait for a use case, edits
 * applied to the state once their request has succeeded, and selections made at once. Loads and
 * edits go through runUseCase(), which also handles failures and a cubit destroyed during the
 * wait. Changes reach listeners through publish(), while results meant for one caller, such as the
 * export outcome, are returned. init() resets the state before filling it, so selections made
 * earlier are lost. backward() and forward() replay recorded user actions through changeScene()
 * and the search bloc.
 */
#include "feature/presentation/bloc/manager/manager_cubit.h"

#include "core/error/failure.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "feature/domain/usecases/activity/get_activity.h"
#include "feature/domain/usecases/activity/get_libraries.h"
#include "feature/domain/usecases/activity/get_packs.h"
#include "feature/domain/usecases/activity/listen_sound.h"
#include "feature/domain/usecases/collection/get_collection_count.h"
#include "feature/domain/usecases/collections/get_collections.h"
#include "feature/domain/usecases/favorite_sounds/add_sound.h"
#include "feature/domain/usecases/favorite_sounds/get_favorite_sounds.h"
#include "feature/domain/usecases/favorite_sounds/remove_sound.h"
#include "feature/domain/usecases/license/export_license_bundle.h"
#include "feature/data/datasourses/license_remote_data_source.h"
#include "core/error/exception.h"
#include "feature/domain/usecases/set/add_set.h"
#include "feature/domain/usecases/set/add_sound_to_set.h"
#include "feature/domain/usecases/set/get_sets.h"
#include "feature/domain/usecases/set/get_sets_link.h"
#include "feature/domain/usecases/set/remove_set.h"
#include "feature/domain/usecases/set/remove_sound_from_set.h"
#include "feature/domain/usecases/sound/get_downloaded_sounds_history.h"
#include "feature/domain/usecases/sound/send_sound_statistics.h"
#include "feature/domain/usecases/teg/get_genres.h"
#include "feature/domain/usecases/teg/get_super_tags.h"
#include "feature/presentation/bloc/sound_search/sound_search_bloc.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <exception>

namespace {

QString standardText(const Failure &failure) {
    return failureText(failure, FailureTable::Standard);
}

// Applies `change` to the set with the id of `set` wherever the state holds it: in the list
// and, when it is the open one, in the selected set.
template <typename Change> void changeSet(ManagerState &state, int setId, Change change) {
    // The selected set is a copy, not a reference into the list, so changing only one of them
    // would leave the list and the open set with different sounds.
    for (SetEntity &held : state.sets)
        if (held.id == setId)
            change(held);
    if (state.selectedSet && state.selectedSet->id == setId)
        change(*state.selectedSet);
}

// Runs one loading step of init; an error that is not a failure (a record that fails to
// parse) goes to the uncaught-error hook instead of stopping the steps after it.
QCoro::Task<void> runStep(QCoro::Task<void> step) {
    std::exception_ptr error;
    try {
        // Failures do not throw: runUseCase() has already published their text, so only exceptions
        // reach the handler below.
        co_await std::move(step);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        handleUncaughtError(error);
}

} // namespace

ManagerCubit::ManagerCubit(ManagerUseCases useCases, QObject *parent)
    : QObject(parent)
    , m_useCases(std::move(useCases)) {}

ManagerCubit::~ManagerCubit() = default;

// These types are built in, not requested; typesGet() puts them into the state.
QList<TypeEntity> ManagerCubit::fixedTypes() {
    return {TypeEntity{1, QStringLiteral("Music")}, TypeEntity{2, QStringLiteral("Sound")}};
}

void ManagerCubit::publish(std::optional<QString> error) {
    // The other methods edit m_state in place, and listeners hear of those edits only when this
    // runs. The state is replaced before the signal, so they receive the new one.
    m_state = ManagerState::from(m_state, error);
    Q_EMIT stateChanged(m_state);
}

// ---- start

QCoro::Task<void> ManagerCubit::init(std::optional<QLocale> locale) {
    // Each step starts only when the one before has finished; a failed step does not stop
    // the others.
    using Step = QCoro::Task<void> (ManagerCubit::*)();
    // Member pointers, not tasks: a QCoro task starts running as soon as it is created, so a list
    // of tasks would send all the requests at once.
    static constexpr Step kAccountSteps[] = {&ManagerCubit::activityGet, &ManagerCubit::favoriteGet,
                                             &ManagerCubit::collectionGet, &ManagerCubit::libraryGet,
                                             &ManagerCubit::packGet};
    static constexpr Step kCatalogueSteps[] = {&ManagerCubit::collectionsGet,
                                               &ManagerCubit::collectionItemsGet};
    QPointer<ManagerCubit> self(this);
    // Clears what an earlier run left, including the scene, the selections and the download
    // folder; the folder is set again between the two groups of steps.
    reset();
    for (Step step : kAccountSteps) {
        QCoro::Task<void> pending = (this->*step)();
        co_await runStep(std::move(pending));
        // The cubit may be destroyed while a step waits, and the next step would then be called on
        // freed memory.
        if (!self)
            co_return;
    }
    setDownloadPath();
    for (Step step : kCatalogueSteps) {
        QCoro::Task<void> pending = (this->*step)();
        co_await runStep(std::move(pending));
        if (!self)
            co_return;
    }
    // Runs outside the loops because it takes an argument and so does not fit the Step pointer
    // type.
    QCoro::Task<void> superTags = superTagsGet(locale);
    co_await runStep(std::move(superTags));
    if (!self)
        co_return;
    QCoro::Task<void> genres = genresGet();
    co_await runStep(std::move(genres));
    if (!self)
        co_return;
    // Records the opening scene in the history without switching to it, so that backward() and
    // forward() have an entry to replay.
    setLastActions(UserAction::sceneChange(SelectedScene::categoriesScene));
    typesGet();
}

// ---- loading and editing

// Every operation that runs a use case waits for it, then either applies the value to the
// state or adds the failure's text to `errors` and keeps the old data; either way it
// publishes. The value, or none on failure or when the holder is gone.
template <typename T, typename Apply>
QCoro::Task<std::optional<T>> ManagerCubit::runUseCase(QCoro::Task<Outcome<T>> pending,
                                                       Apply apply) {
    // Needed after the wait: publish() and the lambdas passed as apply use the cubit, which may be
    // gone by then.
    QPointer<ManagerCubit> self(this);
    const Outcome<T> outcome = co_await std::move(pending);
    if (!self)
        co_return std::nullopt;
    if (outcome.isFailure()) {
        publish(standardText(outcome.failure()));
        co_return std::nullopt;
    }
    // Reached only on success and while the cubit lives. The caller is still suspended in its
    // co_await, so apply may hold references to the caller's parameters.
    apply(outcome.value());
    publish();
    co_return outcome.value();
}

// Drops the value for callers that need only the state change. They are not told of a failure; it
// shows up as the published error text.
template <typename T, typename Apply>
QCoro::Task<void> ManagerCubit::load(QCoro::Task<Outcome<T>> pending, Apply apply) {
    co_await runUseCase(std::move(pending), std::move(apply));
}

QCoro::Task<void> ManagerCubit::activityGet() {
    // The copy lives in the coroutine frame, so the use case outlasts the wait even if the cubit,
    // and m_useCases with it, is destroyed. The other operations keep their use case in the same
    // way.
    std::shared_ptr<GetActivity> useCase = m_useCases.getActivity;
    QCoro::Task<Outcome<ActivityEntity>> pending = useCase->call();
    co_await load(std::move(pending), [this](const ActivityEntity &v) { m_state.activity = v; });
}

QCoro::Task<void> ManagerCubit::favoriteGet() {
    std::shared_ptr<GetFavoriteSounds> useCase = m_useCases.getFavoriteSounds;
    QCoro::Task<Outcome<QList<SoundEntity>>> pending = useCase->call();
    co_await load(std::move(pending),
                  [this](const QList<SoundEntity> &v) { m_state.favorites = v; });
}

QCoro::Task<void> ManagerCubit::collectionGet() {
    std::shared_ptr<GetSets> useCase = m_useCases.getSets;
    QCoro::Task<Outcome<QList<SetEntity>>> pending = useCase->call();
    co_await load(std::move(pending), [this](const QList<SetEntity> &v) { m_state.sets = v; });
}

QCoro::Task<void> ManagerCubit::libraryGet() {
    std::shared_ptr<GetLibraries> useCase = m_useCases.getLibraries;
    QCoro::Task<Outcome<QList<LibraryEntity>>> pending = useCase->call();
    co_await load(std::move(pending), [this](const QList<LibraryEntity> &v) {
        m_state.libraries = v;
        // A fresh load selects every library and discards an earlier choice; replay() sends this
        // selection with the searches it repeats.
        m_state.selectedLibraries = v;
    });
}

QCoro::Task<void> ManagerCubit::packGet() {
    std::shared_ptr<GetPacks> useCase = m_useCases.getPacks;
    QCoro::Task<Outcome<QList<PackEntity>>> pending = useCase->call();
    co_await load(std::move(pending), [this](const QList<PackEntity> &v) {
        m_state.packs = v;
        // All packs start selected too, and replay() passes them on beside the libraries.
        m_state.selectedPacks = v;
    });
}

QCoro::Task<void> ManagerCubit::collectionsGet() {
    std::shared_ptr<GetCollections> useCase = m_useCases.getCollections;
    QCoro::Task<Outcome<CollectionsEntity>> pending = useCase->call();
    co_await load(std::move(pending),
                  [this](const CollectionsEntity &v) { m_state.collections = v; });
}

QCoro::Task<void> ManagerCubit::collectionItemsGet() {
    std::shared_ptr<GetCollectionCount> useCase = m_useCases.getCollectionCount;
    QCoro::Task<Outcome<QList<CollectionSoundsEntity>>> pending = useCase->call();
    co_await load(std::move(pending),
                  [this](const QList<CollectionSoundsEntity> &v) { m_state.collectionCounts = v; });
}

QCoro::Task<void> ManagerCubit::superTagsGet(std::optional<QLocale> locale) {
    // Without a locale nothing is requested or published, and the super-tags stay as they were.
    if (!locale)
        co_return;
    std::shared_ptr<GetSuperTags> useCase = m_useCases.getSuperTags;
    QLocale params = *locale;
    QCoro::Task<Outcome<QList<SuperTagSoundsEntity>>> pending = useCase->call(std::move(params));
    co_await load(std::move(pending),
                  [this](const QList<SuperTagSoundsEntity> &v) { m_state.superTags = v; });
}

QCoro::Task<void> ManagerCubit::genresGet() {
    std::shared_ptr<GetGenres> useCase = m_useCases.getGenres;
    QCoro::Task<Outcome<QList<GenreSoundsEntity>>> pending = useCase->call();
    co_await load(std::move(pending),
                  [this](const QList<GenreSoundsEntity> &v) { m_state.genres = v; });
}

// Not one of the steps of init(), so the download history has to be loaded by a separate call;
// toggleAllDownloadedSoundNumber() takes its ids from this list.
QCoro::Task<void> ManagerCubit::downloadedSoundsGet() {
    std::shared_ptr<GetDownloadedSoundsHistory> useCase = m_useCases.getDownloadedSoundsHistory;
    QCoro::Task<Outcome<QList<SoundEntity>>> pending = useCase->call();
    co_await load(std::move(pending),
                  [this](const QList<SoundEntity> &v) { m_state.downloads = v; });
}

void ManagerCubit::typesGet() {
    m_state.types = fixedTypes();
    // Every type starts selected, so the first typesSelectAll() after this clears the selection.
    m_state.selectedTypes = m_state.types;
    publish();
}

// ---- editing

QCoro::Task<void> ManagerCubit::collectionNew(QString title) {
    std::shared_ptr<AddSet> useCase = m_useCases.addSet;
    TitleParams params{std::move(title)};
    QCoro::Task<Outcome<SetEntity>> pending = useCase->call(std::move(params));
    // The set inserted is the one the request returned, since the title alone gives no id for
    // later edits. It goes to the front of the list.
    co_await load(std::move(pending), [this](const SetEntity &set) { m_state.sets.prepend(set); });
}

QCoro::Task<void> ManagerCubit::collectionDelete(SetEntity set) {
    std::shared_ptr<RemoveSet> useCase = m_useCases.removeSet;
    // Read before the set is moved into the params, because the lambda needs the id after the
    // answer.
    const int setId = set.id;
    SetParams params{std::move(set)};
    QCoro::Task<Outcome<bool>> pending = useCase->call(std::move(params));
    co_await load(std::move(pending), [this, setId](bool) {
        m_state.sets.removeIf([setId](const SetEntity &held) { return held.id == setId; });
        // The open set is gone: its scene would offer its link and licence for a deleted id.
        if (m_state.selectedSet && m_state.selectedSet->id == setId) {
            m_state.selectedSet.reset();
            // Only the scene that showed the deleted set falls back to the main one; any other
            // scene stays open.
            if (m_state.scene == SelectedScene::collectionScene)
                m_state.scene = SelectedScene::mainScene;
        }
    });
}

QCoro::Task<void> ManagerCubit::collectionAdd(SetEntity set, SoundEntity sound) {
    std::shared_ptr<AddSoundToSet> useCase = m_useCases.addSoundToSet;
    const int setId = set.id;
    // The sound is copied because it is inserted after the answer; the set can be moved, as only
    // its id is needed later.
    SoundSetParams params{sound, std::move(set)};
    QCoro::Task<Outcome<bool>> pending = useCase->call(std::move(params));
    // Capturing sound by reference is valid because it is this coroutine's own parameter and stays
    // in the frame until load() has finished.
    co_await load(std::move(pending), [this, setId, &sound](bool) {
        changeSet(m_state, setId, [&sound](SetEntity &held) { held.stores.prepend(sound); });
    });
}

QCoro::Task<void> ManagerCubit::collectionRemoveSound(SoundEntity sound) {
    if (!m_state.selectedSet) {
        // The set scene offers removal only while a set is open.
        logger().log(QStringLiteral("collectionRemoveSound without a selected set"));
        co_return;
    }
    std::shared_ptr<RemoveSoundFromSet> useCase = m_useCases.removeSoundFromSet;
    // The set is fixed before the wait: if the user opens another one meanwhile, the removal still
    // applies to the set named in the request.
    const int setId = m_state.selectedSet->id;
    SoundSetParams params{sound, *m_state.selectedSet};
    QCoro::Task<Outcome<bool>> pending = useCase->call(std::move(params));
    co_await load(std::move(pending), [this, setId, &sound](bool) {
        // Takes out one equal entry, the counterpart of the single prepend in collectionAdd().
        changeSet(m_state, setId, [&sound](SetEntity &held) { held.stores.removeOne(sound); });
    });
}

QCoro::Task<void> ManagerCubit::favoriteMoveSound(SoundEntity sound) {
    // A second press while the first one's request runs would add (or remove) the track
    // twice: the state still shows the old value until the answer comes.
    if (m_favoriteToggles.contains(sound.id))
        co_return;
    m_favoriteToggles.insert(sound.id);
    QPointer<ManagerCubit> self(this);
    // Runs however the coroutine ends, by success, failure or exception; without it the track
    // could not be toggled again. It checks self because the cubit may be destroyed during the
    // request.
    const auto release = qScopeGuard([self, id = sound.id] {
        if (self)
            self->m_favoriteToggles.remove(id);
    });

    // Decided once, before the wait, so the answer is applied as the operation that was sent, even
    // if favoriteGet() replaces the list meanwhile.
    const bool remove = m_state.favorites.contains(sound);
    std::shared_ptr<RemoveSound> removeSound = m_useCases.removeSound;
    std::shared_ptr<AddSound> addSound = m_useCases.addSound;
    // Starts empty so that only the branch taken creates a task, and with it a request; one of the
    // two branches always fills it before the dereference below.
    std::optional<QCoro::Task<VoidOutcome>> pending;
    if (remove) {
        RemoveSoundParams params{sound};
        pending.emplace(removeSound->call(std::move(params)));
    } else {
        AddSoundParams params{sound};
        pending.emplace(addSound->call(std::move(params)));
    }
    co_await load(std::move(*pending), [this, remove, &sound](Unit) {
        if (remove)
            m_state.favorites.removeAll(sound);
        else
            m_state.favorites.prepend(sound);
    });
}

QCoro::Task<void> ManagerCubit::activityListen(SoundEntity sound) {
    std::shared_ptr<ListenSound> useCase = m_useCases.listenSound;
    ListenSoundParams params{sound};
    QCoro::Task<VoidOutcome> pending = useCase->call(std::move(params));
    co_await load(std::move(pending), [this, &sound](Unit) {
        // Nothing is recorded until the activity has been loaded. A repeat of the newest entry is
        // skipped: with [A, B], listening to A changes nothing, while B gives [B, A, B].
        if (m_state.activity &&
            (m_state.activity->listen.isEmpty() || !(m_state.activity->listen.first() == sound)))
            m_state.activity->listen.prepend(sound);
    });
}

QCoro::Task<VoidOutcome> ManagerCubit::sendSoundStatistics(QueryParamsStats params) {
    // The use case is shared and outlives this holder, so nothing here needs a guard.
    std::shared_ptr<SendSoundStatistics> useCase = m_useCases.sendSoundStatistics;
    // The outcome goes straight to the caller; unlike with load(), a failure is neither published
    // nor logged here.
    co_return co_await useCase->call(std::move(params));
}

// An empty result covers three cases: no open set, a failed request whose text was published, and
// a cubit destroyed during the wait.
QCoro::Task<std::optional<QString>> ManagerCubit::fetchSetsLink() {
    if (!m_state.selectedSet)
        co_return std::nullopt;
    std::shared_ptr<GetSetsLink> useCase = m_useCases.getSetsLink;
    SetParams params{*m_state.selectedSet};
    QCoro::Task<Outcome<QString>> pending = useCase->call(std::move(params));
    // The empty lambda leaves the data alone: the link is returned to the caller, not kept in the
    // state.
    co_return co_await runUseCase(std::move(pending), [](const QString &) {});
}

std::optional<QString> ManagerCubit::licenseBundlePath() const {
    // The archive last saved: an earlier one of the same name stays, so this one may carry
    // " (2)" or more.
    if (m_lastLicenseBundle)
        return m_lastLicenseBundle;
    try {
        // With no archive remembered, this is the path made from the resolved folder and the fixed
        // file name; nothing here checks that such a file exists.
        return LicenseRemoteDataSourceImpl::resolveDirectory(m_state.downloadDirectory) +
               QLatin1Char('/') + QLatin1String(LicenseRemoteDataSourceImpl::kBundleFileName);
    } catch (const ServerException &) {
        // A folder that cannot be resolved gives the caller no path instead of an exception.
        return std::nullopt;
    }
}

QCoro::Task<LicenseExportResult> ManagerCubit::licenseBundleExport(QList<int> ids, std::optional<int> setId) {
    // An id passed by the caller wins; otherwise the open set supplies it, and with neither the
    // export carries no set id.
    if (!setId && m_state.selectedSet)
        setId = m_state.selectedSet->id;
    std::shared_ptr<ExportLicenseBundle> useCase = m_useCases.exportLicenseBundle;
    ExportLicenseBundleParams params{std::move(ids), setId, m_state.downloadDirectory};
    Outcome<QString> outcome;
    std::exception_ptr error;
    // Cleared before the request, so that after a failed export licenseBundlePath() does not
    // return the path remembered from an earlier one.
    m_lastLicenseBundle.reset();
    try {
        outcome = co_await useCase->call(std::move(params));
    } catch (...) {
        error = std::current_exception();
    }
    // A bundle that could not be written is an error for the caller like any failure: it
    // shows its error notice instead of a success.
    if (error) {
        logger().log(QStringLiteral("Licence bundle not saved: ") + describeError(error));
        co_return LicenseExportResult::failed;
    }
    // Logged but not published: the caller learns of the failure through the result alone.
    if (outcome.isFailure()) {
        logger().log(standardText(outcome.failure()));
        co_return LicenseExportResult::failed;
    }
    m_lastLicenseBundle = outcome.value();
    co_return LicenseExportResult::saved;
}

// ---- navigation and selection

// A click on the entry already shown keeps it: a second click used to close the view onto an
// empty main scene, which read as the list vanishing.
void ManagerCubit::changeScene(SelectedScene scene) {
    m_state.scene = scene;
    // Leaving the set scene drops the selection; otherwise fetchSetsLink() and
    // licenseBundleExport() would go on using a set that is no longer shown.
    if (m_state.scene != SelectedScene::collectionScene)
        m_state.selectedSet.reset();
    publish();
}

void ManagerCubit::collectionSelect(const SetEntity &set) {
    // Scene and set both change before the single publish(), so listeners do not see the set scene
    // paired with the previous set.
    m_state.scene = SelectedScene::collectionScene;
    m_state.selectedSet = set;
    publish();
}

void ManagerCubit::activitySelectSearch(const QString &query) {
    m_state.scene = SelectedScene::historySearchScene;
    m_state.historyQuery = query;
    publish();
}

void ManagerCubit::categorySet(int index) {
    switch (index) {
    case 1:
        m_state.category = SelectedCategory::marketCategory;
        break;
    case 2:
        m_state.category = SelectedCategory::newsCategory;
        break;
    // Every other index, 0 and negative ones included, selects music.
    default:
        m_state.category = SelectedCategory::musicCategory;
        break;
    }
    publish();
}

void ManagerCubit::typeSelect(const TypeEntity &type) {
    // A type that is deselected and selected again goes to the end, so the order follows the
    // clicks, not m_state.types.
    if (m_state.selectedTypes.contains(type))
        m_state.selectedTypes.removeAll(type);
    else
        m_state.selectedTypes.append(type);
    publish();
}

void ManagerCubit::libSelect(const LibraryEntity &library) {
    if (m_state.selectedLibraries.contains(library))
        m_state.selectedLibraries.removeAll(library);
    else
        m_state.selectedLibraries.append(library);
    publish();
}

void ManagerCubit::typesSelectAll() {
    // A partial selection is completed first: with 1 of 2 types selected this selects both, and
    // the next call clears them. Only the sizes are compared, which relies on the selection
    // holding no types from outside the list.
    if (m_state.selectedTypes.size() < m_state.types.size())
        m_state.selectedTypes = m_state.types;
    else
        m_state.selectedTypes.clear();
    publish();
}

void ManagerCubit::libSelectAll() {
    // The same rule as in typesSelectAll(). With no libraries loaded, 0 < 0 is false and the
    // selection is simply cleared.
    if (m_state.selectedLibraries.size() < m_state.libraries.size())
        m_state.selectedLibraries = m_state.libraries;
    else
        m_state.selectedLibraries.clear();
    publish();
}

void ManagerCubit::setLastActions(UserAction action) {
    // The newest action is always last; backward() and forward() rely on this order.
    m_state.userActions.append(std::move(action));
    publish();
}

void ManagerCubit::setCurrentSearchType(SearchSoundsEv request) {
    // Stored without publish(), so listeners get no signal for this change alone.
    m_state.currentSearch = std::move(request);
}

void ManagerCubit::toggleDownloadedSoundNumber(int id) {
    const qsizetype at = m_state.downloadSelection.indexOf(id);
    if (at >= 0)
        m_state.downloadSelection.removeAt(at);
    else
        m_state.downloadSelection.append(id);
    publish();
}

void ManagerCubit::setDownloadedSoundSelected(int id, bool selected) {
    // Unlike the toggle, this can be repeated with the same value: a call that changes nothing
    // returns before publish(), so a listener that answers a state with the current value does not
    // start a loop.
    const qsizetype at = m_state.downloadSelection.indexOf(id);
    if (selected && at < 0)
        m_state.downloadSelection.append(id);
    else if (!selected && at >= 0)
        m_state.downloadSelection.removeAt(at);
    else
        return;
    publish();
}

void ManagerCubit::toggleAllDownloadedSoundNumber() {
    // Any selection, even a partial one, is cleared first. With 3 of 10 downloads selected, the
    // first call leaves none and the second selects all 10.
    if (!m_state.downloadSelection.isEmpty()) {
        m_state.downloadSelection.clear();
    } else {
        for (const SoundEntity &sound : std::as_const(m_state.downloads))
            m_state.downloadSelection.append(sound.id);
    }
    publish();
}

void ManagerCubit::toggleAllDownloadedSoundNumbersForIds(const QList<int> &ids) {
    // Compared as sets, so order and duplicates do not count: a selection of 3, 1 matches ids 1, 3
    // and is cleared, while a selection of 1 alone is replaced by both ids.
    const QSet<int> selected(m_state.downloadSelection.cbegin(), m_state.downloadSelection.cend());
    const QSet<int> wanted(ids.cbegin(), ids.cend());
    if (selected == wanted)
        m_state.downloadSelection.clear();
    else
        m_state.downloadSelection = ids;
    publish();
}

void ManagerCubit::clearDownloadedSoundNumber() {
    m_state.downloadSelection.clear();
    publish();
}

void ManagerCubit::setDownloadPath(const QString &path) {
    const QString platformFolder =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An empty path means the platform's download folder, so passing one undoes a custom choice.
    m_state.downloadDirectory = path.isEmpty() ? platformFolder : path;
    publish();
}

void ManagerCubit::setTempUserPhone(const QString &phone) {
    m_state.tempUserPhone = phone;
    publish();
}

void ManagerCubit::setAutoPlay(bool autoPlay) {
    m_state.autoPlay = autoPlay;
    publish();
}

void ManagerCubit::reset() {
    // The history, the last search and the download folder go too. m_lastLicenseBundle and
    // m_favoriteToggles are not part of the state and keep their values.
    m_state = ManagerState{};
    publish();
}

// ---- back and forward

void ManagerCubit::backward(SoundSearchBloc &searchBloc) {
    const qsizetype count = m_state.userActions.size();
    if (count == 0)
        return;
    // With 5 actions this takes index 3, the one before the newest; with 1 or 2 it takes index 0,
    // since count - 2 would be -1 for a single action. The action is copied because replay()
    // replaces m_state while using it.
    const UserAction action = m_state.userActions.at(count <= 2 ? 0 : count - 2);
    replay(action, searchBloc);
}

void ManagerCubit::forward(SoundSearchBloc &searchBloc) {
    if (m_state.userActions.isEmpty())
        return;
    // Takes the newest action, the one after backward()'s choice when there are at least two, and
    // copies it for the same reason.
    const UserAction action = m_state.userActions.last();
    replay(action, searchBloc);
}

void ManagerCubit::replay(const UserAction &action, SoundSearchBloc &searchBloc) {
    // A scene step ends here: it needs no search and leaves the current search request as it was.
    if (action.action == UserActions::sceneChange) {
        changeScene(action.scene);
        return;
    }
    // Search results belong to the main scene, so it is opened before the search starts; this also
    // drops an open set.
    changeScene(SelectedScene::mainScene);
    // A history step repeats the text and the type, never the id.
    SearchSoundsEv event;
    event.search = makeSearchType(action.query, action.searchType);
    event.lang = SearchSoundsEv::anyLanguage();
    // The libraries and packs are those selected now, not those of the original search, so a
    // repeated step can bring different results.
    event.libs = m_state.selectedLibraries;
    event.packs = m_state.selectedPacks;
    // The bloc gets the event first, because the next call moves it into the state.
    searchBloc.add(event);
    setCurrentSearchType(std::move(event));
}
