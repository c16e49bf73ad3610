#include "platform/confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The rights of later ABIs, for kernel headers older than the running kernel (Debian 12's
// know ABI 2). Their values are the kernel's, fixed for good once released.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)  // ABI 3
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)  // ABI 5
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)  // ABI 4
#endif
#ifndef LANDLOCK_ACCESS_NET_CONNECT_TCP
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)  // ABI 4
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)  // ABI 6
#endif
#ifndef LANDLOCK_SCOPE_SIGNAL
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)  // ABI 6
#endif

// A build with AddressSanitizer: its leak check reads this process's own entries of /proc
// (its threads, its memory map) as the program ends.
#if defined(__SANITIZE_ADDRESS__)
#define KV_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_LEAK_CHECK 1
#endif
#endif
#ifndef KV_LEAK_CHECK
#define KV_LEAK_CHECK 0
#endif

namespace kv {
namespace {

// Landlock is a property of the process, set once and never lifted: this mirrors it.
bool confined = false;
// The user's name as the confinement began.
std::string confinedUser;

std::string LookUpUserName() {
  const uid_t uid = geteuid();
  if (const passwd* pw = getpwuid(uid); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

// struct landlock_ruleset_attr as the kernel has grown it: handled_access_fs (ABI 1),
// handled_access_net (ABI 4), scoped (ABI 6). An older kernel is given only the part it
// knows.
struct RulesetAttr {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;
  uint64_t scoped = 0;
};

constexpr uint64_t kFsAbi1 = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
                             LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                             LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                             LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                             LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// Every file-system right the kernel of this ABI can refuse.
uint64_t HandledFs(int abi) {
  uint64_t fs = kFsAbi1;
  if (abi >= 2) fs |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) fs |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 5) fs |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  return fs;
}

// What the programs do beneath their folders: read, write, make, link and remove plain files
// and folders, rename within and between them. No program is run, no device, FIFO, socket or
// symbolic link is made.
constexpr uint64_t kReadWrite = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REFER | LANDLOCK_ACCESS_FS_TRUNCATE;
constexpr uint64_t kReadOnly = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// The rights a rule for a single file may carry (the rest concern folders).
constexpr uint64_t kFileRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                 LANDLOCK_ACCESS_FS_TRUNCATE | LANDLOCK_ACCESS_FS_EXECUTE |
                                 LANDLOCK_ACCESS_FS_IOCTL_DEV;

#if defined(SYS_landlock_create_ruleset) && defined(SYS_landlock_add_rule) && defined(SYS_landlock_restrict_self)
constexpr bool kHaveCalls = true;
int CreateRuleset(const RulesetAttr* attr, size_t size, uint32_t flags) {
  return static_cast<int>(syscall(SYS_landlock_create_ruleset, attr, size, flags));
}
int AddPathRule(int ruleset, const landlock_path_beneath_attr& rule) {
  return static_cast<int>(syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0));
}
int RestrictSelf(int ruleset) { return static_cast<int>(syscall(SYS_landlock_restrict_self, ruleset, 0)); }
#else
// A C library without the calls' numbers: the program runs unconfined, and says so.
constexpr bool kHaveCalls = false;
int CreateRuleset(const RulesetAttr*, size_t, uint32_t) { return errno = ENOSYS, -1; }
int AddPathRule(int, const landlock_path_beneath_attr&) { return errno = ENOSYS, -1; }
int RestrictSelf(int) { return errno = ENOSYS, -1; }
#endif

// Adds one rule; a path that does not exist gives none. False (errno set) when the kernel
// refuses the rule.
bool AllowBeneath(int ruleset, const std::string& path, uint64_t rights, uint64_t handled) {
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st{};
  bool ok = fstat(fd, &st) == 0;
  if (ok) {
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights & handled & (S_ISDIR(st.st_mode) ? ~uint64_t{0} : kFileRights);
    rule.parent_fd = fd;
    ok = rule.allowed_access == 0 || AddPathRule(ruleset, rule) == 0;
  }
  const int err = errno;
  close(fd);
  errno = err;
  return ok;
}

// The system files a confined program still reads: the time zone, read again by the C
// library when it converts a time and finds /etc/localtime changed.
std::vector<std::string> SystemFilesRead() {
  std::vector<std::string> files = {"/etc/localtime"};
  const char* tzdir = std::getenv("TZDIR");
  files.push_back(tzdir && *tzdir ? tzdir : "/usr/share/zoneinfo");
  if (const char* tz = std::getenv("TZ"); tz && (tz[0] == '/' || (tz[0] == ':' && tz[1] == '/')))
    files.push_back(tz[0] == ':' ? tz + 1 : tz);
  if (KV_LEAK_CHECK) files.push_back("/proc/self");
  return files;
}

// What is read once and kept (the time zone, the user's name) is read before the doors close.
void LoadWhatStaysLoaded() {
  tzset();
  confinedUser = LookUpUserName();
}

}  // namespace

