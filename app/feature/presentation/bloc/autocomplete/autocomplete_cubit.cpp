/*
 * Loads the titles for one search mode at a time, publishes them as a state, and separately relays
 * tag suggestions. update() publishes loading, awaits the use case its mode selects, then
 * publishes the ready or the error state, unless a newer update() has started meanwhile.
 * Overlapping calls are told apart by m_generation, which each update() raises. suggestTags()
 * neither reads nor changes the state, so it can run beside a load.
 */
#include "feature/presentation/bloc/autocomplete/autocomplete_cubit.h"

#include "feature/domain/usecases/sound/get_sounds_titles.h"
#include "feature/domain/usecases/teg/get_count_moods.h"
#include "feature/domain/usecases/teg/get_count_tegs.h"
#include "feature/domain/usecases/teg/get_super_tags_count.h"
#include "feature/domain/usecases/teg/suggest_tags.h"

#include <QPointer>

AutocompleteCubit::AutocompleteCubit(std::shared_ptr<GetCountMoods> getCountMoods,
                                     std::shared_ptr<GetCountTegs> getCountTegs,
                                     std::shared_ptr<GetSoundsTitles> getSoundsTitles,
                                     std::shared_ptr<GetSuperTagsCount> getSuperTagsCount,
                                     std::shared_ptr<SuggestTags> suggestTags, QObject *parent)
    : QObject(parent)
    , m_getCountMoods(std::move(getCountMoods))
    , m_getCountTegs(std::move(getCountTegs))
    , m_getSoundsTitles(std::move(getSoundsTitles))
    , m_getSuperTagsCount(std::move(getSuperTagsCount))
    , m_suggestTags(std::move(suggestTags))
{
}

AutocompleteCubit::~AutocompleteCubit() = default;

void AutocompleteCubit::emitState(AutocompleteState state)
{
    // Stored before the signal, so a listener that calls state() sees the state it is being told
    // about.
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

QCoro::Task<void> AutocompleteCubit::update(SearchOptions option, QLocale locale)
{
    // Two overlapping calls get, say, 4 and 5; when the one holding 4 resumes, m_generation is 5,
    // so it returns without publishing, whichever answer came first.
    const quint64 generation = ++m_generation;
    QPointer<AutocompleteCubit> self(this);
    emitState(AutocompleteLoadingState{});

    // A mode picked while an older load still runs must not be overwritten by that load.
    const auto stillCurrent = [&self, generation] {
        // self is tested first: it turns null when the cubit is destroyed, and reading
        // m_generation then would touch freed memory.
        return self && self->m_generation == generation;
    };

    switch (option) {
    case SearchOptions::file_name: {
        const Outcome<QStringList> titles = co_await m_getSoundsTitles->call();
        if (!stillCurrent())
            co_return;
        if (titles.isFailure()) {
            emitState(AutocompleteErrorState{});
        } else {
            // Starts from empty collections, so titles loaded earlier for another mode are
            // dropped, not carried along.
            AutocompleteReadyFilesState ready;
            ready.files = titles.value();
            emitState(std::move(ready));
        }
        break;
    }
    case SearchOptions::tags: {
        const Outcome<TitleCounts> counts = co_await m_getCountTegs->call(std::move(locale));
        if (!stillCurrent())
            co_return;
        if (counts.isFailure()) {
            emitState(AutocompleteErrorState{});
        } else {
            AutocompleteReadyTagsState ready;
            ready.tags = counts.value();
            emitState(std::move(ready));
        }
        break;
    }
    case SearchOptions::super_tags: {
        const Outcome<TitleCounts> counts = co_await m_getSuperTagsCount->call(std::move(locale));
        if (!stillCurrent())
            co_return;
        if (counts.isFailure()) {
            emitState(AutocompleteErrorState{});
        } else {
            AutocompleteReadyCategoriesState ready;
            ready.superTags = counts.value();
            emitState(std::move(ready));
        }
        break;
    }
    case SearchOptions::moods: {
        // Moods, like file titles, are requested without the locale; it matters only to the two
        // tag modes.
        const Outcome<TitleCounts> counts = co_await m_getCountMoods->call();
        if (!stillCurrent())
            co_return;
        if (counts.isFailure()) {
            emitState(AutocompleteErrorState{});
        } else {
            AutocompleteReadyMoodsState ready;
            ready.moods = counts.value();
            emitState(std::move(ready));
        }
        break;
    }
    }
}

QCoro::Task<Outcome<QList<TagSuggestionEntity>>> AutocompleteCubit::suggestTags(QString text,
                                                                               QLocale locale)
{
    SuggestParams params{std::move(text), std::move(locale)};
    Outcome<QList<TagSuggestionEntity>> suggestions =
        co_await m_suggestTags->call(std::move(params));
    co_return suggestions;
}
