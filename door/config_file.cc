/*
 * Turns the configuration file into session settings, a port setting and the daily play limits.
 * Start-up and the later daily read each open, read, close and split the file themselves, so no
 * text is kept between them. The parsers work on lines in memory and report trouble by a status or
 * a DoorError, which the two file readers turn into a stop screen or a message with the file's
 * name. The daily read takes its sharing mode from the multi-node flag that start-up stored.
 */
#include "door/config_file.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "door/error_trap.h"
#include "door/number_text.h"
#include "platform/door_error.h"

namespace kv {

namespace {

constexpr char kCtrlZ = '\x1a';

// Limits before narrowing, since a bare cast would wrap: 100000 becomes 32767, not -31072.
int16_t ClampToInt16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

int16_t LineNumber(const std::string& line) {
  return ClampToInt16(RoundToInteger(ReadDecimal(line)));
}

// The %NAME% part of text: the positions of its two "%" signs. Returns false when the text
// holds no "%" at all; sets unclosed when the first "%" has no partner.
bool FindVariable(const std::string& text, size_t& open, size_t& close, bool& unclosed) {
  // Cleared on entry because ApplyConfigLines passes one flag to two searches. A false result has
  // two meanings, so callers must test the flag as well.
  unclosed = false;
  open = text.find('%');
  if (open == std::string::npos) return false;
  close = text.find('%', open + 1);
  if (close == std::string::npos) {
    unclosed = true;
    return false;
  }
  return true;
}

}  // namespace

TextLines SplitTextLines(std::string_view text, size_t maxLines) {
  TextLines out;
  // Without a Ctrl-Z, find gives npos, the largest size_t, and the minimum is the text's size.
  const size_t end = std::min(text.find(kCtrlZ), text.size());
  size_t pos = 0;
  while (pos < end) {
    // Tested only while text is left: with a limit of 2, "1\n2\n" leaves more false and "1\n2\n\n"
    // sets it.
    if (out.lines.size() == maxLines) {
      out.more = true;
      break;
    }
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos || lf > end) lf = end;
    size_t stop = lf;
    // Without the first test, an empty first line would index before the text.
    if (stop > pos && text[stop - 1] == '\r') --stop;
    // Only the stored copy is cut; pos still passes the whole line, so the excess never becomes a
    // line of its own.
    out.lines.emplace_back(text.substr(pos, std::min(stop - pos, kMaxTextLineLength)));
    pos = lf + 1;
  }
  return out;
}


bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && UpperCase(text.substr(0, prefix.size())) == UpperCase(prefix);
}

