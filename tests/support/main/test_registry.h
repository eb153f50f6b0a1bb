#pragma once

// The table of test classes an area's executable holds, filled before main() runs.
namespace kvtest {

using RunTest = int (*)(int argc, char **argv);

// Registers `run` under the name of `sourceFile` without its folders and extension; called from
// the static initialisers that test_main.h defines. Returns true so that it can initialise one.
bool registerTest(const char *sourceFile, RunTest run);

} // namespace kvtest
