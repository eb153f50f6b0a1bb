/*
 * Keeps two FTS5 tables in a private SQLite connection and answers word, prefix and title searches
 * with catalogue positions. The constructor makes the tables and prepares both search statements,
 * rebuild() replaces the contents in one transaction, and the searches reuse the prepared
 * statements. A word row's id packs the track's position and the weight class together, so a hit
 * needs no column besides the rowid.
 */
#include "search_index.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace {

// An FTS5 string: the text in double quotes, inner quotes doubled, so any word is searched
// as itself and never read as query syntax.
QString quoted(const QString &text) {
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

bool run(QSqlQuery &q, const QString &sql) {
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "search index: %s (%s)\n", qPrintable(q.lastError().text()),
                 qPrintable(sql));
    return false;
}

} // namespace

// The object's address makes the connection name unique, which keeps it apart from the default
// connection and from other indexes.
SearchIndex::SearchIndex()
    : m_connection(QStringLiteral("search-index-%1").arg(quintptr(this))) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open()) {
        std::fprintf(stderr, "search index: %s\n", qPrintable(db.lastError().text()));
        return;
    }
    QSqlQuery q(db);
    // The words are tokenised already, so splitting at spaces is all that is left to do;
    // only which rows hold a word is asked, never where in the row.
    m_ready = run(q, QStringLiteral("CREATE VIRTUAL TABLE words USING fts5(body, tokenize = "
                                    "'ascii', detail = none)")) &&
              run(q, QStringLiteral("CREATE VIRTUAL TABLE titles USING fts5(title, tokenize = "
                                    "'trigram case_sensitive 1')"));
    m_word = QSqlQuery(db);
    m_title = QSqlQuery(db);
    // Stays false if a table or a statement could not be made; rebuild() and the searches then
    // give up early instead of running an unprepared query.
    m_ready = m_ready &&
              m_word.prepare(QStringLiteral("SELECT rowid FROM words WHERE words MATCH ?")) &&
              m_title.prepare(
                  QStringLiteral("SELECT rowid FROM titles WHERE titles MATCH ? ORDER BY rowid"));
    m_word.setForwardOnly(true);
    m_title.setForwardOnly(true);
}

SearchIndex::~SearchIndex() {
    // The queries must let go of the connection before it is removed; Qt warns and leaves them
    // unusable if one still refers to it.
    m_word = QSqlQuery();
    m_title = QSqlQuery();
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

bool SearchIndex::rebuild(const QList<Document> &documents) {
    if (!m_ready)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // A failure anywhere below rolls back the deletions too, so the previous index stays
    // searchable.
    db.transaction();
    QSqlQuery q(db);
    bool ok =
        run(q, QStringLiteral("DELETE FROM words")) && run(q, QStringLiteral("DELETE FROM titles"));
    QSqlQuery words(db), titles(db);
    ok = ok && words.prepare(QStringLiteral("INSERT INTO words (rowid, body) VALUES (?, ?)")) &&
         titles.prepare(QStringLiteral("INSERT INTO titles (rowid, title) VALUES (?, ?)"));
    for (const Document &d : documents) {
        if (!ok)
            break;
        titles.bindValue(0, d.index);
        titles.bindValue(1, d.title);
        ok = titles.exec();
        // Classes past kWeightClasses are left out: their row ids would run into those of the next
        // track.
        for (int c = 0; ok && c < d.wordsByClass.size() && c < kWeightClasses; ++c) {
            if (d.wordsByClass[c].isEmpty())
                continue;
            // Track 5 with class 3 gets row 5 * 8 + 3 = 43; hits() reverses it with 43 / 8 = 5 and
            // 43 % 8 = 3.
            words.bindValue(0, qint64(d.index) * kWeightClasses + c);
            words.bindValue(1, d.wordsByClass[c].join(u' '));
            ok = words.exec();
        }
    }
    if (!ok) {
        std::fprintf(stderr, "search index: %s\n", qPrintable(db.lastError().text()));
        db.rollback();
        return false;
    }
    return db.commit();
}

// An empty list means no match, but also an index that is not ready or a query that failed.
QList<SearchIndex::Hit> SearchIndex::hits(QSqlQuery &query, const QString &match) const {
    QList<Hit> out;
    if (!m_ready)
        return out;
    query.bindValue(0, match);
    if (!query.exec())
        return out;
    while (query.next()) {
        const qint64 row = query.value(0).toLongLong();
        out.append(Hit{int(row / kWeightClasses), int(row % kWeightClasses)});
    }
    // Resets the statement so that it holds no read open and can be bound again by the next
    // search.
    query.finish();
    return out;
}

QList<SearchIndex::Hit> SearchIndex::word(const QString &word) const {
    return hits(m_word, quoted(word));
}

QList<SearchIndex::Hit> SearchIndex::wordsStartingWith(const QString &prefix) const {
    // The star stands outside the quotes, where FTS5 reads it as the prefix operator: "roc"* finds
    // rock and rocket.
    return hits(m_word, quoted(prefix) + u'*');
}

std::optional<QList<int>> SearchIndex::titlesContaining(const QString &text) const {
    // Counted in code points, because a character outside the basic plane takes two QChars but is
    // one character to the trigram tokeniser.
    if (text.toUcs4().size() < 3)
        return std::nullopt;
    QList<int> out;
    // nullopt also covers an index that is not ready or a failed query, while an empty list means
    // that no title matches.
    if (!m_ready)
        return std::nullopt;
    m_title.bindValue(0, quoted(text));
    if (!m_title.exec())
        return std::nullopt;
    while (m_title.next())
        out.append(m_title.value(0).toInt());
    m_title.finish();
    return out;
}
