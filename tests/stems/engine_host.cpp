// Starts the engine found in the folder given as its argument the way the client does, prints
// the engine's process id and then waits to be killed. Used to check that a client that dies
// without cleaning up takes its engine with it.
#include "core/platform/preference_store.h"
#include "core/services/audio_engine_provisioner.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MemoryPreferenceStore store;
    store.setString(QString::fromLatin1(AudioEngineProvisioner::kDirectoryKey), app.arguments().value(1));
    auto &provisioner = AudioEngineProvisioner::instance();
    provisioner.setPreferenceStore(&store);
    auto run = [&]() -> QCoro::Task<void> {
        try {
            RunningEngine *engine = co_await provisioner.start();
            std::printf("ENGINE %lld\n", static_cast<long long>(engine->process()->processId()));
        } catch (const StemsError &e) {
            std::printf("FAILED %s\n", qPrintable(e.message()));
        }
        std::fflush(stdout);
    };
    auto task = run();
    return app.exec();
}
