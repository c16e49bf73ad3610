// Test support for the sysop's forms: a scripted keyboard, a small screen library and a
// temporary game directory, so that the forms run against a local DoorSession without a
// terminal.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "door/door_session.h"
#include "editor/field_editor.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/file_bytes.h"

namespace kv::testing {

// Thrown when a form asks for more keys than the script holds.
struct ScriptEnded {};

class FormScript {
 public:
  FormScript& Key(int code) {
    steps_.push_back({code, nullptr});
    return *this;
  }
  FormScript& Keys(std::initializer_list<int> codes) {
    for (int c : codes) Key(c);
    return *this;
  }
  FormScript& Type(const std::string& chars) {
    for (unsigned char c : chars) Key(c);
    return *this;
  }
  // Runs when the form asks for the next key, before it gets it.
  FormScript& Check(std::function<void(DoorSession&)> check) {
    steps_.push_back({0, std::move(check)});
    return *this;
  }
  FormScript& InsertOn(bool on) {
    steps_.push_back({kInsertToggle, nullptr, on});
    return *this;
  }

  // Runs at the next pause of the form (checks what the form shows while it waits).
  FormScript& AtPause(std::function<void(DoorSession&)> check) {
    pauseChecks_.push_back(std::move(check));
    return *this;
  }

  FormIo Io() {
    FormIo io;
    io.key = [this](DoorSession& s) { return Next(s); };
    io.insertOn = [this](DoorSession&) { return insert_; };
    io.pause = [this](DoorSession& s, double seconds) {
      pauses_.push_back(seconds);
      if (!pauseChecks_.empty()) {
        auto check = std::move(pauseChecks_.front());
        pauseChecks_.pop_front();
        check(s);
      }
    };
    return io;
  }

  bool Finished() const { return steps_.empty(); }
  const std::vector<double>& Pauses() const { return pauses_; }

 private:
  static constexpr int kInsertToggle = -1;
  struct Step {
    int key;
    std::function<void(DoorSession&)> check;
    bool insert = false;
  };

  int Next(DoorSession& s) {
    for (;;) {
      if (steps_.empty()) {
        ADD_FAILURE() << "the form asked for a key after the end of the script";
        throw ScriptEnded{};
      }
      Step step = std::move(steps_.front());
      steps_.pop_front();
      if (step.check) {
        step.check(s);
        continue;
      }
      if (step.key == kInsertToggle) {
        insert_ = step.insert;
        continue;
      }
      return step.key;
    }
  }

  std::deque<Step> steps_;
  std::deque<std::function<void(DoorSession&)>> pauseChecks_;
  std::vector<double> pauses_;
  bool insert_ = false;
};

// The characters of a console row from col, len cells long.
inline std::string RowText(const DoorSession& s, int row, int col = 1, int len = 80) {
  std::string out;
  for (int c = col; c < col + len && c <= 80; ++c) out += static_cast<char>(s.display.console.At(row, c).ch);
  return out;
}

inline uint8_t AttrAt(const DoorSession& s, int row, int col) { return s.display.console.At(row, col).attr; }

using TempDir = ScopedTempDir;

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A screen library whose screens are the given texts (all others empty).
inline std::string ScreenLibrary(const std::map<int, std::string>& screens) {
  constexpr int kScreens = 32;
  std::string directory, texts;
  for (int k = 1; k <= kScreens; ++k) {
    auto it = screens.find(k);
    std::string text = it == screens.end() ? std::string() : it->second;
    int32_t position = kScreens * 28 + static_cast<int32_t>(texts.size()) + 1;
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t v : {position, length}) {
      for (int i = 0; i < 4; ++i) directory += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    }
    std::string label = "screen " + std::to_string(k);
    label.resize(20, ' ');
    directory += label;
    texts += text;
  }
  return directory + texts;
}

// A local session whose data files live in dir: dir/KESTOVAN.SLB, .DAT, .CFG, .ERR.
inline void UseDirectory(DoorSession& s, const TempDir& dir) {
  s.display.localMode = true;
  s.config.dataBaseName = dir.File("KESTOVAN");
  s.display.keyboardFd = -1;
}

}  // namespace kv::testing
