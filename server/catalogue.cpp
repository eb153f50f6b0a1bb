/*
 * Loads the catalogue from the store into memory, then answers searches and JSON listings from
 * that copy. A track's place in m_tracks is what ties the parts together: the id maps, the tracks
 * of each tag, mood, genre and collection, the normalized titles and the search index all refer to
 * it, so they are rebuilt with each successful load. A search turns its query into places, by
 * ranked words, by title or by named items, then filters them and returns track ids. The listings
 * that carry counts walk the tracks on each call, except for library sizes, which are counted
 * during the load.
 */
#include "catalogue.h"

#include "service_database.h"
#include "service_store.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

// Bars of the waveform every track record carries, enough for the small picture in a result
// row: a page of results stays small, and the player fetches the full peaks of the one track it
// plays.
constexpr qsizetype kRowWaveformBars = 120;

// The stored peaks reduced to at most kRowWaveformBars, each bar the loudest peak of its share.
QJsonArray rowPeaks(const QByteArray &stored) {
    // Text that is not a JSON array gives an empty array here, and the track then has a waveform
    // without bars.
    const QJsonArray peaks = QJsonDocument::fromJson(stored).array();
    const qsizetype n = peaks.size();
    if (n <= kRowWaveformBars)
        return peaks;
    QJsonArray bars;
    for (qsizetype b = 0; b < kRowWaveformBars; ++b) {
        // The shares adjoin and together cover all peaks: with 300 peaks, bar 0 takes 0 and 1, bar
        // 1 takes 2 to 4, bar 2 takes 5 and 6.
        const qsizetype from = n * b / kRowWaveformBars;
        const qsizetype to = std::max(from + 1, n * (b + 1) / kRowWaveformBars);
        // Starting from 0 means negative or non-integer entries count as silence.
        int loudest = 0;
        for (qsizetype i = from; i < to; ++i)
            loudest = std::max(loudest, peaks.at(i).toInt());
        bars.append(loudest);
    }
    return bars;
}

// Terms of a description search that count; the rest of a very long text is ignored.
constexpr qsizetype kMaxSearchTerms = 64;

// Keeps the order of the store's rows, which is also the order in which the listings below give
// their items.
QList<CatalogueItem> items(const QList<store::CatalogueItemRow> &rows) {
    QList<CatalogueItem> out;
    out.reserve(rows.size());
    for (const store::CatalogueItemRow &r : rows) {
        CatalogueItem i;
        i.id = r.id;
        i.title = r.title;
        i.engTitle = r.engTitle;
        i.deTitle = r.deTitle;
        i.chTitle = r.chTitle;
        i.decor = r.decor;
        i.superTagId = r.superTagId;
        i.libraryId = r.libraryId;
        i.stemsAllowed = r.stemsAllowed;
        i.inTree = r.inTree;
        out.append(i);
    }
    return out;
}

// These are compared with normalized tokens, both when indexing and when searching, so an entry
// must be written in its normalized form: lower case, and with "е" in place of "ё".
const QSet<QString> &stopWords() {
    static const QSet<QString> words = {
        QStringLiteral("a"),   QStringLiteral("an"),  QStringLiteral("the"),  QStringLiteral("and"),
        QStringLiteral("or"),  QStringLiteral("for"), QStringLiteral("with"), QStringLiteral("of"),
        QStringLiteral("in"),  QStringLiteral("on"),  QStringLiteral("to"),   QStringLiteral("и"),
        QStringLiteral("в"),   QStringLiteral("на"),  QStringLiteral("с"),    QStringLiteral("для"),
        QStringLiteral("по"),  QStringLiteral("из"),  QStringLiteral("под"),  QStringLiteral("der"),
        QStringLiteral("die"), QStringLiteral("das"), QStringLiteral("und"),  QStringLiteral("mit"),
        QStringLiteral("für"), QStringLiteral("ein"), QStringLiteral("eine"), QStringLiteral("im"),
    };
    return words;
}

// The weights a description word can have, by where in the track it was found; the
// search index keeps a row per class.
constexpr float kClassWeights[] = {3.0f, 2.0f, 1.5f, 1.0f, 0.5f};
// The build stops if a weight is added that the index has no class for.
static_assert(std::size(kClassWeights) <= SearchIndex::kWeightClasses);

