// The bounded export of a dataset: every file staged through one byte
// allowance and one deadline in the dataset's staging folder, then checked
// against its size and digest and published into a new folder anchored
// inside an approved root.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "dataset/db/dataset.hpp"
#include "dataset/db/staging.hpp"
#include "dataset/query/export.hpp"
#include "json/record.hpp"
#include "storage/admission.hpp"
#include "storage/free_space/free_space.hpp"
#include "storage/output_directory/output_directory.hpp"
#include "storage/state.hpp"
#include "storage/status.hpp"
#include "sys/fd.hpp"
#include "sys/sha256.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::dataset {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace export_;

namespace export_::bounded {

namespace {

// A closed reader has two wordings: checkpoint and CappedWriter::write throw kClosed, while the
// row loop and ParquetSink throw kCancelled. export_bounded_in tests closed() before it rethrows a
// bundle failure, so a close noticed while rows are written still ends as kClosed there.
constexpr std::string_view kClosed = "dataset operation cancelled because its open instance was closed";
constexpr std::string_view kTimedOut = "dataset export timed out; narrow the selected tables or time range";
constexpr std::string_view kCancelled = "dataset export cancelled";
constexpr std::uint64_t kSpaceCheckEvery = 65'536;
constexpr std::size_t kParquetBuffer = 8192;
constexpr std::uint64_t kRowGroupRows = 2048;

// A name inside a message with the escapes of a debug string, unquoted.
std::string debug_escaped(std::string_view text) {
  // json::quoted puts one quote at each end, so dropping the first and last character leaves only
  // the escaped text.
  const std::string q = json::quoted(text);
  return q.substr(1, q.size() - 2);
}

// Adds without wrapping: the room above b is compared with a before anything is summed. With a two
// below the maximum and b = 5 the result is the maximum, so a limit check sees a huge total
// instead of 2.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The text formats: each row through the writer, checked before it is written.
void write_rows(query::Reader& reader, const std::string& sql, ExportFormat format, CappedWriter& out,
                const Allowance& allowance, std::uint64_t& rows) {
  // The result is fetched chunk by chunk, so a large table is not held in memory as one result. A
  // statement that cannot start reports its error here; one that breaks later shows it in the
  // fetch loop, either as an exception or as an error on the result, and both are turned into the
  // same kind of message.
  auto result = reader.connection().SendQuery(sql);
  if (result->HasError()) throw db::describe_error(result->GetError(), reader.path(), db::Operation::exporting);
  const auto& names = result->names;
  if (format == ExportFormat::csv) {
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (c) out.write_all(",");
      write_csv_field(out, names[c]);
    }
    out.write_all("\n");
  } else if (format == ExportFormat::json) {
    // The bracket is written before any row is known, so a table without rows still gives a valid
    // empty array: "[" here and "]" after the loop.
    out.write_all("[");
  }
  while (true) {
    std::unique_ptr<duckdb::DataChunk> chunk;
    try {
      chunk = result->Fetch();
    } catch (const std::exception& e) {
      throw db::describe_error(duckdb::ErrorData(e).Message(), reader.path(), db::Operation::exporting);
    }
    if (result->HasError()) throw db::describe_error(result->GetError(), reader.path(), db::Operation::exporting);
    if (!chunk || chunk->size() == 0) break;
    for (duckdb::idx_t r = 0; r < chunk->size(); ++r) {
      // Tested for every row, because one chunk holds many rows and a slow one should not delay a
      // close or the deadline.
      if (reader.closed()) throw Error(std::string(kCancelled));
      if (Clock::now() >= allowance.deadline) throw Error(std::string(kTimedOut));
      if (format == ExportFormat::csv) {
        for (duckdb::idx_t c = 0; c < chunk->ColumnCount(); ++c) {
          if (c) out.write_all(",");
          const json::Value v = query::to_json(chunk->GetValue(c, r));
          // The comma is already out when a null is skipped, so the columns stay aligned: the
          // values 1, null and a become 1,,a.
          if (v.is_null()) continue;
          write_csv_field(out, v.is_string() ? v.get<std::string>() : json::dump(v));
        }
        out.write_all("\n");
      } else {
        // rows counts over the whole file, not the chunk, so the separator is also right at a
        // chunk boundary. This needs the caller to pass rows as 0 for each file.
        if (format == ExportFormat::json && rows > 0) out.write_all(",");
        out.write_all("{");
        for (duckdb::idx_t c = 0; c < chunk->ColumnCount(); ++c) {
          std::string member;
          if (c) member += ",";
          json::write_string(member, names[c]);
          member += ":";
          json::write(member, query::to_json(chunk->GetValue(c, r)));
          out.write_all(member);
        }
        out.write_all(format == ExportFormat::jsonl ? "}\n" : "}");
      }
      ++rows;
    }
  }
  if (format == ExportFormat::json) out.write_all("]\n");
}

// Parquet through its 8192-byte buffer into the capped writer: the engine's
// writer streams each row group (at most 2048 rows, uncompressed) here as
// it goes, so every byte is charged before it reaches staging and the
// closed flag and the deadline stop the file between row groups. The
// engine caps row groups by bytes only when it may reorder rows, so the
// row cap alone bounds them. The first failure sticks: it is what the
// export reports, not the engine's wording of it.
class ParquetSink final : public db::WriteSink {
 public:
  // Keeps references only: the writer, the reader and the allowance must outlive the sink, as they
  // do in write_parquet.
  ParquetSink(CappedWriter& out, const query::Reader& reader, const Allowance& allowance)
      : out_(out), reader_(reader), allowance_(allowance) {
    buffer_.reserve(kParquetBuffer);
  }

