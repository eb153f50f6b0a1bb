#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/usecases/sound/query_params_stats.h"
#include "feature/presentation/bloc/manager/manager_state.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class AddSet;
class AddSound;
class AddSoundToSet;
class ExportLicenseBundle;
class SendSoundStatistics;
class RemoveSoundFromSet;
class RemoveSound;
class RemoveSet;
class ListenSound;
class GetSuperTags;
class GetSetsLink;
class GetSets;
class GetPacks;
class GetLibraries;
class GetGenres;
class GetFavoriteSounds;
class GetDownloadedSoundsHistory;
class GetCollections;
class GetCollectionCount;
class GetActivity;
class SoundSearchBloc;

// How a licence bundle export ended.
enum class LicenseExportResult { saved, failed };

// What ManagerCubit is built from, one use case per operation it runs.
struct ManagerUseCases {
    std::shared_ptr<AddSet> addSet;
    std::shared_ptr<AddSound> addSound;
    std::shared_ptr<AddSoundToSet> addSoundToSet;
    std::shared_ptr<ExportLicenseBundle> exportLicenseBundle;
    std::shared_ptr<SendSoundStatistics> sendSoundStatistics;
    std::shared_ptr<RemoveSoundFromSet> removeSoundFromSet;
    std::shared_ptr<RemoveSound> removeSound;
    std::shared_ptr<RemoveSet> removeSet;
    std::shared_ptr<ListenSound> listenSound;
    std::shared_ptr<GetSuperTags> getSuperTags;
    std::shared_ptr<GetSetsLink> getSetsLink;
    std::shared_ptr<GetSets> getSets;
    std::shared_ptr<GetPacks> getPacks;
    std::shared_ptr<GetLibraries> getLibraries;
    std::shared_ptr<GetGenres> getGenres;
    std::shared_ptr<GetFavoriteSounds> getFavoriteSounds;
    std::shared_ptr<GetDownloadedSoundsHistory> getDownloadedSoundsHistory;
    std::shared_ptr<GetCollections> getCollections;
    std::shared_ptr<GetCollectionCount> getCollectionCount;
    std::shared_ptr<GetActivity> getActivity;
};

// The central state holder of the main page: everything its panels show except the search
// results. Each operation runs at most one use case, builds the new state from the state
// current when it publishes (operations may overlap) and publishes, even when nothing
// changed. A failed use case never throws out of an operation: its text goes to `errors`
// and the previous data stays. One instance per process, provided at the root.
class ManagerCubit : public QObject {
    Q_OBJECT
public:
    explicit ManagerCubit(ManagerUseCases useCases, QObject *parent = nullptr);
    ~ManagerCubit() override;

    const ManagerState &state() const { return m_state; }

    // Loads everything the main page shows, one step after another; a failed step does not
    // stop the others. `locale` is the interface language (for the super tags).
    QCoro::Task<void> init(std::optional<QLocale> locale);

    // Loading operations.
    QCoro::Task<void> activityGet();
    QCoro::Task<void> favoriteGet();
    QCoro::Task<void> collectionGet();
    QCoro::Task<void> libraryGet();
    QCoro::Task<void> packGet();
    QCoro::Task<void> collectionsGet();
    QCoro::Task<void> collectionItemsGet();
    // Does nothing without a locale.
    QCoro::Task<void> superTagsGet(std::optional<QLocale> locale);
    QCoro::Task<void> genresGet();
    QCoro::Task<void> downloadedSoundsGet();
    // The two fixed kinds, both selected.
    void typesGet();

    // Editing operations.
    QCoro::Task<void> collectionNew(QString title);
    QCoro::Task<void> collectionDelete(SetEntity set);
    QCoro::Task<void> collectionAdd(SetEntity set, SoundEntity sound);
    // Requires a selected set.
    QCoro::Task<void> collectionRemoveSound(SoundEntity sound);
    QCoro::Task<void> favoriteMoveSound(SoundEntity sound);
    QCoro::Task<void> activityListen(SoundEntity sound);
    // Reports a listen or a download of an audio file and hands the outcome back to the caller,
    // which decides what a failure means (the download guard). Publishes nothing.
    QCoro::Task<VoidOutcome> sendSoundStatistics(QueryParamsStats params);
    // The share link of the selected set; none when no set is selected or on failure.
    QCoro::Task<std::optional<QString>> fetchSetsLink();
    // Whether the bundle was written. `setId` defaults to the selected set's. Publishes
    // nothing.
    // Where the last licence bundle was saved; before any, where one would be saved now; none
    // when no folder can be found.
    std::optional<QString> licenseBundlePath() const;
    QCoro::Task<LicenseExportResult> licenseBundleExport(QList<int> ids,
                                                         std::optional<int> setId = std::nullopt);

    // Navigation and selection.
    void changeScene(SelectedScene scene);
    void collectionSelect(const SetEntity &set);
    void activitySelectSearch(const QString &query);
    void categorySet(int index);
    void typeSelect(const TypeEntity &type);
    void libSelect(const LibraryEntity &library);
    void typesSelectAll();
    void libSelectAll();
    const QList<TypeEntity> &typeGetSelected() const { return m_state.selectedTypes; }
    const QList<LibraryEntity> &libGetSelected() const { return m_state.selectedLibraries; }
    const QList<PackEntity> &packGetSelected() const { return m_state.selectedPacks; }
    void setLastActions(UserAction action);
    // Stores the search without publishing.
    void setCurrentSearchType(SearchSoundsEv request);
    void toggleDownloadedSoundNumber(int id);
    void setDownloadedSoundSelected(int id, bool selected);
    void toggleAllDownloadedSoundNumber();
    void toggleAllDownloadedSoundNumbersForIds(const QList<int> &ids);
    void clearDownloadedSoundNumber();
    // `path` when it is not empty, else the user's Downloads folder (an empty path when the
    // platform has none).
    void setDownloadPath(const QString &path = {});
    void setTempUserPhone(const QString &phone);
    void setAutoPlay(bool autoPlay);
    void reset();

    // Back and forward replay a recorded action (nothing is removed); a recorded search is
    // sent to `searchBloc` again as a new search.
    void backward(SoundSearchBloc &searchBloc);
    void forward(SoundSearchBloc &searchBloc);

    static QList<TypeEntity> fixedTypes();

Q_SIGNALS:
    // Emitted on every publication.
    void stateChanged(const ManagerState &state);

private:
    void publish(std::optional<QString> error = std::nullopt);
    template <typename T, typename Apply>
    QCoro::Task<std::optional<T>> runUseCase(QCoro::Task<Outcome<T>> pending, Apply apply);
    template <typename T, typename Apply>
    QCoro::Task<void> load(QCoro::Task<Outcome<T>> pending, Apply apply);
    void replay(const UserAction &action, SoundSearchBloc &searchBloc);

    ManagerUseCases m_useCases;
    ManagerState m_state;
    std::optional<QString> m_lastLicenseBundle;
    // Tracks whose favourite toggle is waiting for its answer.
    QSet<int> m_favoriteToggles;
};
