/*
 * Maps test names to entry points and runs the one an invocation names. Static initialisers in the
 * test files fill the map through registerTest() before main() starts; main() then only reads it,
 * trying the executable's own name before the first argument.
 */
#include "test_registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<std::string, kvtest::RunTest> &registry()
{
    // Built on the first call, so initialisers in other source files can register in whatever
    // order they run.
    static std::map<std::string, kvtest::RunTest> tests;
    return tests;
}

std::string fileStem(const char *path)
{
    std::string name(path);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    // Cuts at the first dot: "bin/tst_sse.exe" and "tests/tst_sse.cpp" both give "tst_sse".
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

bool kvtest::registerTest(const char *sourceFile, RunTest run)
{
    const auto [it, inserted] = registry().emplace(fileStem(sourceFile), run);
    if (!inserted) {
        std::fprintf(stderr, "Two test classes are registered as %s\n", it->first.c_str());
        std::abort();
    }
    return true;
}

int main(int argc, char **argv)
{
    const auto &tests = registry();
    // Started through a link named after the test.
    if (const auto it = tests.find(fileStem(argv[0])); it != tests.end())
        return it->second(argc, argv);
    // Or with the test's name first; QtTest then sees the rest of the line.
    if (argc > 1) {
        if (const auto it = tests.find(argv[1]); it != tests.end()) {
            // Keeps a program name in front: {kv, tst_sse, -v1} reaches the test as {kv, -v1}.
            argv[1] = argv[0];
            return it->second(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "Usage: %s <test> [QtTest options]\nTests in this executable:\n",
                 argv[0]);
    for (const auto &[name, run] : tests)
        std::fprintf(stderr, "  %s\n", name.c_str());
    return 2;
}
