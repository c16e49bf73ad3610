// slbc: compiles screen sources (NN-label.scr) into the screen library file.
//
//   slbc -o KESTOVAN.SLB SOURCE.scr...   compile (a directory stands for its *.scr files)
//   slbc --list KESTOVAN.SLB             print the directory of a library
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/door_error.h"
#include "platform/whole_file.h"
#include "tools/screen_source.h"

namespace {

// Far more than any screen source or library: a larger file is refused, not read.
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

int Usage() {
  std::cerr << "usage: slbc -o OUTPUT.SLB SOURCE.scr|DIRECTORY...\n"
               "       slbc --list LIBRARY.SLB\n";
  return 2;
}

// The whole of a plain file; false, with why naming it, when it cannot be read.
bool ReadFile(const std::string& path, std::string& out, std::string& why) {
  try {
    kv::BoundedRead r = kv::ReadBoundedFile(path, kMaxFileBytes, kv::Links::Follow);
    switch (r.outcome) {
      case kv::BoundedRead::Outcome::Read: out = std::move(r.bytes); return true;
      case kv::BoundedRead::Outcome::Missing: why = path + ": No such file or directory"; return false;
      case kv::BoundedRead::Outcome::NotAFile: why = r.error; return false;
      case kv::BoundedRead::Outcome::TooLarge: why = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes"; return false;
    }
  } catch (const kv::DoorError& e) {
    why = e.what();
  }
  return false;
}

int32_t Int32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return static_cast<int32_t>(v);
}

int List(const std::string& path) {
  std::string lib, why;
  if (!ReadFile(path, lib, why)) {
    std::cerr << "slbc: cannot read " << why << "\n";
    return 1;
  }
  // The directory ends where the first text begins.
  size_t end = lib.size();
  for (size_t at = 0; at + 28 <= end; at += 28) {
    const int32_t pos = Int32At(lib, at), len = Int32At(lib, at + 4);
    if (len > 0 && pos >= 1 && static_cast<size_t>(pos - 1) < end) end = pos - 1;
  }
  for (size_t at = 0; at + 28 <= end; at += 28) {
    const int32_t pos = Int32At(lib, at), len = Int32At(lib, at + 4);
    std::printf("%3zu  position %7d  length %6d  %.20s\n", at / 28 + 1, pos, len,
                lib.substr(at + 8, 20).c_str());
  }
  return 0;
}

// The screen sources named: files as given, and the .scr files of a folder in name order.
std::vector<std::string> SourcesOf(const std::vector<std::string>& names) {
  std::vector<std::string> sources;
  for (const std::string& name : names) {
    std::error_code ec;
    if (!std::filesystem::is_directory(name, ec)) {
      sources.push_back(name);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(name)) {
      if (entry.path().extension() == ".scr") found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    sources.insert(sources.end(), found.begin(), found.end());
  }
  return sources;
}

// One source compiled, its number and label from its name; false (and the reason told)
// when it cannot be.
bool CompileSource(const std::string& path, kv::CompiledScreen& sc) {
  if (!kv::ParseScreenFileName(path, sc.number, sc.label)) {
    std::cerr << path << ": the name must be NN-label.scr\n";
    return false;
  }
  std::string source, why;
  if (!ReadFile(path, source, why)) {
    std::cerr << "slbc: cannot read " << why << "\n";
    return false;
  }
  try {
    sc.text = kv::CompileScreenSource(source);
  } catch (const kv::ScreenSourceError& e) {
    std::cerr << path << ":" << e.Line() << ": " << e.what() << "\n";
    return false;
  }
  return true;
}

// Replaced whole (platform/whole_file.h), so a failed build never leaves half a library.
bool WriteLibrary(const std::string& output, const std::string& library) {
  try {
    kv::ReplaceFile(output, library);
  } catch (const kv::DoorError& e) {
    std::cerr << "slbc: cannot write " << e.what() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--list") return List(args[1]);
  if (args.size() < 3 || args[0] != "-o") return Usage();
  const std::string output = args[1];

  std::vector<kv::CompiledScreen> screens;
  for (const std::string& path : SourcesOf({args.begin() + 2, args.end()})) {
    kv::CompiledScreen sc;
    if (!CompileSource(path, sc)) return 1;
    screens.push_back(std::move(sc));
  }
  std::string library;
  try {
    library = kv::BuildScreenLibrary(std::move(screens));
  } catch (const std::invalid_argument& e) {
    std::cerr << "slbc: " << e.what() << "\n";
    return 1;
  }
  return WriteLibrary(output, library) ? 0 : 1;
}
