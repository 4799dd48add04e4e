#pragma once
// `serve`: this process becomes a running session that other commands and,
// with --listen, a browser reach, until Ctrl-C or a termination signal.

#include "cli/cli.hpp"

namespace rudivedava::cli {

void run_serve(const Cli& cli, const cmd::Serve& serve);

// Whether a --listen address can only be reached from this machine:
// 127.0.0.0/8 or ::1.
bool is_loopback_listen(const SocketAddress& address);

}  // namespace rudivedava::cli
