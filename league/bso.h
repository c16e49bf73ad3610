// Attaching a file to a node in a binkley-style outbound: the file's path goes into the
// node's flow file (NNNNnnnn.flo) with "^" in front, which tells the mailer to delete it
// once sent. The node's busy flag NNNNnnnn.bsy is created exclusively first and removed
// after, as every program sharing the outbound does; while another program holds it,
// nothing is touched.
#pragma once

#include <string>
#include <string_view>

#include "league/ftn_address.h"

namespace kv {

enum class AttachResult { Attached, AlreadyListed, Busy };

struct Attach {
  AttachResult result = AttachResult::Attached;
  std::string busyFlag;  // the .bsy path (for the message when busy)
};

// Under the busy flag: writes content atomically to stagedPath, then lists stagedPath in
// the flow file unless it is listed already. Files listed whose path starts with
// `supersedes` (older copies of the same packet, not yet sent) leave the list and the disk,
// so that a mailer that is down for a while sends only the newest. Throws LeagueError on a
// failure.
Attach AttachFile(const std::string& outbound, int ownZone, const FtnAddress& to, const std::string& stagedPath,
                  std::string_view content, const std::string& supersedes = "");

}  // namespace kv
