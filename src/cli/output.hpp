#pragma once
// The one result of a command, written once: inside the success envelope
// with --json, otherwise as text for people, by the printer its row names
// and else by the shape of the result; anything without a printer is shown
// as indented JSON. A result the command holds as a typed value prints its
// text from that value.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/invocation.hpp"
#include "cli/devices.hpp"
#include "cli/doctor_report.hpp"
#include "cli/report.hpp"
#include "ipc/descriptor.hpp"
#include "json/fields.hpp"
#include "json/json.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::cli {

// Commands that may attach to a running session and whose envelope then
// names it. The workbench (no command) is not one.
bool uses_session(const std::optional<Command>& command);

// {"ok":true,"result":…,"session"?:…,"version":1}.
json::Value success_envelope(const Cli& cli, json::Value result);

// Writes the result; a failed write of standard output is returned as the
// thrown error (a closed reader as own_stream_closed_code).
void print_human(const Invocation& cli, json::Value result);
// The people's text of a result without a printer of its own: by its shape
// (sessions, saved files, features), else as indented JSON.
void print_by_shape(const Invocation& cli, const json::Value& result);

// Writes a result the command holds as a typed value: its document with
// --json, as print_human writes it, else `text()`, made from the value.
template <class Text>
void print_typed(const Invocation& cli, json::Value document, Text&& text) {
  if (cli.json) {
    print_human(cli, std::move(document));
  } else {
    write_stdout(text());
  }
}

// A session's reply, read into its record once, where it was received: the
// text for people is made from the record, --json writes the reply as the
// session sent it.
template <class R>
struct Answered {
  json::Value document;
  R record;
};

// The document of a result the command holds as a record (or as one of a
// variant of records): written from the record's fields, never read back;
// a session's reply is the document it came as, a result made whole
// elsewhere (a workflow's plan) is that document, and a value that writes
// its own (a tool run's steps) is what its to_json() writes.
template <class R>
  requires json::detail::HasRecord<R>
json::Value document_of(const R& result) {
  return json::record_value(result, record_of(&result));
}
template <class R>
  requires requires(const R& r) {
    { r.document } -> std::convertible_to<const json::Value&>;
  }
json::Value document_of(const R& result) {
  return result.document;
}
template <class R>
  requires requires(const R& r) {
    { r.to_json() } -> std::same_as<json::Value>;
  }
json::Value document_of(const R& result) {
  return result.to_json();
}
template <class... R>
json::Value document_of(const std::variant<R...>& result) {
  return std::visit([](const auto& r) { return document_of(r); }, result);
}

// Writes a result the command holds as a record: its document with --json,
// else what `people` writes from the same record.
template <class R, class People>
void print_record(const Invocation& cli, const R& result, People&& people) {
  if (cli.json) {
    print_human(cli, document_of(result));
  } else {
    people(result);
  }
}

// The session's discovery, from its reply's record.
bool print_discover(const Invocation& cli, const session::DiscoverReply& result);

// A device listing: its table on standard output, then each warning and
// the next-step hints on standard error.
void print_devices(const Invocation& cli, const std::vector<human::Device>& devices,
                   const std::vector<std::string>& warnings, human::SourceKind kind);

// Writes a listing of devices the command line found itself: its document
// with --json, as print_human writes it, else the listing of what was found.
template <class Found>
void print_found(const Invocation& cli, json::Value document, const std::vector<Found>& found, human::SourceKind kind) {
  if (cli.json) {
    print_human(cli, std::move(document));
  } else {
    print_devices(cli, human::devices_of(found), {}, kind);
  }
}

// A JSON string's content, any other value as compact JSON.
std::string value_text(const json::Value& v);
// Below 1 MiB as "{:.1} KiB", below 1 GiB as "{:.1} MiB", else "{:.2} GiB".
std::string human_size(std::uint64_t bytes);

namespace human {
// The `doctor` summary: the host line, each check with its fix, and where
// to read more.
std::string doctor_summary(const DoctorResult& result);
// The `sessions` table: name, kind, pid and whether each one answers.
std::string sessions_text(const std::vector<ipc::SessionEntry>& sessions);
}  // namespace human

}  // namespace rudivedava::cli
