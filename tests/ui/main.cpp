#include "Application.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

/// Gives every test a guaranteed end: a modal loop (a run, a message box) still running after
/// TLoopGuard's limit fails the test and is ended, so a fault that keeps a window open cannot
/// hang the binary.
class TGuardEveryTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        FGuard = std::make_unique<TLoopGuard>();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { FGuard.reset(); }

    std::unique_ptr<TLoopGuard> FGuard;
};

} // namespace

// One application object for every widget test, as the program itself has.
int main(int Argc, char** Argv) {
    // A run by hand, or by a tool that lists the tests, needs no display either.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&Argc, Argv);
    TApplication App(Argc, Argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TGuardEveryTest);
    return RUN_ALL_TESTS();
}
