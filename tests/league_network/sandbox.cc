#include "tests/league_network/sandbox.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/testing/door_process.h"
#include "tests/testing/game_dir.h"

namespace kv::netbed {
namespace {

namespace fs = std::filesystem;

bool sandboxed = false;
pid_t child = -1;

void ForwardKill(int) {
  if (child > 0) kill(child, SIGKILL);
}

std::string Mount(const char* what, const char* where, const char* type, unsigned long flags, const char* data) {
  if (mount(what, where, type, flags, data) == 0) return "";
  return std::string("mount ") + type + " on " + where + ": " + strerror(errno);
}

}  // namespace

std::string MissingForBed() {
  if (geteuid() != 0) return "needs root: it makes network namespaces, a bridge and tap devices";
  const struct {
    const char* path;
    const char* package;
  } programs[] = {{"/usr/sbin/ip", "iproute2"},        {"/usr/sbin/nft", "nftables"},
                  {"/usr/bin/vde_switch", "vde-switch"}, {"/usr/bin/wirefilter", "vde-wirefilter"},
                  {"/usr/sbin/binkd", "binkd"}};
  for (const auto& p : programs)
    if (access(p.path, X_OK) != 0) return std::string(p.path) + " is needed (Debian package " + p.package + ")";
  if (e2e::FakeTimeLibrary().empty()) return "libfaketime is needed (Debian package faketime)";
  if (!fs::exists(e2e::KestovanBinary())) return e2e::KestovanBinary().string() + " is not built";
  if (!fs::exists(e2e::BinaryDir() / "KESTOVAN.SLB")) return "the screen library is not built";
  if (!fs::exists("/dev/net/tun")) return "/dev/net/tun is needed for the tap devices";
  for (const fs::path& tree : {e2e::BinaryDir(), e2e::SourceDir(), fs::current_path()})
    if (fs::absolute(tree).string().rfind("/run/", 0) == 0)
      return tree.string() + " is under /run, which the bed's namespaces replace";
  return "";
}

std::string EnterSandbox() {
  if (unshare(CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET) != 0)
    return std::string("no new namespaces here (unshare: ") + strerror(errno) + ")";
  child = fork();
  if (child < 0) return std::string("fork: ") + strerror(errno);
  if (child > 0) {
    signal(SIGINT, ForwardKill);
    signal(SIGTERM, ForwardKill);
    signal(SIGHUP, ForwardKill);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  // The first process of the new PID namespace: it ends with its parent (which it cannot
  // see from here: its parent's number is 0), and every process of the namespace with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string error = Mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  if (error.empty()) error = Mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
  if (error.empty()) error = Mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
  if (error.empty()) error = Mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
  for (const char* folder : {"/run/netns", kSandboxTemp})
    if (error.empty() && mkdir(folder, 0755) != 0) error = std::string("mkdir ") + folder + ": " + strerror(errno);
  if (!error.empty()) {
    fprintf(stderr, "the bed's namespaces: %s\n", error.c_str());
    _exit(1);
  }
  setenv("TMPDIR", kSandboxTemp, 1);
  // This process stays as the namespace's init, which reaps every process left to it (as a
  // system's init does: a dead mailer's session must not stay a zombie that looks alive to a
  // busy flag's check), and the bed goes on in a child of its own.
  const pid_t bed = fork();
  if (bed < 0) _exit(1);
  if (bed > 0) {
    for (;;) {
      int status = 0;
      const pid_t done = wait(&status);
      if (done == bed) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      if (done < 0 && errno == ECHILD) _exit(1);
    }
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  sandboxed = true;
  return "";
}

bool InSandbox() { return sandboxed; }

}  // namespace kv::netbed