// Exact comparison of floats works because buildIndex() passes the same literals as the table
// holds and only takes the larger of two. A weight missing from the table falls into the last,
// lowest class.
int weightClass(float weight) {
    for (int c = 0; c < int(std::size(kClassWeights)); ++c)
        if (kClassWeights[c] == weight)
            return c;
    return int(std::size(kClassWeights)) - 1;
}

QJsonObject itemJson(int id, const QString &title) {
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), title}};
}

} // namespace

// Stored text and queries must both pass through here, or they stop matching. Folding comes before
// the replacement, so one replacement covers "Ё" as well, and "Ёлка" and "елка" become the same
// word.
QString Catalogue::normalize(const QString &text) {
    QString s = text.trimmed().toCaseFolded();
    s.replace(QChar(u'ё'), QChar(u'е'));
    return s;
}

// A token is an unbroken run of letters and digits: "Lo-Fi beats 90" gives "lo", "fi", "beats" and
// "90". Short and common words are still in the result; callers drop them.
QStringList Catalogue::tokenize(const QString &text) {
    QStringList tokens;
    QString current;
    const QString s = normalize(text);
    for (const QChar c : s) {
        if (c.isLetterOrNumber()) {
            current += c;
        } else if (!current.isEmpty()) {
            tokens.append(current);
            current.clear();
        }
    }
    // A token that runs to the end of the text has no separator after it to close it.
    if (!current.isEmpty())
        tokens.append(current);
    return tokens;
}

// An empty locale is accepted and shows the primary title, as "ru" does.
bool Catalogue::isKnownLocale(const QString &locale) {
    return locale.isEmpty() || locale == u"ru" || locale == u"en" || locale == u"de";
}

// German falls back to English and then to the primary title, English straight to the primary
// title. Other locales get the primary title, even if it is empty.
QString Catalogue::localized(const CatalogueItem &item, const QString &locale) const {
    if (locale == u"en" && !item.engTitle.isEmpty())
        return item.engTitle;
    if (locale == u"de") {
        if (!item.deTitle.isEmpty())
            return item.deTitle;
        if (!item.engTitle.isEmpty())
            return item.engTitle;
    }
    return item.title;
}

