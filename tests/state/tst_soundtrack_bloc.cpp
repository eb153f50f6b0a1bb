/*
 * Drives a SoundtrackBloc whose repository answers on command, to check that a newer pick silences
 * an older one in either arrival order, and that a failed load gives an error state and a log
 * line. A load suspends inside the repository on a gate for its file id, the test opens that gate,
 * and the states the bloc emits are recorded as short texts and compared as a whole list. Gates
 * have no memory, so a pick must be added before its file id is released.
 */
#include "await_task.h"
#include "core/platform/logger.h"
#include "feature/domain/repositories/soundtrack_repository.h"
#include "feature/domain/usecases/soundtrack/get_soundtrack.h"
#include "feature/presentation/bloc/soundtrack/soundtrack_bloc.h"

#include <QCoroSignal>
#include <QHash>
#include "l10n/app_localizations.h"
#include <QTest>
#include <map>
#include "test_main.h"

namespace {

// The Q_OBJECT classes are declared in this source file, so the .moc include at the end has to
// stay.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void released();
};

// Answers a description only when the test releases its file id, so the order in which
// answers arrive is the test's choice.
class GatedSoundtrackRepository : public SoundtrackRepository {
public:
    QHash<int, Outcome<SoundtrackEntity>> answers;

    // Lets the answer for `fileId` arrive.
    void release(int fileId) { Q_EMIT gate(fileId)->released(); }

    // Suspends until the gate for `id` is released. A release emitted before this wait begins is
    // lost and the load would hang, so the tests count on add() getting this far before it
    // returns.
    QCoro::Task<Outcome<SoundtrackEntity>> getSoundtrack(int id) override {
        co_await qCoro(gate(id), &Gate::released);
        co_return answers.value(id);
    }

private:
    Gate *gate(int fileId) {
        auto &slot = m_gates[fileId];
        // Whichever of release() and getSoundtrack() comes first creates the gate, and it stays in
        // the map, so both use the same object.
        if (!slot)
            slot = std::make_unique<Gate>();
        return slot.get();
    }

    std::map<int, std::unique_ptr<Gate>> m_gates;
};

// Keeps the two ids apart: track(1) has sound id 1 and file id 101, and it is the file id that
// reaches the repository.
SoundEntity track(int id) {
    SoundEntity sound;
    sound.id = id;
    sound.track.id = 100 + id;
    return sound;
}

QString describe(const SoundtrackState &state) {
    if (std::holds_alternative<SoundtrackStateEmpty>(state))
        return QStringLiteral("Empty");
    if (auto loading = std::get_if<SoundtrackStateLoading>(&state))
        return QStringLiteral("Loading %1").arg(loading->sound.id);
    if (auto loaded = std::get_if<SoundtrackStateLoaded>(&state))
        return QStringLiteral("Loaded %1/%2").arg(loaded->sound.id).arg(loaded->soundtrack.id);
    // The remaining alternative; std::get would throw if a further state type were added without a
    // branch above.
    return QStringLiteral("Error ") + std::get<SoundtrackStateError>(state).message;
}

} // namespace

class TestSoundtrackBloc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_repository = std::make_shared<GatedSoundtrackRepository>();
        m_repository->answers.insert(101, SoundtrackEntity{101, {}, "a", "mp3", {1, 2}});
        m_repository->answers.insert(102, SoundtrackEntity{102, {}, "b", "wav", {}});
        m_repository->answers.insert(103, ServerFailure());
        m_bloc = std::make_unique<SoundtrackBloc>(std::make_shared<GetSoundtrack>(m_repository));
        m_published.clear();
        connect(m_bloc.get(), &SoundtrackBloc::stateChanged, this,
                [this](const SoundtrackState &state) { m_published.append(describe(state)); });
    }

    void cleanup() {
        // The failure test's sink refers to a list local to that test, so it must be detached even
        // when a comparison returned early.
        logger().setSink({});
        m_bloc.reset();
    }

    void onlyTheLastPickIsPublished_data() {
        QTest::addColumn<QList<int>>("releaseOrder");
        QTest::addColumn<QList<QString>>("published");
        // Published, the earlier answer would start the replaced track until the newer one
        // arrives.
        QTest::newRow("earlier answer first is dropped")
            << QList<int>{101, 102}
            << QList<QString>{"Empty", "Loading 1", "Empty", "Loading 2", "Loaded 2/102"};
        QTest::newRow("earlier answer late is dropped")
            << QList<int>{102, 101}
            << QList<QString>{"Empty", "Loading 1", "Empty", "Loading 2", "Loaded 2/102"};
    }

    void onlyTheLastPickIsPublished() {
        QFETCH(QList<int>, releaseOrder);
        QFETCH(QList<QString>, published);
        auto first = m_bloc->add(SoundtrackEventExt{track(1)});
        auto second = m_bloc->add(SoundtrackEventExt{track(2)});
        for (int fileId : releaseOrder)
            m_repository->release(fileId);
        // Both loads must finish before the comparison, or a late answer for the replaced track
        // could still be published after the check.
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        QCOMPARE(m_published, published);
    }

    void failureIsTheErrorStateAndALogLine() {
        QList<QString> lines;
        logger().setSink([&](const QString &line) { lines.append(line); });
        auto load = m_bloc->add(SoundtrackEventExt{track(3)});
        m_repository->release(103);
        awaitTask(std::move(load));
        QCOMPARE(m_published, (QList<QString>{"Empty", "Loading 3", QStringLiteral("Error ") + l10n(L10n::failureServer)}));
        QCOMPARE(lines, QList<QString>{l10n(L10n::failureServer)});
    }

private:
    std::shared_ptr<GatedSoundtrackRepository> m_repository;
    std::unique_ptr<SoundtrackBloc> m_bloc;
    QList<QString> m_published;
};

KV_TEST_GUILESS_MAIN(TestSoundtrackBloc)
#include "tst_soundtrack_bloc.moc"
