// What the file layer's tests share: a temporary folder with short ways to put and get its
// files, the error number an action throws, and a child process to act as another node.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/door_error.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace kv {

class FileLayerTest : public testing::Test {
 protected:
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(P(name), std::ios::binary) << content;
  }
  std::string Get(const std::string& name) const { return FileBytes(P(name)); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
  }
  ScopedTempDir tmp_{"kv_files"};
  std::string dir_ = tmp_.Path().string();
};

// The error number an action throws, 0 when it throws none.
inline int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DoorError& e) {
    return e.Number();
  }
  return 0;
}

// Runs body in a child process and returns its exit status.
inline int InChild(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

}  // namespace kv
