#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/entities/tag_suggestion_entity.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <memory>

class TegRepository;

// The text typed so far and the interface locale.
struct SuggestParams
{
    QString text;
    QLocale locale;

    friend bool operator==(const SuggestParams &, const SuggestParams &) = default;
};

// Tag suggestions for the text typed so far.
class SuggestTags : public UseCaseWithParams<QList<TagSuggestionEntity>, SuggestParams>
{
public:
    explicit SuggestTags(std::shared_ptr<TegRepository> repository);
    QCoro::Task<Outcome<QList<TagSuggestionEntity>>> call(SuggestParams params) override;

private:
    std::shared_ptr<TegRepository> m_repository;
};
