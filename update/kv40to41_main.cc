#include <unistd.h>

#include <iostream>

#include "update/kv40to41.h"

int main() {
  int status = kv::RunUpdate(std::cout, kv::UpdateFiles{}, isatty(STDOUT_FILENO) == 1);
  std::cout.flush();
  return status;
}
