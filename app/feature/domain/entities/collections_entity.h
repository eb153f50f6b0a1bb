#pragma once

#include <QList>
#include <QString>

// One entry of the service's selection tree: a tag or a mood to search by.
struct CollectionItemEntity {
    int id = 0;
    QString title;

    friend bool operator==(const CollectionItemEntity &, const CollectionItemEntity &) = default;
};

// The selection tree: its tag entries and its mood entries, each in the order received.
struct CollectionsEntity {
    QList<CollectionItemEntity> tags;
    QList<CollectionItemEntity> moods;

    friend bool operator==(const CollectionsEntity &, const CollectionsEntity &) = default;
};
