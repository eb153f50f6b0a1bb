/*
 * Lists, triggers and downloads generations through one remote data source, turning failures into
 * outcomes. The three calls are independent, and no state is kept between them.
 */
#include "feature/data/repositories/rao_repository_impl.h"

#include "core/error/failure_mapping.h"

RaoRepositoryImpl::RaoRepositoryImpl(std::shared_ptr<RaoRemoteDataSource> remote)
    : m_remote(std::move(remote)) {}

QCoro::Task<Outcome<QList<RaoGenerationEntity>>> RaoRepositoryImpl::getGenerations() {
    auto operation = m_remote->getGenerations();
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}

QCoro::Task<Outcome<RaoGenerationEntity>> RaoRepositoryImpl::triggerGeneration(int year,
                                                                               int quarter) {
    // Year and quarter go on unchanged; no range is checked here.
    auto operation = m_remote->triggerGeneration(year, quarter);
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}

QCoro::Task<Outcome<QString>>
RaoRepositoryImpl::downloadGeneration(int id, std::optional<QString> directory,
                                      std::optional<QString> fileName) {
    auto operation = m_remote->downloadGeneration(id, std::move(directory), std::move(fileName));
    // This uses WithNoFound, unlike the Standard rule of the other two calls, because the
    // requested id may have no report.
    co_return co_await mapFailures(MapRule::WithNoFound, std::move(operation));
}
