#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/tag_suggestion_entity.h"
#include "feature/presentation/bloc/autocomplete/autocomplete_state.h"
#include "feature/presentation/bloc/autocomplete/search_options.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <memory>

class GetCountMoods;
class GetCountTegs;
class GetSoundsTitles;
class GetSuperTagsCount;
class SuggestTags;

// Keeps, per search mode, the titles the search field completes, and answers the tag
// suggestions the field asks for while the user types. One instance for the application,
// provided at the root.
class AutocompleteCubit : public QObject
{
    Q_OBJECT
public:
    AutocompleteCubit(std::shared_ptr<GetCountMoods> getCountMoods,
                      std::shared_ptr<GetCountTegs> getCountTegs,
                      std::shared_ptr<GetSoundsTitles> getSoundsTitles,
                      std::shared_ptr<GetSuperTagsCount> getSuperTagsCount,
                      std::shared_ptr<SuggestTags> suggestTags, QObject *parent = nullptr);
    ~AutocompleteCubit() override;

    const AutocompleteState &state() const { return m_state; }

    // Loading, then the mode's ready state or the error state. When updates overlap, only
    // the latest one publishes its result.
    QCoro::Task<void> update(SearchOptions option, QLocale locale);

    // The service's tag suggestions for the text typed so far; the state is not touched.
    QCoro::Task<Outcome<QList<TagSuggestionEntity>>> suggestTags(QString text, QLocale locale);

Q_SIGNALS:
    // Emitted on every publication.
    void stateChanged(const AutocompleteState &state);

private:
    void emitState(AutocompleteState state);

    std::shared_ptr<GetCountMoods> m_getCountMoods;
    std::shared_ptr<GetCountTegs> m_getCountTegs;
    std::shared_ptr<GetSoundsTitles> m_getSoundsTitles;
    std::shared_ptr<GetSuperTagsCount> m_getSuperTagsCount;
    std::shared_ptr<SuggestTags> m_suggestTags;
    AutocompleteState m_state = AutocompleteEmptyState{};
    quint64 m_generation = 0;
};
