#include <unistd.h>

#include <cstring>
#include <iostream>

#include "platform/confinement.h"
#include "platform/version.h"
#include "update/kv40to41.h"

int main(int argc, char** argv) {
  // The converter takes no words; these two answer without touching a file.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "Usage: kv40to41\n"
                   "Converts KESTOVAN.CHP of the current directory from version 4.0 to 4.1,\n"
                   "keeping the old file as KESTOVAN.OLD. Run it once, in the game directory.\n"
                   "Exit status: 0 converted, 1 stopped (the reason goes to standard error and\n"
                   "KESTOVAN.ERR).\n";
      return std::cout.flush() ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "kv40to41 (Kestovan Poker) " << kv::kVersion << "\n";
      return std::cout.flush() ? 0 : 1;
    }
  }
  // It reads and writes the game directory only (the current directory).
  kv::ConfineProgram("kv40to41", kv::ConfinedFolders{{"."}, {}});
  int status = kv::RunUpdate(std::cout, kv::UpdateFiles{}, isatty(STDOUT_FILENO) == 1, &std::cerr);
  std::cout.flush();
  return status;
}
