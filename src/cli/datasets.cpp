/*
 * Turns a parsed `dataset` command into a checked session operation, runs it, and prints the
 * result. dataset_operation builds the operation. run_dataset then takes one of two routes: with
 * --file the dataset layer reads the file in this process, otherwise the operation goes to the
 * named session. Both routes end in a DatasetResult, which pairs the JSON as it came with a typed
 * record, and print_dataset_record writes the record for people. attach_dataset stands apart: it
 * opens a dataset in the session of another command. Paths go through dataset_path, so the
 * extension rule is the same everywhere.
 */
#include "cli/datasets.hpp"

#include <cctype>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/documents.hpp"
#include "cli/output.hpp"
#include "cli/report.hpp"
#include "cli/routines.hpp"
#include "cli/session_request.hpp"
#include "cli/storage_options.hpp"
#include "context/context.hpp"
#include "dataset/export.hpp"
#include "dataset/layer.hpp"
#include "dataset/status.hpp"
#include "error/error.hpp"
#include "app/services.hpp"
#include "match/match.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/replies.hpp"
#include "storage/policy.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli {

namespace fs = std::filesystem;
using session::SessionCommand;

namespace {

// 8,388,608, passed to each read_file call here, so status, query and export of a file share one
// limit.
constexpr std::uint32_t kFileResultBytes = 8 * 1024 * 1024;

std::string path_text(const fs::path& path) { return utf8::lossy(path.string()); }

// The last component, trailing separators not counting as one.
std::string_view last_component(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  // For /data/run.duckdb/ the loop above drops the last separator, the slash found is at 5, and
  // run.duckdb is returned. A lone / stops the loop at size 1 and yields an empty name, which
  // has_duckdb_extension refuses.
  const auto slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Looks at the last dot alone, and exactly six characters must follow it. run.DUCKDB has its dot
// at 3 and size 10, so 10 - 3 - 1 = 6 and the comparison, which ignores ASCII case, accepts it.
// a.duckdb.gz has its last dot at 8 of 11, leaving 2, and is refused. A dot at position 0 is
// refused too, so .duckdb needs a name in front of it.
bool has_duckdb_extension(std::string_view name) {
  if (name.empty() || name == "/" || name == "." || name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 != 6) return false;
  return sys::iequals_ascii(name.substr(dot + 1), "duckdb");
}

// Joins a relative path to the current directory as text: no link, . or .. is resolved. An empty
// path would come back as the current directory itself, so both callers refuse empty input before
// they get here.
fs::path absolute_of(const fs::path& path) {
  if (!path.empty() && path.native().front() == '/') return path;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) throw Error(OsError{ec.value()}, "read the current directory: " + ec.message());
  return cwd / path;
}

// An absent option stays absent; text that does not parse throws the parser's own error instead of
// being treated as no limit.
std::optional<std::uint64_t> time_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto ms = scheduling::parse_at(*text);
  if (!ms) throw ms.error();
  return *ms;
}

// A failure that the command line would read as its own usage error
// becomes a plain failure with the same text.
[[noreturn]] void rethrow_plain(const Error& e) {
  // A new Error built from the message alone leaves the code behind, and the code is what marks a
  // usage error. Errors without it go on unchanged.
  if (e.has(invalid_input_code)) throw Error(e.message());
  throw e;
}

// The dataset replies as the dataset layer writes them, read loosely: a
// member that is absent or of another type prints as none.
struct StatusLine {
  std::optional<std::string> path;
  std::optional<std::uint64_t> captures, recordings, events;
  bool operator==(const StatusLine&) const = default;
};
struct CloseResult {
  std::optional<StatusLine> closed;
  bool operator==(const CloseResult&) const = default;
};
struct NoteResult {
  std::optional<std::uint64_t> id;
  bool operator==(const NoteResult&) const = default;
};
// The columns and rows as they came: the cell rules read what each holds.
struct QueryResult {
  json::Value columns;
  json::Value rows;
  std::optional<bool> truncated;
  bool operator==(const QueryResult&) const = default;
};
struct ExportedFile {
  std::optional<std::string> path;
  bool operator==(const ExportedFile&) const = default;
};
struct ExportResult {
  std::vector<ExportedFile> files;
  std::optional<std::string> output;
  bool operator==(const ExportResult&) const = default;
};

