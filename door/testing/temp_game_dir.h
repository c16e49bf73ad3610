// A temporary game directory for tests, with a small screen library of the screens a test
// needs. Point the session at it with s.config.dataBaseName = dir.Base(): the library, the
// log and the error file are then all read and written there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "door/screen_library.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

namespace kv {

struct TempGameDir {
  ScopedTempDir temp{"kv_game"};
  std::filesystem::path dir = temp.Path();

  std::string Base() const { return (dir / "KESTOVAN").string(); }

  // A library with a directory of `entries` screens; the missing ones are empty.
  void WriteLibrary(const std::map<int, std::string>& texts, int entries = 32) const {
    std::string directory, body;
    const int32_t first = entries * kScreenEntrySize + 1;
    for (int k = 1; k <= entries; ++k) {
      auto it = texts.find(k);
      int32_t position = 0, length = 0;
      if (it != texts.end()) {
        position = first + static_cast<int32_t>(body.size());
        length = static_cast<int32_t>(it->second.size());
        body += it->second;
      }
      std::string entry;
      for (int32_t v : {position, length}) {
        for (int i = 0; i < 4; ++i) entry.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
      }
      entry.resize(kScreenEntrySize, ' ');
      directory += entry;
    }
    std::ofstream(dir / "KESTOVAN.SLB", std::ios::binary) << directory << body;
  }

  // The contents of a file of the directory, or empty when it does not exist.
  std::string Read(const std::string& name) const { return FileBytes(dir / name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
};

}  // namespace kv
