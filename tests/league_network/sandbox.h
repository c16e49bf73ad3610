// The network test bed runs in namespaces of its own: a PID namespace, whose first process
// reaps what is left to it and ends with the bed (and when it ends, however it ends, the
// kernel ends every program the bed started), a mount namespace with fresh tmpfs on /run and
// /dev/shm (its folders, files and named network namespaces go with them; TMPDIR is
// kSandboxTemp there), and a network namespace with no link to any other network, where the
// bed makes the bridge of its boards.
#pragma once

#include <string>

namespace kv::netbed {

// The bed's temporary folder inside its namespaces (gone with them).
inline constexpr const char* kSandboxTemp = "/run/league-network";

// Why the bed cannot run on this machine (not root, a program missing), or empty.
std::string MissingForBed();

// Starts the rest of this program as the first process of new namespaces and returns there;
// the calling process waits for it and exits with its status. Returns why it could not (the
// program then goes on outside, where the bed skips), or empty.
std::string EnterSandbox();

// Whether this process is the bed's first process in its namespaces.
bool InSandbox();

}  // namespace kv::netbed
