/*
 * Reduces the search filters to plain id lists and asks the repository for the matching page,
 * returning its outcome unchanged.
 */
#include "feature/domain/usecases/sound/search_sounds.h"

#include "feature/domain/repositories/sound_repository.h"

SearchSounds::SearchSounds(std::shared_ptr<SoundRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Outcome<QList<SoundEntity>>> SearchSounds::call(QueryParams params)
{
    // Holds at most one id: a search with id 7 gives {7}, while a null search or one without an id
    // gives an empty list.
    QList<int> tagIds;
    if (params.search && params.search->id)
        tagIds.append(*params.search->id);
    QList<int> libIds;
    libIds.reserve(params.libs.size());
    for (const LibraryEntity &library : params.libs)
        libIds.append(library.id);
    QList<int> packIds;
    packIds.reserve(params.packs.size());
    for (const PackEntity &pack : params.packs)
        packIds.append(pack.id);
    QList<int> typeIds;
    // Types with ids 3, none and 5 give {3, 5}.
    for (const TypeEntity &type : params.types)
        if (type.id)
            typeIds.append(*type.id);
    // The search is moved away here, so its id has to be read before this point.
    auto operation =
        m_repository->searchSound(std::move(params.search), std::move(tagIds), params.lang,
                                  std::move(libIds), std::move(packIds), std::move(typeIds));
    co_return co_await std::move(operation);
}
