#pragma once

// The catalogue's full-text index: SQLite FTS5 tables in a private in-memory database,
// rebuilt with the catalogue. One table holds each track's description words, a row per
// weight class; the other holds each track's normalised title by trigrams, so a title
// search finds substrings without reading every title. Owned by Catalogue; main thread only.

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <optional>

class SearchIndex {
public:
    static constexpr int kWeightClasses = 8;

    struct Document {
        int index = 0;                   // the track's place in the catalogue
        QString title;                   // normalised
        QList<QStringList> wordsByClass; // words of each weight class, each word once
    };
    struct Hit {
        int index = 0;
        int weightClass = 0;
    };

    SearchIndex();
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    bool rebuild(const QList<Document> &documents);

    // Rows holding the word itself, or any word that starts with `prefix`.
    QList<Hit> word(const QString &word) const;
    QList<Hit> wordsStartingWith(const QString &prefix) const;
    // Tracks whose normalised title contains `text`, in catalogue order; nullopt when the
    // text is too short for the trigram index (fewer than three characters).
    std::optional<QList<int>> titlesContaining(const QString &text) const;

private:
    QList<Hit> hits(QSqlQuery &query, const QString &match) const;

    QString m_connection;
    mutable QSqlQuery m_word;
    mutable QSqlQuery m_title;
    bool m_ready = false;
};
