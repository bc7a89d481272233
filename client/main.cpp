/*
 * Passes the command line to RunApplication, whose result becomes the exit code.
 */
#include "app/app.h"

int main(int argc, char** argv) { return zell::RunApplication(argc, argv); }
