#pragma once
// The program's start-up and run.

namespace zell {

// Runs the program: reads ./zell.json, creates the client, shows the main
// window (or the error window), connects, and runs the event loop until the
// window is closed. Returns 0 after the error window was closed and 1 when
// the client cannot be created. After the main window was closed it ends
// the process itself with status 0 and does not return.
int RunApplication(int argc, char** argv);

}  // namespace zell