using Count = documents::Loose<std::uint64_t>;
using Text = documents::Loose<std::string>;
constexpr auto dflt = json::Presence::defaulted;

constexpr json::Field<StatusLine> kStatusLineFields[] = {
    json::field<&StatusLine::path, Text>("path", dflt),
    json::field<&StatusLine::captures, Count>("captures", dflt),
    json::field<&StatusLine::recordings, Count>("recordings", dflt),
    json::field<&StatusLine::events, Count>("events", dflt),
};
constexpr json::Record<StatusLine> kStatusLine{"struct StatusLine", kStatusLineFields, json::Unknown::skip};

constexpr json::Field<CloseResult> kCloseFields[] = {
    json::field<&CloseResult::closed, documents::Loose<StatusLine>>("closed", dflt),
};
constexpr json::Record<CloseResult> kClose{"struct CloseResult", kCloseFields, json::Unknown::skip};

constexpr json::Field<NoteResult> kNoteFields[] = {
    json::field<&NoteResult::id, Count>("id", dflt),
};
constexpr json::Record<NoteResult> kNote{"struct NoteResult", kNoteFields, json::Unknown::skip};

constexpr json::Field<QueryResult> kQueryFields[] = {
    json::field<&QueryResult::columns>("columns", dflt),
    json::field<&QueryResult::rows>("rows", dflt),
    json::field<&QueryResult::truncated, documents::Loose<bool>>("truncated", dflt),
};
constexpr json::Record<QueryResult> kQuery{"struct QueryResult", kQueryFields, json::Unknown::skip};

constexpr json::Field<ExportedFile> kFileFields[] = {
    json::field<&ExportedFile::path, Text>("path", dflt),
};
constexpr json::Record<ExportedFile> kFile{"struct ExportedFile", kFileFields, json::Unknown::skip};

constexpr json::Field<ExportResult> kExportFields[] = {
    json::field<&ExportResult::files, documents::LooseList<ExportedFile>>("files", dflt),
    json::field<&ExportResult::output, Text>("output", dflt),
};
constexpr json::Record<ExportResult> kExport{"struct ExportResult", kExportFields, json::Unknown::skip};

// The pointer's value is not read. Its type alone picks the overload, so a template that knows
// only the reply type can reach the matching record.
const json::Record<StatusLine>& record_of(const StatusLine*) { return kStatusLine; }
const json::Record<CloseResult>& record_of(const CloseResult*) { return kClose; }
const json::Record<NoteResult>& record_of(const NoteResult*) { return kNote; }
const json::Record<QueryResult>& record_of(const QueryResult*) { return kQuery; }
const json::Record<ExportedFile>& record_of(const ExportedFile*) { return kFile; }
const json::Record<ExportResult>& record_of(const ExportResult*) { return kExport; }

// The cells of one line, tab-separated.
std::string tab_line(const std::vector<std::string>& cells) { return fmt::format("{}\n", fmt::join(cells, "\t")); }

// The name is the file part of the path, so /data/run.duckdb with 3, 1 and 20 reads "run.duckdb: 3
// captures, 1 recordings, 20 events". Where the path has no usable file part, such as one ending
// in a slash or in .., the whole path is shown. Without a path the name is empty and the line
// begins with the colon.
std::string status_line(const StatusLine& status) {
  std::string name;
  if (status.path) {
    const fs::path p(*status.path);
    const std::string last = p.filename().string();
    name = last.empty() || last == "." || last == ".." ? *status.path : last;
  }
  using documents::count_text;
  return name + ": " + count_text(status.captures) + " captures, " + count_text(status.recordings) + " recordings, " +
         count_text(status.events) + " events";
}

// A dataset result for people, read once where it arrives: whether a
// dataset is open (open, status), what closed, the note's id, a query's
// table or an export's files.
struct OpenState {
  // None means that no dataset is open, which is a valid answer and prints as its own sentence.
  std::optional<StatusLine> open;
};
using DatasetRecord = std::variant<OpenState, CloseResult, NoteResult, QueryResult, ExportResult>;