// The order of steps matters: items and names come first because track rows are turned into JSON
// as they are read, links need the places of all tracks, and the index needs the finished list.
// Returns false when the tracks cannot be read.
bool Catalogue::load() {
    QList<CatalogueTrack> tracks;
    m_libraries = items(store::libraries());
    m_packs = items(store::packs());
    m_tags = items(store::tags());
    m_superTags = items(store::superTags());
    m_moods = items(store::moods());
    m_genres = items(store::genres());
    m_collections = items(store::collections());
    // Looking up a tag that is not in this map gives 0, which superTags() treats as having no
    // super tag.
    m_tagSuper.clear();
    for (const CatalogueItem &t : m_tags)
        m_tagSuper.insert(t.id, t.superTagId);

    QHash<int, QString> langTitles;
    QHash<int, QString> kindTitles;
    for (const auto &[id, title] : store::languages())
        langTitles.insert(id, title);
    for (const auto &[id, title] : store::kinds())
        kindTitles.insert(id, title);

    // Track id to place in the local list; it becomes m_indexById together with that list once the
    // read has succeeded.
    QHash<int, int> index;
    const bool read = store::forEachTrack([&](const store::TrackRow &row) {
        CatalogueTrack t;
        t.id = row.id;
        t.title = row.title;
        for (int i = 0; i < 3; ++i)
            t.description[i] = row.description[i];
        t.langId = row.langId;
        t.kindId = row.kindId;
        t.libraryId = row.libraryId;
        t.packId = row.packId;
        t.soundtrackId = row.soundtrackId;
        // Moods and library are still missing from this object: mood links are read later, and the
        // library's track count is known only after the last row.
        QJsonObject j;
        j.insert(QStringLiteral("id"), t.id);
        j.insert(QStringLiteral("title"), t.title);
        j.insert(QStringLiteral("lang"), itemJson(t.langId, langTitles.value(t.langId)));
        // A track without a kind carries an explicit null, so the key is present either way.
        j.insert(QStringLiteral("type"),
                 t.kindId > 0 ? QJsonValue(itemJson(t.kindId, kindTitles.value(t.kindId)))
                              : QJsonValue(QJsonValue::Null));
        j.insert(QStringLiteral("bitrate_string"), row.bitrate);
        j.insert(QStringLiteral("duration"), row.durationMs);
        j.insert(QStringLiteral("sample_rate"), row.sampleRate);
        j.insert(QStringLiteral("bitdepth"), row.bitdepth);
        j.insert(QStringLiteral("channels"), row.channels);
        j.insert(QStringLiteral("track"),
                 QJsonObject{{QStringLiteral("id"), t.soundtrackId},
                             {QStringLiteral("title"), row.soundtrackTitle},
                             {QStringLiteral("ext"), row.ext},
                             {QStringLiteral("waveform"),
                              QJsonObject{{QStringLiteral("data"), rowPeaks(row.peaks)}}}});
        // The key is left out when the column is null, which keeps "not known" apart from false.
        if (!row.aiGenerated.isNull())
            j.insert(QStringLiteral("ai_generated"), row.aiGenerated.toBool());
        j.insert(QStringLiteral("bpm"), row.bpm);
        j.insert(QStringLiteral("musical_key"), row.musicalKey);
        t.json = j;
        // Taken before the append, so the size is exactly the place this track is about to get.
        index.insert(t.id, int(tracks.size()));
        tracks.append(t);
    });
    if (!read)
        return false;

    // One loop fills any of the four lists, chosen by the pointer to member. Links to a track that
    // was not loaded are passed over.
    const auto loadLinks = [&](store::TrackLink link, QList<int> CatalogueTrack::*member) {
        for (const auto &[trackId, itemId] : store::trackLinks(link)) {
            const int i = index.value(trackId, -1);
            if (i >= 0)
                (tracks[i].*member).append(itemId);
        }
    };
    loadLinks(store::TrackLink::Tag, &CatalogueTrack::tags);
    loadLinks(store::TrackLink::Mood, &CatalogueTrack::moods);
    loadLinks(store::TrackLink::Genre, &CatalogueTrack::genres);
    loadLinks(store::TrackLink::Collection, &CatalogueTrack::collections);

    // Must be complete before the next loop, since each track's JSON carries the size of its whole
    // library.
    m_librarySize.clear();
    for (const CatalogueTrack &t : tracks)
        m_librarySize[t.libraryId] += 1;
    QHash<int, CatalogueItem> moodById;
    for (const CatalogueItem &m : m_moods)
        moodById.insert(m.id, m);
    for (CatalogueTrack &t : tracks) {
        QJsonArray moods;
        // A mood id without a mood row still appears, with an empty title.
        for (int id : t.moods)
            moods.append(itemJson(id, moodById.value(id).title));
        t.json.insert(QStringLiteral("moods"), moods);
        // A track whose library is not in the list gets no "library" key at all.
        for (const CatalogueItem &lib : m_libraries) {
            if (lib.id == t.libraryId) {
                t.json.insert(
                    QStringLiteral("library"),
                    QJsonObject{{QStringLiteral("id"), lib.id},
                                {QStringLiteral("title"), lib.title},
                                {QStringLiteral("sounds_count"), m_librarySize.value(lib.id)},
                                {QStringLiteral("stems_allowed"), lib.stemsAllowed}});
            }
        }
        // Must stay the last change to the JSON: tracksJson() sends this text as it is, so a field
        // inserted later would be missing there while trackJson() showed it.
        t.compactJson = QJsonDocument(t.json).toJson(QJsonDocument::Compact);
    }

    m_tracks = tracks;
    m_indexById = index;
    // If tracks share a soundtrack id, the last one in the list is the one found by it.
    m_indexBySoundtrack.clear();
    for (int i = 0; i < m_tracks.size(); ++i)
        m_indexBySoundtrack.insert(m_tracks[i].soundtrackId, i);
    buildIndex();
    return true;
}

