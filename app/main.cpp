/*
 * Exits with the status of an answered command line, or else shows the dialog and runs the event
 * loop.
 */
#include "Application.h"
#include "paramWin.h"

int main(int Argc, char** Argv) {
    if (const std::optional<int> Status = TApplication::AnswerCommandLine(Argc, Argv))
        return *Status;
    const std::unique_ptr<TApplication> App = TApplication::Start(Argc, Argv);
    // Declared after App so that it is destroyed first: Qt widgets must not outlive the
    // application object.
    TparamFrm paramFrm;
    paramFrm.show();
    paramFrm.activateWindow();
    return App->exec();
}