// The result as it came, for --json, and as it reads.
struct DatasetResult {
  json::Value document;
  DatasetRecord record;
};

// The result of the command's operation, read as its reply; one that does
// not read fails naming the operation.
DatasetRecord read_dataset_record(const DatasetCommand& command, const json::Value& result) {
  using D = DatasetCommand;
  using session::reply_as;
  // Open and status replies have the same shape, so one reader serves both. The word differs so
  // that a reply that does not read is reported under the operation that was sent.
  const auto open = [&](std::string_view word) -> DatasetRecord {
    return OpenState{reply_as<std::optional<StatusLine>>(word, result)};
  };
  return match::match(
      command.value, [&](const D::Open&) { return open(session::DatasetOpen::traits.word); },
      [&](const D::Status&) { return open(session::DatasetStatus::traits.word); },
      [&](const D::Close&) -> DatasetRecord { return reply_as<CloseResult>(session::DatasetClose::traits.word, result); },
      [&](const D::Note&) -> DatasetRecord { return reply_as<NoteResult>(session::DatasetNote::traits.word, result); },
      [&](const D::Query&) -> DatasetRecord { return reply_as<QueryResult>(session::DatasetQuery::traits.word, result); },
      [&](const D::Export&) -> DatasetRecord {
        return reply_as<ExportResult>(session::DatasetExport::traits.word, result);
      });
}

void print_dataset_record(const DatasetRecord& record) {
  match::match(
      record,
      [](const OpenState& state) {
        write_stdout(state.open ? status_line(*state.open) + "\n" : std::string("No dataset is open.\n"));
      },
      [](const CloseResult& close) {
        write_stdout(close.closed ? "Closed " + status_line(*close.closed) + "\n" : std::string("No dataset was open.\n"));
      },
      [](const NoteResult& note) { write_stdout("Note #" + documents::count_text(note.id) + " added.\n"); },
      [](const QueryResult& query) {
        write_stdout(tab_line(human::column_names(&query.columns)));
        // rows is kept as raw JSON and may be absent or of another type; then the header line
        // stands alone.
        if (query.rows.is_array()) {
          for (const auto& row : query.rows) write_stdout(tab_line(human::row_cells(&row)));
        }
        // The warning goes to stderr after the table, so redirected rows hold nothing but data. A
        // failed write of it is swallowed, because by then the result has been delivered and the
        // command should not fail over a hint. An absent member counts as not truncated.
        if (query.truncated.value_or(false)) {
          try {
            write_stderr("rudivedava: result truncated; raise --limit or narrow the query\n");
          } catch (const Error&) {
          }
        }
      },
      [](const ExportResult& exported) {
        for (const auto& f : exported.files) write_stdout(f.path.value_or("") + "\n");
        write_stdout("Exported to " + exported.output.value_or("") + "\n");
      });
}

}  // namespace

// Both checks look at the text alone, so whether the file exists is left to whatever opens it. The
// extension is tested on the text as given, before the current directory is put in front.
fs::path dataset_path(std::string_view text) {
  if (text.empty()) throw invalid_input("dataset path must be nonempty");
  if (!has_duckdb_extension(last_component(text))) throw invalid_input("dataset files use the .duckdb extension");
  return absolute_of(fs::path(std::string(text)));
}

