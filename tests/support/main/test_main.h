#pragma once

// One executable per test area. Each test file registers its test class under the file's own
// name, and the area's executable runs the one that its invocation names:
//
//   bin/tst_sse [QtTest options]                  (a link to the area's executable), or
//   bin/kv_tests_state tst_sse [QtTest options]
//
// CTest starts every test class in a process of its own, exactly as a separate executable would.

#include "test_registry.h"

#include <QtTest>

// Registers a hand-written entry point, for a test that needs its own set-up before the
// application object exists. The function has the signature of main() and a name unique in its
// area.
#define KV_TEST_ENTRY(function)                                                                    \
    namespace {                                                                                    \
    [[maybe_unused]] const bool kvRegistered_##function = kvtest::registerTest(__FILE__, &function); \
    }

// What QTEST_MAIN and QTEST_GUILESS_MAIN do in a main() of their own, with the same application
// object and set-up.
#define KV_TEST_RUNNER(TestObject, ...)                                                            \
    namespace {                                                                                    \
    int kvRun_##TestObject(int argc, char *argv[])                                                 \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }                                                                                              \
    }                                                                                              \
    KV_TEST_ENTRY(kvRun_##TestObject)

#define KV_TEST_MAIN(TestObject) KV_TEST_RUNNER(TestObject, QTEST_MAIN_SETUP())
#define KV_TEST_GUILESS_MAIN(TestObject) \
    KV_TEST_RUNNER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
