/*
 * Builds the activity record from its JSON. The listened tracks go straight to
 * storedSoundsFromJson, while the searches are put in order by sortedByExp and then merged by
 * title.
 */
#include "feature/data/models/activity_model.h"

#include "core/platform/json_reader.h"
#include "feature/data/models/exp_order.h"
#include "feature/data/models/json_path.h"
#include "feature/data/models/set_model.h"

#include <QHash>

ActivityModel ActivityModel::fromJson(const QJsonObject &json, const QString &path) {
    const JsonReader r(json, path);
    ActivityModel model;
    const QString listenPath = jsonChildPath(path, QStringLiteral("listen"));
    // An absent list is read as an empty one.
    model.listen = storedSoundsFromJson(r.optArray(QStringLiteral("listen")).value_or(QJsonArray()),
                                        listenPath);

    const QString searchesPath = jsonChildPath(path, QStringLiteral("searches"));
    const QJsonArray searches = r.optArray(QStringLiteral("searches")).value_or(QJsonArray());
    // Maps a title to its index in model.searches. An index stays valid when the list grows, which
    // a pointer to an element might not.
    QHash<QString, qsizetype> placeOf;
    for (const ExpOrdered &search : sortedByExp(searches, searchesPath)) {
        // The index is the element's position in the received array, not in the sorted one, so an
        // error points at the right element.
        const QString name = jsonIndexPath(searchesPath, search.index);
        const JsonReader s(search.object, name);
        ActivitySearchEntity entry;
        entry.title = s.string(QStringLiteral("title"));
        entry.sounds =
            storedSoundsFromJson(s.optArray(QStringLiteral("stores")).value_or(QJsonArray()),
                                 jsonChildPath(name, QStringLiteral("stores")));
        // A text searched twice keeps the place of its newest search and the tracks of its
        // oldest, which is written last.
        const auto place = placeOf.constFind(entry.title);
        // Example: "rain" with tracks A, then "wind", then an older "rain" with tracks B gives
        // "rain" with B, followed by "wind".
        if (place != placeOf.constEnd()) {
            model.searches[*place].sounds = std::move(entry.sounds);
        } else {
            // The size before the append is the index the entry will get, and the title must be
            // copied before the entry is moved.
            placeOf.insert(entry.title, model.searches.size());
            model.searches.append(std::move(entry));
        }
    }
    return model;
}