std::optional<session::CheckedCommand> dataset_operation(const Invocation& cli) {
  const auto* d = cli.command ? cli.command->get<cmd::Dataset>() : nullptr;
  if (d == nullptr) return std::nullopt;
  using D = DatasetCommand;
  // Called for its exception: a bad --file name is refused while the operation is being built,
  // before anything runs. The path itself is dropped, and run_dataset_file works it out again.
  auto check_file = [](const std::optional<Path>& file) {
    if (file) (void)dataset_path(file->string());
  };
  std::optional<SessionCommand> op = match::match(
      d->command.value,
      [](const D::Open& o) {
        dataset::Open open;
        // Sent as an absolute path, because a running session may have another current directory
        // and would resolve a relative one elsewhere.
        open.path = path_text(dataset_path(o.path.string()));
        // new_ is tested first and would win if both were set; with neither, the mode is auto_.
        open.mode = o.new_       ? dataset::OpenMode::create
                    : o.existing ? dataset::OpenMode::open
                                 : dataset::OpenMode::auto_;
        if (o.max_bytes) open.max_bytes = storage::parse_bytes(*o.max_bytes);
        return SessionCommand(session::DatasetOpen{std::move(open)});
      },
      [](const D::Close&) { return SessionCommand(session::DatasetClose{}); },
      [&](const D::Status& s) {
        check_file(s.file);
        return SessionCommand(session::DatasetStatus{});
      },
      [&](const D::Note& n) {
        dataset::Note note;
        note.text = n.text;
        std::vector<context::Pair> pairs;
        for (const auto& kv : n.context) pairs.emplace_back(kv.key, kv.value);
        note.context = context::from_pairs(pairs);
        // The camera comes from the command line as a whole, not from the note's own arguments.
        note.camera = cli.camera;
        return SessionCommand(session::DatasetNote{std::move(note)});
      },
      [&](const D::Query& q) {
        check_file(q.file);
        return SessionCommand(session::DatasetQuery{dataset::Query{q.sql, q.limit, 0}});
      },
      [&](const D::Export& e) {
        check_file(e.file);
        // The folder follows a looser rule than a dataset file: it must be named, and no extension
        // is asked for.
        if (e.output.empty()) throw invalid_input("export folder must be nonempty");
        dataset::Export ex;
        ex.output = path_text(absolute_of(e.output));
        ex.formats = dataset::or_default(e.format);
        ex.tables = e.tables;
        ex.since_ms = time_of(e.since);
        ex.until_ms = time_of(e.until);
        ex.storage = storage_policy_from_args(e.storage);
        ex.media = e.media;
        ex.group_by = e.group_by;
        return SessionCommand(session::DatasetExport{std::move(ex)});
      });
  // Each arm above returns an operation or throws, so op holds a value here. Callers get the
  // checked form, not the bare command.
  return session::CheckedCommand::check(std::move(*op), cli.services.families()).value();
}

std::optional<Path> dataset_file(const DatasetCommand& command) {
  using D = DatasetCommand;
  using File = std::optional<Path>;
  // Open carries a path of its own, yet it answers none like close and note: that path is for the
  // session to open, not for this process to read.
  return match::match(
      command.value, [](const match::OneOf<D::Open, D::Close, D::Note> auto&) { return File(); },
      [](const D::Status& s) { return s.file; }, [](const D::Query& q) { return q.file; },
      [](const D::Export& e) { return e.file; });
}

// The file name is taken from command, but the query or export details come from operation, so the
// two must stem from the same command line: as<> picks the query or export out of it. Status has
// no details and is built on the spot.
json::Value run_dataset_file(storage::Ledgers& ledgers, const DatasetCommand& command, const SessionCommand& operation) {
  using D = DatasetCommand;
  const std::optional<Path> file = dataset_file(command);
  if (!file) throw Error("dataset --file needs a file");
  const fs::path path = dataset_path(file->string());
  // A query's or an export's failure reads as a plain error; a status's as it is.
  const auto read_plain = [&](const dataset::FileOperation& what) {
    try {
      return dataset::layer().read_file(ledgers, path, what, kFileResultBytes);
    } catch (const Error& e) {
      // rethrow_plain is [[noreturn]], so the lambda needs no value after the catch.
      rethrow_plain(e);
    }
  };
  return match::match(
      command.value,
      [&](const D::Status&) { return dataset::layer().read_file(ledgers, path, dataset::Status{}, kFileResultBytes); },
      [&](const D::Query&) { return read_plain(operation.as<session::DatasetQuery>()); },
      [&](const D::Export&) { return read_plain(operation.as<session::DatasetExport>()); },
      [](const match::OneOf<D::Open, D::Close, D::Note> auto&) -> json::Value {
        // Not reached in practice: dataset_file gives none for these three, and the test at the
        // top has already thrown.
        throw Error("dataset --file needs a file");
      });
}

