#pragma once
// `serve` and the workbench: this process becomes a running session that
// other commands (and, with serve --listen, a browser) reach, until Ctrl-C
// or a termination signal, or for the workbench until its window closes.

#include "cli/invocation.hpp"

namespace rudivedava::cli {

void run_serve(const Invocation& cli, const cmd::Serve& serve);
// The workbench: `gui`, or no command at all (`gui` with its defaults).
void run_gui(const Invocation& cli, const cmd::Gui& gui);

// Whether a --listen address can only be reached from this machine:
// 127.0.0.0/8 or ::1.
bool is_loopback_listen(const SocketAddress& address);

}  // namespace rudivedava::cli
