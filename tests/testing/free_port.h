// A TCP port on 127.0.0.1 that nothing listens on just now (bound, read, closed), for a door
// or mailer of a test to listen on right after.
#pragma once

namespace kv::e2e {

int FreePort();

}  // namespace kv::e2e