// Rebuilds what search() reads from m_tracks and the item lists, so both must be in their final
// state before the call.
void Catalogue::buildIndex() {
    m_tracksOfTag.clear();
    m_tracksOfMood.clear();
    m_tracksOfGenre.clear();
    m_tracksOfCollection.clear();
    m_normalizedTitles.clear();
    QSet<QString> words;
    QList<SearchIndex::Document> documents;
    documents.reserve(m_tracks.size());
    // These point into the member lists, which must not change while this method runs. An id
    // without an item gives a null pointer, which addItem() skips.
    QHash<int, const CatalogueItem *> tags, supers, moods, genres, colls, libs;
    for (const auto &i : m_tags)
        tags.insert(i.id, &i);
    for (const auto &i : m_superTags)
        supers.insert(i.id, &i);
    for (const auto &i : m_moods)
        moods.insert(i.id, &i);
    for (const auto &i : m_genres)
        genres.insert(i.id, &i);
    for (const auto &i : m_collections)
        colls.insert(i.id, &i);
    for (const auto &i : m_libraries)
        libs.insert(i.id, &i);

    for (int index = 0; index < m_tracks.size(); ++index) {
        const CatalogueTrack &t = m_tracks[index];
        // Each word keeps only its highest weight: "piano" in the title (3.0) and also as a tag
        // (2.0) stays at 3.0. A new word starts at 0.
        QHash<QString, float> weights;
        const auto add = [&](const QString &text, float weight) {
            for (const QString &tok : tokenize(text)) {
                if (tok.size() < 2 || stopWords().contains(tok))
                    continue;
                float &w = weights[tok];
                w = std::max(w, weight);
            }
        };
        const auto addItem = [&](const CatalogueItem *item, float weight) {
            if (!item)
                return;
            add(item->title, weight);
            add(item->engTitle, weight);
            add(item->deTitle, weight);
        };
        add(t.title, 3.0f);
        for (int id : t.tags) {
            addItem(tags.value(id), 2.0f);
            // The super tag's words count too, so a search for the broader term finds the track,
            // but below the tag's own words.
            addItem(supers.value(m_tagSuper.value(id)), 1.5f);
        }
        for (int id : t.moods)
            addItem(moods.value(id), 2.0f);
        for (int id : t.genres)
            addItem(genres.value(id), 2.0f);
        for (int id : t.collections)
            addItem(colls.value(id), 1.0f);
        for (const QString &d : t.description)
            add(d, 1.0f);
        addItem(libs.value(t.libraryId), 0.5f);
        // Adds words for the kind in three languages, so that "музыка" finds tracks of kind 1 even
        // if no title, tag or description says it.
        if (t.kindId == 1)
            add(QStringLiteral("music музыка musik"), 1.0f);
        else if (t.kindId == 2)
            add(QStringLiteral("sound effect sfx звук эффект geräusch effekt"), 1.0f);
        SearchIndex::Document document;
        // The index hands this place back in its hits, and rankLexically() uses it to reach the
        // track.
        document.index = index;
        document.title = normalize(t.title);
        document.wordsByClass.resize(std::size(kClassWeights));
        for (auto it = weights.cbegin(); it != weights.cend(); ++it) {
            document.wordsByClass[weightClass(it.value())].append(it.key());
            words.insert(it.key());
        }
        documents.append(document);
        // Appended once for each track in the same order, so entry i is the title of m_tracks[i];
        // the title search relies on that.
        m_normalizedTitles.append(document.title);
        // Places are appended in growing order, which keeps these lists ascending without a sort.
        for (int id : t.tags)
            m_tracksOfTag[id].append(index);
        for (int id : t.moods)
            m_tracksOfMood[id].append(index);
        for (int id : t.genres)
            m_tracksOfGenre[id].append(index);
        for (int id : t.collections)
            m_tracksOfCollection[id].append(index);
    }
    m_words = QStringList(words.begin(), words.end());
    // The set yields its words in no useful order, while the binary searches in rankLexically()
    // need them sorted.
    m_words.sort();
    // A failure is reported but does not fail the load; searches by tag, mood, genre or collection
    // use the maps above and need no text index.
    if (!m_index->rebuild(documents))
        std::fprintf(stderr, "the search index could not be built\n");
}

// Returns null for an unknown id. The pointer leads into m_tracks, so it must not be kept across a
// reload.
const CatalogueTrack *Catalogue::track(int id) const {
    const int i = m_indexById.value(id, -1);
    return i < 0 ? nullptr : &m_tracks[i];
}

const CatalogueTrack *Catalogue::trackBySoundtrack(int soundtrackId) const {
    const int i = m_indexBySoundtrack.value(soundtrackId, -1);
    return i < 0 ? nullptr : &m_tracks[i];
}

