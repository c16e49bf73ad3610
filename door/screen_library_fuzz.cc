// Any bytes as a screen library image. For every screen number the directory could hold
// (and a few it cannot): the in-memory reader and the file reader agree, both on the text
// and on refusing a broken entry; they refuse only with the door error for a broken file;
// a text found lies inside the image, so nothing larger than the input is allocated. Every
// text found, and the whole image read as one text, is decoded with long field values and
// drawn on both screens of a remote session, leaving the cursor on the screen.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_session.h"
#include "door/output.h"
#include "door/screen_library.h"
#include "door/testing/fake_line.h"
#include "platform/door_error.h"
#include "platform/shared_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The image goes into an anonymous in-memory file, opened by name as the game opens the
// library.
int ImageFd() {
  static const int fd = memfd_create("kv_slb_fuzz", 0);
  Check(fd >= 0);
  return fd;
}

std::string ImagePath() { return "/proc/self/fd/" + std::to_string(ImageFd()); }

void WriteImage(std::string_view image) {
  const int fd = ImageFd();
  Check(ftruncate(fd, 0) == 0);
  size_t done = 0;
  while (done < image.size()) {
    const ssize_t n = pwrite(fd, image.data() + done, image.size() - done, static_cast<off_t>(done));
    Check(n > 0);
    done += static_cast<size_t>(n);
  }
}

std::optional<std::string> FromMemory(std::string_view image, int number) {
  try {
    const std::string_view text = kv::ScreenTextIn(image, number);
    if (!text.empty()) {
      Check(text.data() >= image.data() && text.data() + text.size() <= image.data() + image.size());
    }
    return std::string(text);
  } catch (const kv::DoorError& e) {
    Check(e.Number() == kv::kErrBadData);
    return std::nullopt;
  }
}

std::optional<std::string> FromFile(int number) {
  try {
    kv::SharedFile file(ImagePath(), kv::Access::Read, kv::Share::None);
    std::string text = kv::ReadScreenText(file, number);
    file.Close();
    return text;
  } catch (const kv::DoorError& e) {
    Check(e.Number() == kv::kErrBadData);
    return std::nullopt;
  }
}

kv::FieldValues LongValues() {
  kv::DoorSession s;
  s.config.bbsName = std::string(300, 'B');
  s.config.sysopName = "Sysop";
  s.config.bbsSoftware = std::string(81, 'W');
  s.config.commentLine = std::string(50, 'c');
  s.time.timeAdjustMinutes = 32767;
  return kv::FieldValuesOf(s);
}

void Draw(std::string_view text, const kv::FieldValues& values) {
  const std::vector<kv::DrawStep> steps = kv::DecodeScreen(text, values);
  size_t shown = 0;
  for (const kv::DrawStep& step : steps) {
    if (step.kind != kv::DrawStep::Kind::Text && step.kind != kv::DrawStep::Kind::Field) {
      Check(step.a >= 0 && step.a <= 255 && step.b >= 0 && step.b <= 255);
    }
    if (step.kind == kv::DrawStep::Kind::Text) shown += step.text.size();
  }
  Check(shown <= text.size());

  kv::DoorSession s;
  s.line.port = std::make_unique<kv::FakeLine>();
  s.line.open = true;
  s.display.localMode = false;
  kv::DrawScreenSteps(s, steps);
  Check(s.display.console.CursorRow() >= 1 && s.display.console.CursorRow() <= kv::Console::kRows);
  Check(s.display.console.CursorCol() >= 1 && s.display.console.CursorCol() <= kv::Console::kCols);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  WriteImage(image);
  static const kv::FieldValues values = LongValues();

  const int entries = static_cast<int>(size / kv::kScreenEntrySize);
  const int last = std::min(entries + 2, 40);
  for (int number = -1; number <= last; ++number) {
    const std::optional<std::string> memory = FromMemory(image, number);
    const std::optional<std::string> file = FromFile(number);
    Check(memory == file);
    if (number < 1 || number > entries) Check(!memory);
    if (memory) Draw(*memory, values);
  }
  Draw(image, values);
  return 0;
}
