#pragma once
// The `dataset` command: its path rule, the session operation each
// subcommand becomes, the reading of a dataset file that no session holds,
// and the text people see for each result.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/invocation.hpp"
#include "cli/rows.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"
#include "storage/manager.hpp"

namespace rudivedava::cli {

// A dataset file name ending in .duckdb, made absolute against the current
// directory.
std::filesystem::path dataset_path(std::string_view text);

// The validated operation of a `dataset` command line; none for any other
// command.
std::optional<session::CheckedCommand> dataset_operation(const Invocation& cli);

// The --file of a `status`, `query` or `export` that names one; those read
// the file, not a session.
std::optional<Path> dataset_file(const DatasetCommand& command);

// `status`, `query` and `export` of the --file dataset, opened read-only
// and closed again on every path.
json::Value run_dataset_file(storage::Ledgers& ledgers, const DatasetCommand& command,
                             const session::SessionCommand& operation);

// A recording command's --dataset: the session catalogues into that file
// before the command's first operation, unless it already does; a running
// session recording elsewhere is refused.
class RequestContext;
void attach_dataset(const std::optional<std::filesystem::path>& option, RequestContext& context);

// Runs a `dataset` command, a file one in this process or a session one
// through its session, and prints its result.
void run_dataset(const Invocation& cli, Prepared& prepared);

// Writes the human form of a dataset result to standard output; the
// command's printer of a reply as it came (`rpc`). The result is read once
// as its operation's reply; one that does not read fails naming the
// operation, and nothing prints.
void dataset_human(const DatasetCommand& command, const json::Value& result);
bool print_dataset(const Invocation& cli, const json::Value& result);
// "{file}: {captures} captures, {recordings} recordings, {events} events",
// a count that is absent or not one as null.
std::string dataset_status_line(const json::Value& status);

}  // namespace rudivedava::cli
