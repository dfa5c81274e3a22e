// overlay.exe: the Windows host window running the application module in Qt.
#include "HostMain.h"
#include "QtEngine.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    kaleidra::host::QtEngine engine;
    return kaleidra::host::runHost(engine, ::GetCommandLineW(), kaleidra::host::systemConsoleCalls());
}
