#pragma once

// The catalogue held in memory for fast search: tracks with their tags, moods, genres,
// collections, libraries and packs, loaded from the database and reloaded when an
// import changes it. Searches read indexes, never every track: the tracks of each tag, mood,
// genre and collection, and a full-text index (SearchIndex) of the description words and
// titles. Owned by the running service; main thread only.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "search_index.h"

#include <memory>
#include <optional>

struct CatalogueItem {
    int id = 0;
    QString title; // Russian, the service's primary language
    QString engTitle;
    QString deTitle;
    QString chTitle;
    QString decor;
    int superTagId = 0;
    int libraryId = 0;
    bool stemsAllowed = true;
    bool inTree = false;
};

struct CatalogueTrack {
    int id = 0;
    QString title;
    QString description[3]; // ru, en, de
    int langId = 1;
    int kindId = 0;
    int libraryId = 0;
    int packId = 0;
    QList<int> tags;
    QList<int> moods;
    QList<int> genres;
    QList<int> collections;
    int soundtrackId = 0;
    QJsonObject json;
    QByteArray compactJson; // `json` as compact text, made once
};

class Catalogue {
public:
    struct Query {
        QString keyword;
        QString type;
        std::optional<int> id;
        int langId = 1;
        QList<int> libs;
        QList<int> packs;
        QList<int> kinds;
    };

    bool load();
    int size() const { return int(m_tracks.size()); }

    const CatalogueTrack *track(int id) const;
    const CatalogueTrack *trackBySoundtrack(int soundtrackId) const;
    // The track as every list of the service shows it.
    QJsonObject trackJson(int id) const;
    // A JSON array (compact text) of these tracks, unknown ones left out.
    QByteArray tracksJson(const QList<int> &ids) const;
    // Tracks with a time each, as the user's lists show them: with `withTimes` each entry
    // is {"sound": track, "exp": time}, else the track alone. A track removed from the
    // catalogue leaves the lists quietly.
    QJsonArray listJson(const QList<QPair<int, qint64>> &tracks, bool withTimes) const;
    QString libraryTitle(int id) const;

    // Track ids matching the query in answer order; nullopt for an unknown search type.
    std::optional<QList<int>> search(const Query &query) const;

    QJsonArray titles() const;
    QJsonArray suggestTags(const QString &text, const QString &locale) const;
    QJsonArray tagCounts(const QString &locale) const;
    QJsonArray superTags(const QString &locale) const;
    QJsonArray moodCounts() const;
    QJsonArray genres() const;
    QJsonArray collectionCounts() const;
    QJsonObject selectionTree() const;
    QJsonArray packs() const;
    QJsonArray libraries() const;

    static QString normalize(const QString &text);
    static QStringList tokenize(const QString &text);
    static bool isKnownLocale(const QString &locale);

private:
    QList<int> resolve(const QList<CatalogueItem> &items, const Query &query) const;
    QList<int> rankLexically(const QString &text) const;
    bool passesFilters(const CatalogueTrack &t, const Query &q) const;
    QString localized(const CatalogueItem &item, const QString &locale) const;
    void buildIndex();

    QList<CatalogueTrack> m_tracks;
    QHash<int, int> m_indexById;
    QHash<int, int> m_indexBySoundtrack;
    QList<CatalogueItem> m_tags;
    QList<CatalogueItem> m_superTags;
    QList<CatalogueItem> m_moods;
    QList<CatalogueItem> m_genres;
    QList<CatalogueItem> m_collections;
    QList<CatalogueItem> m_libraries;
    QList<CatalogueItem> m_packs;
    QHash<int, int> m_tagSuper;
    QHash<int, int> m_librarySize;
    // Catalogue places of the tracks of each tag, mood, genre and collection, ascending.
    QHash<int, QList<int>> m_tracksOfTag, m_tracksOfMood, m_tracksOfGenre, m_tracksOfCollection;
    QList<QString> m_normalizedTitles;
    // Every indexed word once, sorted: words that cannot match skip the index's queries.
    QStringList m_words;
    std::unique_ptr<SearchIndex> m_index = std::make_unique<SearchIndex>();
};