  void write(std::string_view data) override {
    guarded([&] {
      if (reader_.closed()) throw Error(std::string(kCancelled));
      if (Clock::now() >= allowance_.deadline) throw Error(std::string(kTimedOut));
      // Buffered bytes leave first so the file keeps its order. With 8000 bytes waiting, 192 more
      // just fit; 500 more drain the 8000 and then wait themselves; a piece of 10000 drains them
      // and goes straight to the writer. The buffer therefore never grows past kParquetBuffer.
      if (buffer_.size() + data.size() > kParquetBuffer) drain();
      if (data.size() >= kParquetBuffer) out_.write_all(data);
      else buffer_.append(data);
    });
  }
  void flush() override {
    guarded([&] { drain(); });
  }
  void rethrow_failure() {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Runs one step under the lock and remembers its exception. Every later step throws that same
  // exception before doing anything, so no bytes can follow a gap left by a failed write.
  template <class F>
  void guarded(F&& f) {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    try {
      f();
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
  }
  // If write_all throws, the buffer is left uncleared. That cannot write the same bytes twice,
  // because guarded lets no further step run after a failure.
  void drain() {
    if (buffer_.empty()) return;
    out_.write_all(buffer_);
    buffer_.clear();
  }

  CappedWriter& out_;
  const query::Reader& reader_;
  const Allowance& allowance_;
  std::mutex mutex_;  // the engine writes from its own threads
  std::string buffer_;
  std::exception_ptr failure_;
};

// Runs the engine's COPY with its output routed into a ParquetSink, then works through the
// possible failures in a fixed order: the sink's own first, then the engine's, then whether the
// route was used at all. An engine error has to come before the route test, since a statement that
// failed early may never have opened the target.
void write_parquet(query::Reader& reader, const std::string& sql, std::string_view name, CappedWriter& out,
                   const Allowance& allowance, std::uint64_t& rows) {
  if (reader.closed()) throw Error(std::string(kCancelled));
  ParquetSink sink(out, reader, allowance);
  // The engine's target inside staging, as its sandbox wants; only routed,
  // never created.
  const fs::path target = reader.staging()->path() / (db::staging_name() + "-engine.parquet");
  std::unique_ptr<duckdb::MaterializedQueryResult> result;
  bool routed_through = false;
  {
    // The route exists only for this block. It must cover the whole COPY, and opened() has to be
    // read before the route is gone.
    const db::RoutedFile routed(reader.connection(), target, sink);
    // Without USE_TMP_FILE false the engine could write under a temporary name first, which would
    // not be the routed target. The path stands inside a quoted SQL literal and so is escaped.
    result = reader.connection().Query(fmt::format(
        "COPY ({}) TO '{}' (FORMAT parquet, ROW_GROUP_SIZE {}, COMPRESSION uncompressed, USE_TMP_FILE false)", sql,
        query::escape_path(target), kRowGroupRows));
    routed_through = routed.opened();
  }
  sink.rethrow_failure();
  if (result->HasError()) throw db::describe_error(result->GetError(), reader.path(), db::Operation::exporting);
  if (!routed_through) {
    // The engine wrote a file of its own, past the allowance: never publish it.
    std::error_code ec;
    fs::remove(target, ec);
    throw Error(fmt::format("dataset export could not pass {} through its byte allowance: the engine wrote it "
                            "elsewhere; keep the private state folder on a plain UTF-8 path without backslashes",
                            name));
  }
  if (reader.closed()) throw Error(std::string(kCancelled));
  // Up to 8192 bytes can still be waiting after the engine is done. They must reach the writer
  // before finish reads its size and digest.
  sink.flush();
  // COPY answers with a single value, the number of rows it wrote.
  if (result->RowCount() > 0) rows = result->GetValue(0, 0).GetValue<std::uint64_t>();
}

// Call it only after the last write, since size and digest are read from the writer at this
// moment. The record's path is the published name, not the place in staging.
File finish(std::string name, fs::path staged, CappedWriter& writer, json::Value record) {
  record["path"] = name;
  record["bytes"] = writer.bytes();
  record["sha256"] = writer.sha256();
  return File{std::move(name), std::move(staged), std::move(record), writer.bytes()};
}

}  // namespace

// Runs on every way out of the export. Files already removed after publication are still listed,
// so errors are ignored, which also keeps the destructor from throwing.
StagedFiles::~StagedFiles() {
  for (const auto& p : paths) {
    std::error_code ec;
    fs::remove(p, ec);
  }
}

CappedWriter::CappedWriter(sys::Fd file, fs::path staging_dir, Allowance& allowance, const query::Reader& reader)
    : file_(std::move(file)), staging_dir_(std::move(staging_dir)), allowance_(allowance), reader_(reader) {}

// Makes one write attempt and returns how much was taken, which may be less than asked. All
// refusals come before the system call, and the allowance, the size and the digest advance only by
// the bytes really written, so the three always agree.
std::size_t CappedWriter::write(std::string_view data) {
  if (reader_.closed()) throw Error(std::string(kClosed));
  if (Clock::now() >= allowance_.deadline) throw Error(std::string(kTimedOut));
  // The whole of data is weighed, not just what this call will manage. With 900 of 1000 bytes
  // used, 100 more pass and 101 are refused before any of them is written.
  if (saturating_add(allowance_.written, data.size()) > allowance_.limit) {
    throw Error(Category::storage_full,
                fmt::format("Storage full: dataset export exceeds its {}-byte task allowance; narrow the selected "
                            "tables or time range",
                            allowance_.limit));
  }
  // The free space is looked up again only after another 65,536 bytes: a check at 100,000 sets the
  // next at 165,536. The count is shared by all writers of the export, while the threshold belongs
  // to this one. A volume that gives no figures, or a total of zero, is not refused here.
  if (allowance_.written >= next_space_check_) {
    if (auto space = storage::disk_space(staging_dir_);
        space && space->total != 0 && space->available < storage::free_space::with_floor(data.size())) {
      throw Error(Category::storage_full, storage::free_space::refusal(storage::free_space::ExportStaging{}));
    }
    next_space_check_ = saturating_add(allowance_.written, kSpaceCheckEvery);
  }
  const std::size_t chunk = std::min<std::size_t>(data.size(), 2147483647);
  const ssize_t n = sys::restart_interrupted([&] { return ::write(file_.get(), data.data(), chunk); });
  if (n < 0) throw Error::os(errno);
  const auto count = static_cast<std::size_t>(n);
  allowance_.written += count;
  bytes_ += count;
  digest_.update(data.data(), count);
  return count;
}

void CappedWriter::write_all(std::string_view data) {
  // Data above the size of one call, or only partly accepted, takes several rounds. What is
  // written and what remains add up to the same total each time, so the allowance check gives the
  // same answer in every round. A write of zero bytes ends in an error, as the loop would
  // otherwise never finish.
  while (!data.empty()) {
    const std::size_t n = write(data);
    if (n == 0) throw Error("failed to write whole buffer");
    data.remove_prefix(n);
  }
}

std::string CappedWriter::sha256() const { return digest_.hex(); }

// The test between steps that may write nothing themselves. A close wins over a timeout when both
// hold, and reaching the deadline exactly already counts as late.
void checkpoint(const Allowance& allowance, const query::Reader& reader) {
  if (reader.closed()) throw Error(std::string(kClosed));
  if (Clock::now() >= allowance.deadline) throw Error(std::string(kTimedOut));
}

std::pair<fs::path, CappedWriter> create_staged(query::Reader& reader, std::string_view name, Allowance& allowance,
                                                StagedFiles& staged) {
  checkpoint(allowance, reader);
  const fs::path path = reader.staging()->path() / (db::staging_name() + "-" + std::string(name));
  // O_EXCL makes an existing file an error instead of overwriting it. The path is listed for
  // removal only after the open succeeded, so the clean-up never deletes a file this call did not
  // create.
  sys::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) throw Error::os(errno);
  staged.paths.push_back(path);
  return {path, CappedWriter(std::move(fd), reader.staging()->path(), allowance, reader)};
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a "b", c becomes "a ""b"", c" while plain text goes out unchanged.
void write_csv_field(CappedWriter& out, std::string_view text) {
  if (text.find_first_of("\n\r\",") == std::string_view::npos) {
    out.write_all(text);
    return;
  }
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  out.write_all(quoted + "\"");
}

// Stages every table in every format, then the manifest and the README. The caller holds a
// transaction open around it, so the repeated queries, one for each format, and the source details
// all read the same state of the dataset. That is also why the row count kept per table can simply
// be overwritten by each format.
Bundle write_bundle(query::Reader& reader, const ExportRequest& request, std::span<const ExportFormat> formats,
                    Allowance& allowance, StagedFiles& staged) {
  Bundle bundle;
  for (std::string_view table : {"captures", "recordings", "events"}) {
    // An empty selection means all three tables. The order is that of the loop, and a table named
    // twice in the request is still exported once.
    if (!request.tables.empty() && std::find(request.tables.begin(), request.tables.end(), table) == request.tables.end())
      continue;
    checkpoint(allowance, reader);
    const std::string sql = fmt::format("SELECT * FROM {}{} ORDER BY 1", table, time_filter(table, request));
    for (ExportFormat f : formats) {
      const std::string name = fmt::format("{}.{}", table, name_of(f));
      auto [path, writer] = create_staged(reader, name, allowance, staged);
      std::uint64_t rows = 0;
      if (f == ExportFormat::parquet) write_parquet(reader, sql, name, writer, allowance, rows);
      else write_rows(reader, sql, f, writer, allowance, rows);
      bundle.files.push_back(finish(name, path, writer,
                                    json::Value{{"table", std::string(table)}, {"format", std::string(name_of(f))},
                                                {"rows", rows}}));
      bundle.rows[std::string(table)] = rows;
    }
  }
  checkpoint(allowance, reader);
  const ExportSource source = ExportSource::collect(reader.connection(), request);
  checkpoint(allowance, reader);
  std::vector<json::Value> records;
  // Collected before the manifest and the README join the bundle, so the manifest describes the
  // table files only. The README is built from the manifest and has to follow it.
  for (const auto& f : bundle.files) records.push_back(f.record);
  const json::Value bundle_manifest = manifest(reader.identity(), reader.path(), request, formats, records, source);
  const std::string readme_text = readme(bundle_manifest, source);
  const std::string manifest_text = json::dump_pretty(bundle_manifest);
  for (const auto& [name, text] : {std::pair<std::string, const std::string&>{"manifest.json", manifest_text},
                                   std::pair<std::string, const std::string&>{"README.md", readme_text}}) {
    auto [path, writer] = create_staged(reader, name, allowance, staged);
    writer.write_all(text);
    bundle.files.push_back(finish(name, path, writer, json::Value::object()));
  }
  return bundle;
}

// Copies one staged file into the export folder through a reserved storage writer and finishes it
// only if the bytes copied match the size and digest taken while staging. The allowance is not
// charged again; only its deadline matters here.
void publish(query::Reader& reader, const File& file, const storage::output_directory::OutputDirectory& folder,
             const storage::StoragePolicy& policy, const Allowance& allowance) {
  checkpoint(allowance, reader);
  const char* env = std::getenv("RUDIVEDAVA_SESSION_DIR");
  // An empty variable counts as unset and gives the default state folder.
  const fs::path state = env != nullptr && *env != '\0' ? fs::path(env) : storage::default_state_dir();
  storage::StorageWriter writer =
      storage::reserve(reader.ledgers(), state, folder->path / file.name, policy, std::max<std::uint64_t>(file.bytes, 1), folder);
  try {
    sys::Fd source(::open(file.staged.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) throw Error::os(errno);
    std::array<char, 65536> buffer{};
    while (true) {
      checkpoint(allowance, reader);
      const std::size_t n = sys::read_some(source.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      writer.write_all(buffer.data(), n);
    }
    const json::Value* digest = file.record.contains("sha256") ? &file.record["sha256"] : nullptr;
    if (writer.written() != file.bytes || digest == nullptr || !digest->is_string() ||
        digest->get<std::string>() != writer.sha256()) {
      throw Error("staged dataset export changed before publication");
    }
  } catch (const Error&) {
    // A failure to discard the output is swallowed so that the caller learns the first cause.
    try {
      storage::discard_output(writer);
    } catch (const Error&) {
    }
    throw;
  }
  storage::finish_output(writer);
}

}  // namespace export_::bounded

namespace query {

// Checks the request, stages everything within the deadline, and creates the export folder only
// once all files are staged and their number fits the policy. A failure before that point creates
// no export folder; a later one leaves the files already published in place and names them in its
// message.
json::Value Reader::export_bounded_in(const ExportRequest& request, std::uint64_t max_bytes, std::uint64_t timeout_ms,
                                      const std::optional<fs::path>& approved_root) {
  namespace b = export_::bounded;
  namespace od = storage::output_directory;
  if (closed()) throw Error(std::string(b::kClosed));
  if (max_bytes == 0) throw Error("dataset export byte limit must be positive");
  if (timeout_ms < 1 || timeout_ms > 600'000) throw Error("dataset export timeout must be 1..600000 milliseconds");
  // Fixed before the remaining checks, so planning, staging and publishing all draw on the same
  // time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  request.storage.validate();
  const std::vector<ExportFormat> formats =
      request.formats.empty() ? std::vector<ExportFormat>{ExportFormat::csv} : or_default(request.formats);
  for (const auto& t : request.tables) {
    if (t != "captures" && t != "recordings" && t != "events")
      throw Error(fmt::format("unknown dataset table {}", b::debug_escaped(t)));
  }
  if (request.since_ms && request.until_ms && *request.until_ms < *request.since_ms)
    throw Error("export start must not be after its end");
  if (request.output.empty() || request.output.front() != '/') throw Error("export folder must be absolute");
  const fs::path output(request.output);
  struct stat st{};
  if (::stat(output.c_str(), &st) == 0)
    throw Error(fmt::format("export folder {} already exists; choose a new folder", request.output));
  if (output.has_parent_path() && output != output.root_path()) volumes::ensure_present(output.parent_path());
  od::PlannedFolder planned = od::anchor_root(output, approved_root);

  const json::Value status = storage::quota_status(ledgers());
  storage::StoragePolicy current;
  if (auto it = status.find("policy"); it != status.end()) {
    try {
      current = storage::policy_from_value(*it);
    } catch (const Error&) {
      // A stored policy that cannot be read is replaced by the default one instead of ending the
      // export.
      current = storage::StoragePolicy{};
    }
  }
  // Accepts a count held as either an unsigned or a signed number. A missing, negative or
  // non-integer value gives nothing, which the callers below take as 0.
  auto non_negative = [&](const char* key) -> std::optional<std::uint64_t> {
    auto it = status.find(key);
    if (it == status.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
  };
  const std::uint64_t allocated = non_negative("allocated_bytes").value_or(0);
  const std::uint64_t budget = std::min(current.max_bytes, request.storage.max_bytes);
  // The smaller of what the storage budget leaves and what the caller allows. With policy limits
  // of 1000 and 800, 300 bytes allocated and max_bytes 600, the limit is 500. If 900 were
  // allocated it would be 0 rather than a wrapped subtraction, and the first non-empty write would
  // fail as storage full.
  b::Allowance allowance{0, std::min(budget > allocated ? budget - allocated : 0, max_bytes), deadline};
  // Lives until this method returns, so staged files left by a failure in any later step are
  // removed.
  b::StagedFiles staged;
  b::checkpoint(allowance, *this);

  auto begin = connection_->Query("BEGIN TRANSACTION");
  if (begin->HasError()) throw db::describe_error(begin->GetError(), path_, db::Operation::exporting);
  // Can be negative if the time ran out since the last checkpoint, hence the floor of zero below.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  auto timed = with_timeout(interrupt_, std::max(left, std::chrono::milliseconds(0)),
                            [&] { return b::write_bundle(*this, request, formats, allowance, staged); });
  (void)connection_->Query("ROLLBACK");
  // The transaction is closed before any of these throw, so the connection is not left inside it.
  // The order matters too: an interrupted query also reports an error of its own, which would hide
  // the close or the timeout that caused it.
  if (closed()) throw Error(std::string(b::kClosed));
  if (timed.fired) throw Error(std::string(b::kTimedOut));
  if (timed.error) std::rethrow_exception(timed.error);
  b::Bundle bundle = std::move(*timed.value);
  b::checkpoint(allowance, *this);

  // Counts the manifest and the README as well: three tables in two formats make 8 files, and with
  // 5 already recorded 13 must fit under the smaller of the two limits.
  const std::uint64_t needed = b::saturating_add(bundle.files.size(), non_negative("files").value_or(0));
  if (needed > std::min(current.max_files, request.storage.max_files)) {
    throw Error(Category::storage_full, fmt::format("Storage full: dataset export needs {} more files", bundle.files.size()));
  }
  const od::OutputDirectory folder = od::create_folder(std::move(planned));
  std::vector<json::Value> published;
  auto names = [&] {
    json::Value out = json::Value::array();
    for (const auto& r : published) out.push_back(r["path"]);
    return json::dump(out);
  };
  for (const auto& file : bundle.files) {
    try {
      b::publish(*this, file, folder, request.storage, allowance);
    } catch (const Error& e) {
      throw e.context(fmt::format("export stopped; files already written stay in {}: {}", request.output, names()));
    }
    // Added before the checkpoint below, so a stop right after this file still lists it as saved.
    // The staged copy goes at once, so that staging and the export folder do not both hold the
    // whole bundle; if removal fails, the destructor of staged tries again.
    published.push_back(file.record);
    std::error_code ec;
    fs::remove(file.staged, ec);
    try {
      b::checkpoint(allowance, *this);
    } catch (const Error& e) {
      throw e.context(fmt::format("export stopped; files already saved in {}: {}", request.output, names()));
    }
  }
  try {
    b::checkpoint(allowance, *this);
    // Done after the last file, so the folder's anchor is checked as it stands once everything is
    // in it, and before success is reported.
    od::verify_anchor(*folder->directory);
    b::checkpoint(allowance, *this);
  } catch (const Error& e) {
    throw e.context(fmt::format("export stopped; files already saved in {}: {}", request.output, names()));
  }
  json::Value files = json::Value::array();
  // Empties the records that names() reads, so no failure message may be built from here on.
  for (auto& r : published) files.push_back(std::move(r));
  json::Value tables = json::Value::object();
  for (const auto& [t, n] : bundle.rows) tables[t] = n;
  // The bytes staged for the whole bundle, including the manifest and the README.
  return json::Value{{"bytes", allowance.written},
                     {"dataset_id", identity_.dataset_id},
                     {"files", std::move(files)},
                     {"formats", formats_json(formats)},
                     {"max_bytes", max_bytes},
                     {"output", request.output},
                     {"slot_id", identity_.slot_id ? json::Value(*identity_.slot_id) : json::Value(nullptr)},
                     {"tables", std::move(tables)}};
}

}  // namespace query

}  // namespace rudivedava::dataset
