// slbc: compiles screen sources (NN-label.scr) into the screen library file.
//
//   slbc -o KESTOVAN.SLB SOURCE.scr...   compile (a directory stands for its *.scr files)
//   slbc --list KESTOVAN.SLB             print the directory of a library
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/screen_source.h"

namespace {

int Usage() {
  std::cerr << "usage: slbc -o OUTPUT.SLB SOURCE.scr|DIRECTORY...\n"
               "       slbc --list LIBRARY.SLB\n";
  return 2;
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

int32_t Int32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return static_cast<int32_t>(v);
}

int List(const std::string& path) {
  std::string lib;
  if (!ReadFile(path, lib)) {
    std::cerr << "slbc: cannot read " << path << "\n";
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--list") return List(args[1]);
  if (args.size() < 3 || args[0] != "-o") return Usage();
  const std::string output = args[1];

  std::vector<std::string> sources;
  for (size_t i = 2; i < args.size(); ++i) {
    std::error_code ec;
    if (std::filesystem::is_directory(args[i], ec)) {
      std::vector<std::string> found;
      for (const auto& entry : std::filesystem::directory_iterator(args[i])) {
        if (entry.path().extension() == ".scr") found.push_back(entry.path().string());
      }
      std::sort(found.begin(), found.end());
      sources.insert(sources.end(), found.begin(), found.end());
    } else {
      sources.push_back(args[i]);
    }
  }

  std::vector<kv::CompiledScreen> screens;
  for (const std::string& path : sources) {
    kv::CompiledScreen sc;
    if (!kv::ParseScreenFileName(path, sc.number, sc.label)) {
      std::cerr << path << ": the name must be NN-label.scr\n";
      return 1;
    }
    std::string source;
    if (!ReadFile(path, source)) {
      std::cerr << path << ": cannot read\n";
      return 1;
    }
    try {
      sc.text = kv::CompileScreenSource(source);
    } catch (const kv::ScreenSourceError& e) {
      std::cerr << path << ":" << e.Line() << ": " << e.what() << "\n";
      return 1;
    }
    screens.push_back(std::move(sc));
  }

  std::string library;
  try {
    library = kv::BuildScreenLibrary(std::move(screens));
  } catch (const std::invalid_argument& e) {
    std::cerr << "slbc: " << e.what() << "\n";
    return 1;
  }
  // Written beside the target and renamed, so a failed build never leaves half a library.
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(library.data(), static_cast<std::streamsize>(library.size()));
    if (!out) {
      std::cerr << "slbc: cannot write " << temp << "\n";
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, output, ec);
  if (ec) {
    std::cerr << "slbc: cannot write " << output << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