// An unknown id gives an empty object, not null.
QJsonObject Catalogue::trackJson(int id) const {
    const CatalogueTrack *t = track(id);
    return t ? t->json : QJsonObject{};
}

QByteArray Catalogue::tracksJson(const QList<int> &ids) const {
    QByteArray out = "[";
    for (int id : ids) {
        const CatalogueTrack *t = track(id);
        if (!t)
            continue;
        // Checks what has been written, not the position in `ids`, so a skipped first id leaves no
        // stray comma. With no known ids the result is "[]".
        if (out.size() > 1)
            out += ',';
        out += t->compactJson;
    }
    out += ']';
    return out;
}

QJsonArray Catalogue::listJson(const QList<QPair<int, qint64>> &tracks, bool withTimes) const {
    QJsonArray out;
    for (const auto &[id, at] : tracks) {
        const CatalogueTrack *t = track(id);
        if (!t)
            continue;
        if (withTimes)
            out.append(QJsonObject{{QStringLiteral("sound"), t->json},
                                   {QStringLiteral("exp"), db::isoTime(at)}});
        else
            out.append(t->json);
    }
    return out;
}

QString Catalogue::libraryTitle(int id) const {
    for (const CatalogueItem &l : m_libraries)
        if (l.id == id)
            return l.title;
    return {};
}

// Works in three steps, each tried only if the one before found nothing: a title equal to the
// keyword, the given id, a title containing the keyword. Without a keyword only the id counts, and
// without either the result is empty.
QList<int> Catalogue::resolve(const QList<CatalogueItem> &items, const Query &query) const {
    const QString k = normalize(query.keyword);
    QList<int> found;
    const auto titlesOf = [](const CatalogueItem &i) {
        return QStringList{normalize(i.title), normalize(i.engTitle), normalize(i.deTitle),
                           normalize(i.chTitle)};
    };
    // The keyword is what the user saw; an id only decides when the keyword names nothing,
    // because some callers send a count or a stale id in that field.
    if (!k.isEmpty()) {
        // Titles in all four languages are compared, and items that share a title are all
        // returned.
        for (const CatalogueItem &i : items)
            if (titlesOf(i).contains(k))
                found.append(i.id);
        if (!found.isEmpty())
            return found;
    }
    if (query.id) {
        for (const CatalogueItem &i : items)
            if (i.id == *query.id)
                return {i.id};
    }
    if (!k.isEmpty()) {
        for (const CatalogueItem &i : items) {
            for (const QString &t : titlesOf(i)) {
                if (!t.isEmpty() && t.contains(k)) {
                    found.append(i.id);
                    // One matching title is enough; going on could add the same item again for
                    // another language.
                    break;
                }
            }
        }
    }
    return found;
}

// An empty list sets no limit. The language filters only from 2 up, so the default of 1 lets
// tracks of any language through.
bool Catalogue::passesFilters(const CatalogueTrack &t, const Query &q) const {
    if (!q.kinds.isEmpty() && !q.kinds.contains(t.kindId))
        return false;
    if (!q.libs.isEmpty() && !q.libs.contains(t.libraryId))
        return false;
    if (!q.packs.isEmpty() && !q.packs.contains(t.packId))
        return false;
    if (q.langId > 1 && t.langId != q.langId)
        return false;
    return true;
}

