// Preloaded into a program by the confinement's end-to-end tests (LD_PRELOAD). When the
// program ends, after its own work, it tries what a confined program may not do and writes
// what came of each try, one line each ("read EACCES", "write ok", ...), to the file that
// KV_PROBE_REPORT names (in a folder the program may write):
//   read     open the file KV_PROBE_READ names (outside the program's folders) for reading
//   write    create the file KV_PROBE_WRITE names (outside too)
//   connect  connect to 127.0.0.1 port KV_PROBE_PORT, where the test listens
//   exec     run /bin/true (a child reports the errno of its execve as its exit status)
// Without KV_PROBE_REPORT it does nothing. With KV_PROBE_NO_LANDLOCK set, the program runs as
// on a kernel without Landlock: from its start, Landlock's system calls fail with ENOSYS
// (a seccomp filter, installed as the library loads).
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Outcome(int result, int err) {
  if (result >= 0) return "ok";
  const char* name = strerrorname_np(err);
  return name ? name : std::to_string(err);
}

std::string TryRead(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  const int err = errno;
  if (fd >= 0) close(fd);
  return Outcome(fd, err);
}

std::string TryWrite(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const int err = errno;
  if (fd >= 0) close(fd);
  return Outcome(fd, err);
}

std::string TryConnect(const char* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Outcome(fd, errno);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int r = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  const int err = errno;
  close(fd);
  return Outcome(r, err);
}

std::string TryExec() {
  const pid_t child = fork();
  if (child < 0) return Outcome(-1, errno);
  if (child == 0) {
    unsetenv("KV_PROBE_REPORT");  // the program run, when it runs, probes nothing itself
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    execve("/bin/true", argv, environ);
    _exit(errno);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return code == 0 ? "ok" : Outcome(-1, code);
}

__attribute__((constructor)) void WithoutLandlock() {
  if (!std::getenv("KV_PROBE_NO_LANDLOCK")) return;
#ifdef SYS_landlock_create_ruleset
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_create_ruleset, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) abort();
#endif
}

__attribute__((destructor)) void ProbeAtExit() {
  const char* report = std::getenv("KV_PROBE_REPORT");
  if (!report) return;
  const char* readPath = std::getenv("KV_PROBE_READ");
  const char* writePath = std::getenv("KV_PROBE_WRITE");
  const char* port = std::getenv("KV_PROBE_PORT");
  std::string lines;
  if (readPath) lines += "read " + TryRead(readPath) + "\n";
  if (writePath) lines += "write " + TryWrite(writePath) + "\n";
  if (port) lines += "connect " + TryConnect(port) + "\n";
  lines += "exec " + TryExec() + "\n";
  const int fd = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, lines.data(), lines.size()) < 0) {
  }
  close(fd);
}

}  // namespace
