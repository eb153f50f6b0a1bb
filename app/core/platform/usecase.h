#pragma once

#include "core/platform/outcome.h"

#include <QCoroTask>

// The contract of every domain operation: one repository call, handed back as an Outcome.
template<typename T>
class UseCase
{
public:
    virtual ~UseCase() = default;
    virtual QCoro::Task<Outcome<T>> call() = 0;
};

template<typename T, typename P>
class UseCaseWithParams
{
public:
    virtual ~UseCaseWithParams() = default;
    virtual QCoro::Task<Outcome<T>> call(P params) = 0;
};

struct IdParams
{
    int id = 0;
    friend bool operator==(const IdParams &, const IdParams &) = default;
};