// Returns places in m_tracks, best match first. Each term gives a track its best word weight times
// the term's rarity; the sum is then raised for tracks that match several terms.
QList<int> Catalogue::rankLexically(const QString &text) const {
    // A description longer than any real one still costs one pass: terms are kept in the
    // order met, each once, and only the first ones count.
    QStringList terms;
    QSet<QString> seen;
    QString current;
    const auto takeToken = [&] {
        if (current.isEmpty())
            return;
        // Normalizing token by token means text beyond the last counted term is never processed.
        const QString tok = normalize(current);
        current.clear();
        if (tok.size() >= 2 && !stopWords().contains(tok) && !seen.contains(tok)) {
            seen.insert(tok);
            terms.append(tok);
        }
    };
    // The same tokens as tokenize() gives, read only as far as the terms that count.
    for (qsizetype i = 0; i < text.size() && terms.size() < kMaxSearchTerms; ++i) {
        const QChar c = text[i];
        if (c.isLetterOrNumber())
            current += c;
        else
            takeToken();
    }
    // Closes a token that ends with the text, unless the limit has already been reached.
    if (terms.size() < kMaxSearchTerms)
        takeToken();
    QHash<int, double> scores;
    QHash<int, int> matchedTerms;
    const double n = std::max<qsizetype>(1, m_tracks.size());
    for (const QString &term : terms) {
        // The best weight of this one term for each track, so a track found both by the word and
        // by its stem is not counted twice.
        QHash<int, float> best;
        const auto collect = [&](const QList<SearchIndex::Hit> &hits, float factor) {
            for (const SearchIndex::Hit &h : hits) {
                float &b = best[h.index];
                b = std::max(b, kClassWeights[h.weightClass] * factor);
            }
        };
        const auto first = std::lower_bound(m_words.cbegin(), m_words.cend(), term);
        if (first != m_words.cend() && *first == term)
            collect(m_index->word(term), 1.0f);
        // A crude stem lets "piano" find "pianos" and "дожди" find "дождь". The word itself
        // is among the stem's words too, but at the lower factor it changes no maximum.
        if (term.size() >= 4) {
            // Cuts up to two letters but keeps at least four: "guitars" becomes "guita", while
            // "piano" and "pianos" both become "pian".
            const QString stem = term.left(std::max<qsizetype>(4, term.size() - 2));
            const auto from = std::lower_bound(m_words.cbegin(), m_words.cend(), stem);
            // In a sorted list the words with a given beginning stand together from this point, so
            // looking at the first one is enough.
            if (from != m_words.cend() && from->startsWith(stem))
                collect(m_index->wordsStartingWith(stem), 0.7f);
        }
        // A term found in no track has nothing to add, and the division below needs a count above
        // zero.
        if (best.isEmpty())
            continue;
        // Rare terms weigh more: among 1000 tracks, a term found in 10 gives about 4.6, one found
        // in 500 about 1.1.
        const double idf = std::log(1.0 + n / double(best.size()));
        for (auto it = best.cbegin(); it != best.cend(); ++it) {
            scores[it.key()] += it.value() * idf;
            matchedTerms[it.key()] += 1;
        }
    }
    QList<int> indices = scores.keys();
    // One matched term leaves the score as it is, two multiply it by 1.5, three by 2.
    for (int i : indices)
        scores[i] *= 1.0 + 0.5 * (matchedTerms.value(i) - 1);
    std::sort(indices.begin(), indices.end(), [&](int a, int b) {
        const double sa = scores.value(a), sb = scores.value(b);
        if (sa != sb)
            return sa > sb;
        // Equal scores go by track id; otherwise their order would depend on the hash and could
        // change between calls.
        return m_tracks[a].id < m_tracks[b].id;
    });
    return indices;
}

