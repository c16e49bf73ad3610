/*
 * Passes the command line to RunKestovan, whose result becomes the exit code.
 */
#include "game/program.h"

int main(int argc, char** argv) { return kv::RunKestovan(argc, argv); }
