#pragma once
// The session-routed commands whose work is a few operations and one
// printed result: discovery, features, history, connection, streaming,
// jobs, status, device memory, the description file and raw requests.

#include <optional>

#include "cli/invocation.hpp"
#include "session_protocol/replies.hpp"
#include "cli/output.hpp"
#include "cli/rows.hpp"
#include "cli/session_output.hpp"
#include "cli/session_request.hpp"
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
// Prints the activity; a wait the session's shut-down ended then fails
// with "session is shutting down".
void run_activity(const Invocation& cli, Prepared& p);
void run_auto(const Invocation& cli, Prepared& p);
void run_manual(const Invocation& cli, Prepared& p);
void run_cancel(const Invocation& cli, Prepared& p);
void run_xml(const Invocation& cli, Prepared& p);
void run_rpc(const Invocation& cli, Prepared& p);
void run_memory(const Invocation& cli, Prepared& p);
// Sends the prepared operation and prints its reply (execute).
void run_prepared(const Invocation& cli, Prepared& p);

// The refusals of a session-routed command, then its request context.
RequestContext routed_context(const Invocation& cli);
// The operation prepare left, taken once.
session::CheckedCommand take(std::optional<session::CheckedCommand>& prepared);

// A row's printer of the reply to T for people: true when it printed,
// false to leave the reply to the printer of shapes.
template <session::Operation T>
using ReplyPrinter = bool (*)(const Invocation&, const session::reply_of<T>&);

// Prints a reply read once into its record: the reply with --json, else
// F's text of the record, or the reply by its shape when F leaves it.
template <session::Operation T, ReplyPrinter<T> F>
void print_reply(const Invocation& cli, Answered<session::reply_of<T>> answered) {
  if (cli.json) return print_human(cli, std::move(answered.document));
  if (!F(cli, answered.record)) print_by_shape(cli, answered.document);
}

// Sends one operation through the command's session and prints its reply.
template <session::Operation T, ReplyPrinter<T> F>
void send_and_print(const Invocation& cli, T operation) {
  RequestContext context = routed_context(cli);
  print_reply<T, F>(cli, request_reply(context, std::move(operation)));
}
// The run of a command whose work is one operation without fields.
template <session::Operation T, ReplyPrinter<T> F>
void run_sends(const Invocation& cli, Prepared&) {
  send_and_print<T, F>(cli, T{});
}
// The run of a command whose work is the operation prepare left.
template <session::Operation T, ReplyPrinter<T> F>
void run_prepared_reply(const Invocation& cli, Prepared& p) {
  RequestContext context = routed_context(cli);
  print_reply<T, F>(cli, request_reply<T>(context, take(p.operation)));
}

// The largest `rpc` input read from standard input.
inline constexpr std::size_t kRpcInputLimit = 1048576;

// Standard input read to its end within the `rpc` limit.
std::string read_rpc_input(int fd);

// The `features` reply with only the features whose name holds the filter,
// ASCII case ignored.
session::FeaturesReply filter_features(session::FeaturesReply reply, std::string_view filter);

}  // namespace rudivedava::cli