// An empty list means a known type that matched nothing; nullopt is kept for types not handled
// here. The filters apply on each path, after matching.
std::optional<QList<int>> Catalogue::search(const Query &query) const {
    const QString type = query.type;
    QList<int> out;
    if (type == u"ai_search") {
        // The ranking order is kept, unlike in the item searches below, which answer in catalogue
        // order.
        for (int index : rankLexically(query.keyword)) {
            const CatalogueTrack &t = m_tracks[index];
            if (passesFilters(t, query))
                out.append(t.id);
        }
        return out;
    }
    // Appends to the shared `out`, so it may run only once in a search; each branch returns its
    // result directly.
    const auto keep = [&](const QList<int> &indices) {
        for (int index : indices)
            if (passesFilters(m_tracks[index], query))
                out.append(m_tracks[index].id);
        return out;
    };
    if (type == u"file_name") {
        const QString k = normalize(query.keyword);
        // Without an answer from the index the titles are scanned one by one, and there an empty
        // keyword matches all tracks.
        if (const std::optional<QList<int>> found = m_index->titlesContaining(k))
            return keep(*found);
        QList<int> indices;
        for (int i = 0; i < m_normalizedTitles.size(); ++i)
            if (k.isEmpty() || m_normalizedTitles[i].contains(k))
                indices.append(i);
        return keep(indices);
    }
    // `items` is where the keyword is looked up, `tracksOf` is where the tracks of the found ids
    // come from. Super tags use the map of tags because tracks are linked to tags only.
    const QList<CatalogueItem> *items = nullptr;
    const QHash<int, QList<int>> *tracksOf = nullptr;
    if (type == u"tags" || type == u"super_tags") {
        items = type == u"tags" ? &m_tags : &m_superTags;
        tracksOf = &m_tracksOfTag;
    } else if (type == u"moods") {
        items = &m_moods;
        tracksOf = &m_tracksOfMood;
    } else if (type == u"genre") {
        items = &m_genres;
        tracksOf = &m_tracksOfGenre;
    } else if (type == u"collection") {
        items = &m_collections;
        tracksOf = &m_tracksOfCollection;
    } else {
        return std::nullopt;
    }
    QList<int> ids = resolve(*items, query);
    // Replaces the super tags by the tags under them: if tags 11 and 12 belong to super tag 5,
    // then 5 becomes 11 and 12.
    if (type == u"super_tags") {
        const QSet<int> supers(ids.begin(), ids.end());
        ids.clear();
        for (const CatalogueItem &tag : m_tags)
            if (supers.contains(m_tagSuper.value(tag.id)))
                ids.append(tag.id);
    }
    // Tracks in catalogue order, each once, whichever of the items it carries.
    QList<int> indices;
    for (int id : std::as_const(ids))
        indices += tracksOf->value(id);
    // Sorting must come first, since unique() drops only neighbours: places 0, 3 from one tag and
    // 3, 7 from another become 0, 3, 7.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return keep(indices);
}

// Tracks with the same title give one entry; titles that differ only in case stay separate.
QJsonArray Catalogue::titles() const {
    QStringList titles;
    for (const CatalogueTrack &t : m_tracks)
        titles.append(t.title);
    titles.removeDuplicates();
    titles.sort();
    return QJsonArray::fromStringList(titles);
}

QJsonArray Catalogue::suggestTags(const QString &text, const QString &locale) const {
    const QString k = normalize(text);
    QJsonArray out;
    // An empty text is a prefix of any title, so without this the most used tags would be
    // suggested for no input.
    if (k.isEmpty())
        return out;
    QHash<int, int> counts;
    for (const CatalogueTrack &t : m_tracks)
        for (int id : t.tags)
            counts[id] += 1;
    struct Hit {
        int id;
        QString title;
        int count;
        bool prefix;
    };
    QList<Hit> hits;
    for (const CatalogueItem &tag : m_tags) {
        // Matching uses only the title shown for this locale, so a suggestion always contains what
        // was typed, case aside.
        const QString title = localized(tag, locale);
        const QString n = normalize(title);
        if (n.startsWith(k))
            hits.append({tag.id, title, counts.value(tag.id), true});
        else if (n.contains(k))
            hits.append({tag.id, title, counts.value(tag.id), false});
    }
    // Titles that begin with the text come first, then the more used tags, then the alphabet: for
    // "pia", "Piano" precedes "Epiano" even if the latter has more tracks.
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        if (a.prefix != b.prefix)
            return a.prefix;
        if (a.count != b.count)
            return a.count > b.count;
        return a.title < b.title;
    });
    // Cut after sorting, so these are the best 20, or fewer if fewer matched.
    for (const Hit &h : hits.mid(0, 20))
        out.append(QJsonObject{{QStringLiteral("id"), h.id},
                               {QStringLiteral("title"), h.title},
                               {QStringLiteral("count"), h.count}});
    return out;
}

QJsonArray Catalogue::tagCounts(const QString &locale) const {
    QHash<int, int> counts;
    for (const CatalogueTrack &t : m_tracks)
        for (int id : t.tags)
            counts[id] += 1;
    QJsonArray out;
    // Goes through the tags rather than the counts, so unused tags are listed too, with 0.
    for (const CatalogueItem &tag : m_tags)
        out.append(QJsonObject{{QStringLiteral("title"), itemJson(tag.id, localized(tag, locale))},
                               {QStringLiteral("counter"), counts.value(tag.id)}});
    return out;
}

