// Confinement: once a program has read its settings, it keeps to the folders they name, so
// that a fault in it (the door is what strangers type into) cannot reach the rest of the
// machine. Linux's Landlock does the keeping: reading and writing only beneath the folders
// given here, reading only the few system files a running program still needs (time zone
// data), running no program, and (ABI 4
// and up) opening no TCP connection and binding no port. Descriptors opened before, such as
// the caller's socket or line, keep working. Each kernel gives what it has: the strictest
// set of restrictions its ABI offers is taken; without Landlock, or with the variable
// KESTOVAN_CONFINE=off, the program runs as before and says so in one line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The variable that turns the confinement off ("off", "no" or "0").
inline constexpr char kConfineVariable[] = "KESTOVAN_CONFINE";

struct ConfinedFolders {
  // Read, written, made and removed beneath each. A folder that does not exist (yet) is
  // left out: nothing can be beneath it. A file may stand for itself.
  std::vector<std::string> readWrite;
  // Only read beneath each (folders or single files).
  std::vector<std::string> readOnly;
};

struct ConfinementOutcome {
  int abi = 0;             // the kernel's Landlock ABI; 0 when it has none
  bool confined = false;   // the restrictions hold for this process from now on
  bool network = false;    // TCP connections and binds are refused too
  std::string unconfined;  // when not confined: why, for the one line the program writes
};

// Where a program hands its folders over once its settings are read: the real program
// confines itself there, a test running the same code in its own process passes nothing.
using Confiner = std::function<void(const ConfinedFolders&)>;

// The kernel's Landlock ABI version; 0 when the kernel has no Landlock, it is off, or the
// call is refused (why, when err is given: an errno value).
int LandlockAbi(int* err = nullptr);

// Whether a value of KESTOVAN_CONFINE turns the confinement off.
bool ConfinementTurnedOff(std::string_view value);

// Restricts this process (and anything it would start) for good, unless the variable turns
// it off. The system files every program still reads are added here.
ConfinementOutcome ConfineProcess(const ConfinedFolders& folders);

// Confines with ConfineProcess and, when the process stays unconfined, writes one line
// "program: not confined: why" to standard error (the BBS's door log, the journal).
ConfinementOutcome ConfineProgram(const std::string& program, const ConfinedFolders& folders);

// The name of the user this process runs as, for messages ("uid N" when it has none):
// read from the user database, and once confined the name read as the confinement began
// (the database is outside every folder then, and may be replaced meanwhile).
std::string UserNameForMessages();

// Whether this process runs confined.
bool RunsConfined();
// For a refusal (EACCES) of path to this process while it runs confined and no permission
// explains it: the words saying that the confinement refused it; empty otherwise.
std::string ConfinementRefusal(int err);

}  // namespace kv
