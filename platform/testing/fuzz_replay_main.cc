// Replays a fuzz target's kept inputs without libFuzzer: linked with one *_fuzz.cc, it feeds
// the target's entry function the empty input and then every file named (a folder: every
// file in it, in name order), as libFuzzer does when it is given them. A crash, a sanitizer
// report or a failed check of the target ends the run; ctest runs one replay per target over
// fuzz/corpus/<target>/ and fuzz/regressions/<target>-*. A missing input or a folder without
// a file fails the run (status 2): a target without seeds would replay the empty input only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/file_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path named = argv[i];
    if (fs::is_directory(named)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& e : fs::directory_iterator(named)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      if (files.empty()) {
        std::fprintf(stderr, "%s: no input in this folder: a fuzz target's seeds go in fuzz/corpus/<target>/\n", argv[i]);
        return 2;
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(named)) {
      inputs.push_back(named);
    } else {
      std::fprintf(stderr, "%s: no such input\n", argv[i]);
      return 2;
    }
  }
  // As libFuzzer does, never a null pointer, not even for the empty input.
  static const uint8_t kNothing = 0;
  LLVMFuzzerTestOneInput(&kNothing, 0);
  for (const fs::path& input : inputs) {
    const std::string bytes = kv::FileBytes(input);
    LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed the empty input and %zu file(s)\n", inputs.size());
  return 0;
}
