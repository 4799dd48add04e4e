#pragma once
// The session-routed commands whose work is a few operations and one
// printed result: discovery, features, history, connection, streaming,
// jobs, status, device memory, the description file and raw requests.

#include <optional>

#include "cli/cli.hpp"
#include "session_protocol/replies.hpp"
#include "cli/rows.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::cli {

// The runs of their rows: the session checks, the request context, the
// operations and the printed result.
void run_setup(const Invocation& cli, Prepared& p);
void run_discover(const Invocation& cli, Prepared& p);
void run_network_scan(const Invocation& cli, Prepared& p);
void run_info(const Invocation& cli, Prepared& p);
void run_features(const Invocation& cli, Prepared& p);
void run_get(const Invocation& cli, Prepared& p);
void run_set(const Invocation& cli, Prepared& p);
void run_history(const Invocation& cli, Prepared& p);
void run_connect(const Invocation& cli, Prepared& p);
void run_auto(const Invocation& cli, Prepared& p);
void run_manual(const Invocation& cli, Prepared& p);
void run_cancel(const Invocation& cli, Prepared& p);
void run_xml(const Invocation& cli, Prepared& p);
void run_rpc(const Invocation& cli, Prepared& p);
// Sends the prepared operation and prints its reply (execute, select,
// activity, memory).
void run_prepared(const Invocation& cli, Prepared& p);

// Sends one operation through the command's session and prints its reply.
void send_and_print(const Invocation& cli, session::SessionCommand op);
// The run of a command whose work is one operation without fields.
template <class Op>
void run_sends(const Invocation& cli, Prepared&) {
  send_and_print(cli, session::SessionCommand(Op{}));
}

// The largest `rpc` input read from standard input.
inline constexpr std::size_t kRpcInputLimit = 1048576;

// Standard input read to its end within the `rpc` limit.
std::string read_rpc_input(int fd);

// The `features` reply with only the features whose name holds the filter,
// ASCII case ignored.
session::FeaturesReply filter_features(session::FeaturesReply reply, std::string_view filter);

}  // namespace rudivedava::cli