int LandlockAbi(int* err) {
  const int abi = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (err) *err = abi > 0 ? 0 : errno;
  return abi > 0 ? abi : 0;
}

bool ConfinementTurnedOff(std::string_view value) {
  std::string v(value);
  for (char& c : v) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return v == "off" || v == "no" || v == "0";
}

ConfinementOutcome ConfineProcess(const ConfinedFolders& folders) {
  ConfinementOutcome out;
  int abiErr = 0;
  out.abi = LandlockAbi(&abiErr);
  if (const char* off = std::getenv(kConfineVariable); off && ConfinementTurnedOff(off)) {
    out.unconfined = std::string(kConfineVariable) + "=" + off + " turns it off";
    return out;
  }
  if (confined) {
    out.confined = true;
    return out;
  }
  if (out.abi == 0) {
    if (!kHaveCalls)
      out.unconfined = "this build knows no Landlock system calls";
    else if (abiErr == ENOSYS || abiErr == EOPNOTSUPP)
      out.unconfined = "this kernel has no Landlock (or it is turned off at boot)";
    else  // a system call filter (a container's, a unit's) that leaves Landlock out
      out.unconfined = std::string("Landlock's system calls are refused: ") + std::strerror(abiErr);
    return out;
  }
  RulesetAttr attr;
  attr.handledAccessFs = HandledFs(out.abi);
  size_t size = sizeof attr.handledAccessFs;
  if (out.abi >= 4) {
    attr.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    size = offsetof(RulesetAttr, scoped);
  }
  if (out.abi >= 6) {
    attr.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
    size = sizeof attr;
  }
  const int ruleset = CreateRuleset(&attr, size, 0);
  if (ruleset < 0) {
    out.unconfined = std::string("Landlock refused the rule set: ") + std::strerror(errno);
    return out;
  }
  LoadWhatStaysLoaded();
  bool ok = true;
  for (const std::string& dir : folders.readWrite) ok = ok && AllowBeneath(ruleset, dir, kReadWrite, attr.handledAccessFs);
  for (const std::string& dir : folders.readOnly) ok = ok && AllowBeneath(ruleset, dir, kReadOnly, attr.handledAccessFs);
  for (const std::string& file : SystemFilesRead())
    ok = ok && AllowBeneath(ruleset, file, kReadOnly, attr.handledAccessFs);
  // Without no_new_privs an unprivileged process may not restrict itself; it also keeps a
  // program started later from gaining rights (none is started).
  ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && RestrictSelf(ruleset) == 0;
  const int err = errno;
  close(ruleset);
  if (!ok) {
    out.unconfined = std::string("Landlock refused the rules: ") + std::strerror(err);
    return out;
  }
  confined = true;
  out.confined = true;
  out.network = out.abi >= 4;
  return out;
}

ConfinementOutcome ConfineProgram(const std::string& program, const ConfinedFolders& folders) {
  ConfinementOutcome out = ConfineProcess(folders);
  if (!out.confined) std::fprintf(stderr, "%s: not confined to its folders: %s\n", program.c_str(), out.unconfined.c_str());
  return out;
}

std::string UserNameForMessages() { return confined ? confinedUser : LookUpUserName(); }

bool RunsConfined() { return confined; }

std::string ConfinementRefusal(int err) {
  if (err != EACCES || !confined) return {};
  return "outside the folders this program is confined to; " + std::string(kConfineVariable) + "=off lifts that";
}

}  // namespace kv