QJsonArray Catalogue::superTags(const QString &locale) const {
    QHash<int, int> counts;
    for (const CatalogueTrack &t : m_tracks) {
        // The set makes a track count once for a super tag, however many of its tags the track
        // has: tags 11 and 12 under super tag 5 add 1, not 2.
        QSet<int> supers;
        for (int id : t.tags)
            if (m_tagSuper.value(id) > 0)
                supers.insert(m_tagSuper.value(id));
        for (int s : supers)
            counts[s] += 1;
    }
    QJsonArray out;
    for (const CatalogueItem &s : m_superTags) {
        out.append(QJsonObject{
            {QStringLiteral("tag"), QJsonObject{{QStringLiteral("id"), s.id},
                                                {QStringLiteral("title"), localized(s, locale)},
                                                {QStringLiteral("eng_title"), s.engTitle},
                                                {QStringLiteral("ch_title"), s.chTitle},
                                                {QStringLiteral("decor"), s.decor}}},
            {QStringLiteral("counter"), counts.value(s.id)}});
    }
    return out;
}

QJsonArray Catalogue::moodCounts() const {
    QHash<int, int> counts;
    for (const CatalogueTrack &t : m_tracks)
        for (int id : t.moods)
            counts[id] += 1;
    QJsonArray out;
    for (const CatalogueItem &m : m_moods)
        out.append(QJsonObject{{QStringLiteral("mood"), itemJson(m.id, m.title)},
                               {QStringLiteral("counter"), counts.value(m.id)}});
    return out;
}

// Takes no locale: the titles are sent side by side, and the reader of the answer picks one.
QJsonArray Catalogue::genres() const {
    QHash<int, int> counts;
    for (const CatalogueTrack &t : m_tracks)
        for (int id : t.genres)
            counts[id] += 1;
    QJsonArray out;
    for (const CatalogueItem &g : m_genres) {
        out.append(QJsonObject{
            {QStringLiteral("genre"), QJsonObject{{QStringLiteral("id"), g.id},
                                                  {QStringLiteral("title"), g.title},
                                                  {QStringLiteral("eng_title"), g.engTitle},
                                                  {QStringLiteral("de_title"), g.deTitle},
                                                  {QStringLiteral("decor"), g.decor}}},
            {QStringLiteral("counter"), counts.value(g.id)}});
    }
    return out;
}

QJsonArray Catalogue::collectionCounts() const {
    QHash<int, int> counts;
    for (const CatalogueTrack &t : m_tracks)
        for (int id : t.collections)
            counts[id] += 1;
    QJsonArray out;
    for (const CatalogueItem &c : m_collections) {
        // The count's key is "counted_sounds" here, not "counter" as in the other lists, so shared
        // handling must allow for both.
        out.append(QJsonObject{
            {QStringLiteral("collection"), QJsonObject{{QStringLiteral("id"), c.id},
                                                       {QStringLiteral("title"), c.title},
                                                       {QStringLiteral("eng_title"), c.engTitle},
                                                       {QStringLiteral("ch_title"), c.chTitle},
                                                       {QStringLiteral("decor"), c.decor}}},
            {QStringLiteral("counted_sounds"), counts.value(c.id)}});
    }
    return out;
}

// Only items marked for the tree are included, under their primary titles and in loaded order.
QJsonObject Catalogue::selectionTree() const {
    QJsonArray tags, moods;
    for (const CatalogueItem &t : m_tags)
        if (t.inTree)
            tags.append(itemJson(t.id, t.title));
    for (const CatalogueItem &m : m_moods)
        if (m.inTree)
            moods.append(itemJson(m.id, m.title));
    return QJsonObject{{QStringLiteral("tags"), tags}, {QStringLiteral("moods"), moods}};
}

QJsonArray Catalogue::packs() const {
    QJsonArray out;
    for (const CatalogueItem &p : m_packs)
        out.append(itemJson(p.id, p.title));
    return out;
}

// Gives the same four fields as the "library" object load() puts into each track; a change to one
// belongs in the other too.
QJsonArray Catalogue::libraries() const {
    QJsonArray out;
    for (const CatalogueItem &l : m_libraries)
        out.append(QJsonObject{{QStringLiteral("id"), l.id},
                               {QStringLiteral("title"), l.title},
                               {QStringLiteral("sounds_count"), m_librarySize.value(l.id)},
                               {QStringLiteral("stems_allowed"), l.stemsAllowed}});
    return out;
}