namespace {

// Sends the prepared operation to the session the command line names; a
// status reply is read as the session's own record of the dataset.
DatasetResult run_dataset_session(const Invocation& cli, const DatasetCommand& command,
                                  std::optional<session::CheckedCommand>& prepared) {
  // Both tests come before the session context is built, so a command line without a session fails
  // with advice on what to pass.
  if (!cli.session) throw Error(Category::unavailable, "no session; pass --file FILE.duckdb, or --session NAME for a running session");
  if (!prepared) throw Error("dataset command");
  RequestContext context = session_context(cli);
  if (!std::holds_alternative<DatasetCommand::Status>(command.value)) {
    json::Value reply = request_session(context, *prepared);
    // Read before reply is moved into the result; the other way round the reader would see an
    // emptied document.
    DatasetRecord record = read_dataset_record(command, reply);
    return {std::move(reply), std::move(record)};
  }
  auto reply = request_reply<session::DatasetStatus>(context, *prepared);
  OpenState state;
  // Copies the typed fields over by position, in the order path, captures, recordings, events.
  // With no open dataset the state stays none.
  if (const auto& open = reply.record) state.open = StatusLine{open->path, open->captures, open->recordings, open->events};
  return {std::move(reply.document), std::move(state)};
}

}  // namespace

void attach_dataset(const std::optional<fs::path>& option, RequestContext& context) {
  if (!option) return;
  const fs::path requested = dataset_path(option->string());
  // A temporary session is not asked what it has open and goes straight to the open request below.
  if (!context.temporary) {
    const SessionCommand status(session::DatasetStatus{});
    if (const auto open = context.client->call(session::DatasetStatus{}, call_of(context, status))) {
      std::error_code ec;
      // Resolves links in the folder but compares the file name as given. If /tmp/link leads to
      // /data, then /tmp/link/run.duckdb matches a session recording to /data/run.duckdb and
      // nothing more is sent. A folder that cannot be resolved counts as a different file, so the
      // command is refused rather than switched silently.
      const fs::path parent = fs::canonical(requested.parent_path(), ec);
      if (!ec && parent / requested.filename() == fs::path(open->path)) return;
      throw Error(fmt::format("session {} already records to {}; close it first", context.cli.session.value_or(""),
                              open->path));
    }
  }
  // Reached when the session is temporary or has no dataset open. No size limit is sent with the
  // request.
  request_session(context, SessionCommand(session::DatasetOpen{{path_text(requested), dataset::OpenMode::auto_, std::nullopt}}));
}

void run_dataset(const Invocation& cli, Prepared& p) {
  std::optional<session::CheckedCommand>& prepared = p.operation;
  // Dereferenced without a test, so the caller must have matched a dataset command first.
  const DatasetCommand& command = cli.command->get<cmd::Dataset>()->command;
  DatasetResult result;
  // Choosing the route, running it and reading the reply all sit inside the try, so their failures
  // pass through usage_as_input. Printing stays outside and its errors leave unchanged.
  try {
    if (dataset_file(command)) {
      if (cli.session) throw invalid_input("--file reads a dataset no session holds; omit --session");
      if (!prepared) throw Error("dataset command");
      result.document = run_dataset_file(cli.services.ledgers(), command, prepared->command());
      result.record = read_dataset_record(command, result.document);
    } else {
      result = run_dataset_session(cli, command, prepared);
    }
  } catch (const Error& e) {
    throw usage_as_input(e);
  }
  print_record(cli, result, [](const DatasetResult& r) { print_dataset_record(r.record); });
}

std::string dataset_status_line(const json::Value& status) { return status_line(documents::read(status, kStatusLine)); }

void dataset_human(const DatasetCommand& command, const json::Value& result) {
  print_dataset_record(read_dataset_record(command, result));
}

// Returns true once the text is written; a result that does not read leaves as an exception, not
// as false.
bool print_dataset(const Invocation& cli, const json::Value& result) {
  dataset_human(cli.command->get<cmd::Dataset>()->command, result);
  return true;
}

}  // namespace rudivedava::cli