std::string HostPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string ProcessEnvironment(const std::string& name) {
  // "%%" in the configuration asks for an empty name; the empty answer leaves the text as it is.
  if (name.empty()) return {};
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

// TooFewLines leaves the session untouched, but UnclosedPercent comes after the plain values have
// been stored.
ConfigStatus ApplyConfigLines(DoorSession& s, const std::vector<std::string>& raw, const EnvLookup& env) {
  if (raw.size() < kConfigSessionLines) return ConfigStatus::TooFewLines;
  // Slot 0 stays unused, so that indexes equal the file's line numbers.
  std::vector<std::string> line(kConfigSessionLines + 1);
  for (size_t i = 0; i < kConfigSessionLines; ++i) line[i + 1] = Trim(raw[i]);

  s.config.comPort = line[1];
  s.config.multiNode = UpperCase(line[2]) == "Y";
  s.config.bbsName = line[3];
  s.config.sysopName = line[4];
  s.config.dropFileName = line[5];
  s.config.dropFilePath = line[6] + line[5];
  s.config.logEnabled = UpperCase(line[7]) == "LOG";
  s.config.asciiBulletinPath = line[8];
  s.config.ansiBulletinPath = line[9];
  s.config.bbsSoftware = line[10];
  s.config.commentLine = line[11].substr(0, std::min(line[11].size(), kMaxCommentLength));
  // Keeps an earlier value from surviving when nothing is substituted below.
  s.caller.nodeText.clear();

  if (!s.config.multiNode) return ConfigStatus::Ok;

  size_t open = 0, close = 0;
  bool unclosed = false;
  if (FindVariable(s.config.comPort, open, close, unclosed)) {
    const std::string value = Trim(env(s.config.comPort.substr(open + 1, close - open - 1)));
    if (!value.empty()) s.config.comPort = value;
  }
  // Must come before the next search, which clears the flag.
  if (unclosed) return ConfigStatus::UnclosedPercent;

  if (FindVariable(s.config.dropFilePath, open, close, unclosed)) {
    const std::string value = Trim(env(s.config.dropFilePath.substr(open + 1, close - open - 1)));
    if (!value.empty()) {
      s.config.dropFilePath.replace(open, close - open + 1, value);
      s.caller.nodeText = value;
    }
  }
  if (unclosed) return ConfigStatus::UnclosedPercent;
  return ConfigStatus::Ok;
}

void ReadConfigFile(DoorSession& s, const EnvLookup& env) {
  SharedFile file = WithRetry(s, [&] { return SharedFile(s.config.fileName, Access::Read, Share::None); });
  const std::string text = WithRetry(s, [&] { return ReadUpTo(file, kMaxConfigFileBytes); });
  WithRetry(s, [&] { file.Close(); });
  ResetRetries(s);
  const TextLines lines = SplitTextLines(text, kConfigSessionLines);
  switch (ApplyConfigLines(s, lines.lines, env)) {
    case ConfigStatus::Ok:
      return;
    case ConfigStatus::TooFewLines:
      StopWithStageScreen(s, "configuration file " + s.config.fileName + " has " + std::to_string(lines.lines.size()) +
                                 " lines; the start-up reads lines 1 to 11 of 14");
    case ConfigStatus::UnclosedPercent: {
      size_t open = 0, close = 0;
      bool unclosed = false;
      FindVariable(Trim(lines.lines[0]), open, close, unclosed);
      const std::string where = unclosed ? "configuration line 1 \"" + Trim(lines.lines[0]) + "\""
                                         : "drop file path \"" + s.config.dropFilePath + "\" (configuration line 6 + line 5)";
      StopWithStageScreen(s, where + " of " + s.config.fileName + " has a % without its closing %");
    }
  }
}

int64_t ReadPortNumber(std::string_view text) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const std::string t = Trim(text);
  if (StartsWithNoCase(t, "&H")) {
    int64_t v = 0;
    // Stops at the first character that is no hex digit: "&H2F8" gives 2 * 256 + 15 * 16 + 8 =
    // 760, "&HZZ" gives 0.
    for (size_t i = 2; i < t.size(); ++i) {
      const char c = t[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else break;
      // Capping at each digit keeps v * 16 far inside 64 bits, however long the text.
      v = std::min(kMax, v * 16 + d);
    }
    return v;
  }
  return std::clamp<int64_t>(RoundToInteger(ReadDecimal(t)), 0, kMax);
}

PortSetting ParsePortSetting(std::string_view comPort) {
  PortSetting p;
  const std::string text = Trim(comPort);
  // Has to precede the split at "/", which would read a device path as an empty port number.
  if (!text.empty() && text[0] == '/') {
    p.device = text;
    return p;
  }
  const size_t slash = text.find('/');
  p.port = ReadPortNumber(text.substr(0, slash));
  if (slash != std::string::npos) p.interrupt = ReadPortNumber(text.substr(slash + 1));
  return p;
}

DailySettings ParseDailySettings(const std::vector<std::string>& lines) {
  if (lines.size() < kConfigAllLines) {
    throw DoorError(kErrInputPastEnd, "the configuration file ends after line " + std::to_string(lines.size()) +
                                          " of 14");
  }
  DailySettings d;
  d.handsPerDay = std::clamp<int16_t>(LineNumber(lines[11]), 10, 30);
  d.extraDaysAllowed = LineNumber(lines[12]);
  d.aheadStartDay = LineNumber(lines[13]);
  // A day out of range becomes 31 and is not moved to the nearer limit: 0 and -5 give 31, not 1.
  if (d.aheadStartDay < 1 || d.aheadStartDay > 31) d.aheadStartDay = 31;
  return d;
}

DailySettings ReadDailySettings(DoorSession& s) {
  const Share share = s.config.multiNode ? Share::DenyNone : Share::None;
  SharedFile file = WithRetry(s, [&] { return SharedFile(s.config.fileName, Access::Read, share); });
  const std::string text = WithRetry(s, [&] { return ReadUpTo(file, kMaxConfigFileBytes); });
  WithRetry(s, [&] { file.Close(); });
  ResetRetries(s);
  try {
    return ParseDailySettings(SplitTextLines(text, kConfigAllLines).lines);
  } catch (const DoorError& e) {
    // The number is kept for callers that test it; only the message gains the file name.
    throw DoorError(e.Number(), s.config.fileName + ": " + e.what());
  }
}

}  // namespace kv
