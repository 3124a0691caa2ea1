#include "Application.h"

#include <gtest/gtest.h>

// One application object for every widget test, as the program itself has.
int main(int Argc, char** Argv) {
    // A run by hand, or by a tool that lists the tests, needs no display either.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&Argc, Argv);
    TApplication App(Argc, Argv);
    return RUN_ALL_TESTS();
}
