/*
 * Manages sets and the sounds in them by handing each request to one remote data source. Every
 * method takes the same two steps: start the call, then let mapFailures turn its failures into an
 * Outcome under the Standard rule. No set is cached, so after a change callers fetch the list
 * again with getSets.
 */
#include "feature/data/repositories/set_repository_impl.h"

#include "core/error/failure_mapping.h"

SetRepositoryImpl::SetRepositoryImpl(std::shared_ptr<SetRemoteDataSource> remote)
    : m_remote(std::move(remote)) {}

QCoro::Task<Outcome<QList<SetEntity>>> SetRepositoryImpl::getSets() {
    auto operation = m_remote->getSets();
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}

QCoro::Task<Outcome<SetEntity>> SetRepositoryImpl::addSet(QString name) {
    auto operation = m_remote->addSet(std::move(name));
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}

// The bool is the remote's own answer and is separate from failure: a successful Outcome can still
// hold false.
QCoro::Task<Outcome<bool>> SetRepositoryImpl::removeSet(int id) {
    auto operation = m_remote->removeSet(id);
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}

QCoro::Task<Outcome<bool>> SetRepositoryImpl::addSoundToSet(int setId, int soundId) {
    auto operation = m_remote->addSoundToSet(setId, soundId);
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}

QCoro::Task<Outcome<bool>> SetRepositoryImpl::removeSoundFromSet(int setId, int soundId) {
    auto operation = m_remote->removeSoundFromSet(setId, soundId);
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}

QCoro::Task<Outcome<QString>> SetRepositoryImpl::getSetsLink(int id) {
    auto operation = m_remote->getSetsLink(id);
    co_return co_await mapFailures(MapRule::Standard, std::move(operation));
}
