// libfaketime's preload library for the tests that shift a program's clock: KV_LIBFAKETIME
// when set (a path that cannot be read means none: the tests that need one skip), else the
// library of the architecture the tests were built for (its multiarch folder, which CMake
// passes as KV_LIBRARY_ARCHITECTURE), else the usual places elsewhere. Empty when there is none.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kv {

inline std::string FakeTimeLibrary() {
  if (const char* env = std::getenv("KV_LIBFAKETIME"); env && *env) return access(env, R_OK) == 0 ? env : "";
  for (const char* path : {
#ifdef KV_LIBRARY_ARCHITECTURE
           "/usr/lib/" KV_LIBRARY_ARCHITECTURE "/faketime/libfaketime.so.1",
#endif
           "/usr/lib/faketime/libfaketime.so.1", "/usr/lib64/faketime/libfaketime.so.1",
           "/usr/local/lib/faketime/libfaketime.so.1"}) {
    if (access(path, R_OK) == 0) return path;
  }
  return "";
}

}  // namespace kv
