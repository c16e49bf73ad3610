// Attaching a file to a node in a binkley-style outbound: the file's path goes into the
// node's flow file (NNNNnnnn.flo) with "^" in front, which tells the mailer to delete it
// once sent. The node's busy flag NNNNnnnn.bsy is created exclusively first and removed
// after, as every program sharing the outbound does; while another program holds it,
// nothing is touched.
//
// The flag holds the pid of the run that made it. A flag is taken over when it names a
// process that is gone (on this machine: a killed league run, a crashed mailer), or, when
// it holds no pid at all, once it is older than kStaleFlagSeconds (6 hours; no mailer
// session lasts that long).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "league/ftn_address.h"
#include "league/league_files.h"

namespace kv {

inline constexpr long kStaleFlagSeconds = 6 * 3600;

enum class AttachResult { Attached, AlreadyListed, Busy };

struct Attach {
  AttachResult result = AttachResult::Attached;
  std::string busyFlag;  // the .bsy path (for the message when busy)
};

// Under the busy flag: writes content atomically to stagedPath, then lists stagedPath in
// the flow file unless it is listed already. Older copies of the same packet not yet sent
// leave the list and the disk, so that a mailer that is down for a while sends only the
// newest: those are the "^" lines naming exactly `supersedes` followed by a number and an
// extension (the run's own names in the run's own folder). No other line is touched, and
// no other file removed. Throws LeagueError on a failure.
Attach AttachFile(const std::string& outbound, int ownZone, const FtnAddress& to, const std::string& stagedPath,
                  std::string_view content, const std::string& supersedes = "");

// Under the node's busy flag: removes the plain files of the staged folder (open as
// stagedDir, at the path stagedFolder) for which isPacket is true that the node's flow file
// does not list (left by a killed run between writing a packet and listing it), and the
// temporaries a killed run left there and in the node's outbound folder; each removal is
// told to `removed`. Everything in the staged folder is looked at and removed through
// stagedDir, never through a link at a name. Busy when the flag is held by another; nothing
// is done then.
AttachResult RemoveUnlisted(const std::string& outbound, int ownZone, const FtnAddress& to,
                            const std::string& stagedFolder, int stagedDir,
                            const std::function<bool(const std::string&)>& isPacket, const RemovedHook& removed);

// The outbound folder for `to` exists (or is made) and can be written: else a LeagueError
// naming it. Checked before a run changes anything, so that a run that could not send
// rewrites nothing.
void RequireWritableOutbound(const std::string& outbound, int ownZone, const FtnAddress& to);

}  // namespace kv
