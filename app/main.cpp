#include "Application.h"
#include "paramWin.h"

int main(int Argc, char** Argv) {
    TApplication App(Argc, Argv);
    TparamFrm paramFrm;
    paramFrm.show();
    paramFrm.activateWindow();
    return App.exec();
}
