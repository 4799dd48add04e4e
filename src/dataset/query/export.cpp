// The plain export of a dataset into a new folder: staged by the engine in
// one transaction, checked against the storage budget, then published file
// by file through the storage writer.

#include "dataset/query/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "dataset/db/dataset.hpp"
#include "dataset/db/staging.hpp"
#include "storage/admission.hpp"
#include "storage/status.hpp"
#include "storage/writer.hpp"
#include "sys/fd.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::dataset {

namespace fs = std::filesystem;
using namespace export_;

namespace {

// Bounds only the COPY statements run under with_timeout; the statistics, the media listing and
// the publishing come after it and are not covered.
constexpr auto kStagingDeadline = std::chrono::seconds(570);
// Stands in for manifest.json and README.md in the budget check. Their real sizes are unknown
// then, because the manifest records digests of files that are not yet published.
constexpr std::uint64_t kDocumentAllowance = 65'536;
// A total over all listed tables, not a limit for each one.
constexpr std::size_t kMaxMediaCandidates = 100'000;
// These two limits apply when the quota status carries no policy, or one that cannot be parsed or
// validated.
constexpr std::uint64_t kFallbackBytes = 10'737'418'240ULL;
constexpr std::uint64_t kFallbackFiles = 10'000;
// Bytes assumed for each index record on top of its path and group text, and once more for the
// index itself.
constexpr std::uint64_t kIndexAllowance = 256;

// Drops the error so that it can run in destructors and catch blocks without hiding the failure
// being handled. A file that is already gone is no error.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// What remains of a limit: with a limit of 1000, a used count of 400 leaves 600 and one of 1200
// leaves 0 instead of wrapping round. A missing, negative or non-integer count leaves the whole
// limit.
std::uint64_t left_of(const json::Value& status, std::string_view key, std::uint64_t limit) {
  auto it = status.find(std::string(key));
  if (it == status.end() || !it->is_number_unsigned()) {
    // A non-negative count may also be held as a signed number, which is_number_unsigned does not
    // accept, so it is converted and treated the same way.
    if (it != status.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      const auto used = static_cast<std::uint64_t>(it->get<std::int64_t>());
      return used >= limit ? 0 : limit - used;
    }
    return limit;
  }
  const std::uint64_t used = it->get<std::uint64_t>();
  return used >= limit ? 0 : limit - used;
}

// Compares before adding, so the test itself cannot wrap. A sum past the top stays at the maximum
// and reads as too large, where a wrapped one would look small and pass the budget check.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Gives one entry for each record, in order; a record without a path becomes null, so the list
// keeps its length.
json::Value paths_of(const std::vector<json::Value>& written) {
  json::Value out = json::Value::array();
  for (const auto& w : written) {
    auto it = w.is_object() ? w.find("path") : w.end();
    out.push_back(w.is_object() && it != w.end() ? *it : json::Value(nullptr));
  }
  return out;
}

}  // namespace

namespace export_ {

// 10,737,418,240 bytes are divided three times by 1000, reaching 10.737 at the GB unit, and print
// as "10.7 GB".
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  constexpr std::array<std::string_view, 4> kUnits = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // The second test keeps the index inside kUnits: beyond TB the number grows instead, so
  // 5,000,000,000,000,000 bytes print as "5000.0 TB".
  while (value >= 1000.0 && unit + 1 < kUnits.size()) {
    value /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

// Every index format repeats one record per planned file. Two files of 1000 and 2000 bytes with
// 20-character export paths, no group and two formats give 3000 bytes of copies and 2 * (256 + 2 *
// 276) = 1616 of index: 4616 bytes in 4 files.
std::pair<std::uint64_t, std::uint64_t> media_estimate(const media::Plan* plan) {
  if (plan == nullptr) return {0, 0};
  const std::uint64_t k = plan->index_formats.size();
  std::uint64_t copies = 0, per_index = kIndexAllowance;
  for (const auto& p : plan->planned) {
    copies = saturating_add(copies, static_cast<std::uint64_t>(p.bytes));
    per_index = saturating_add(per_index, kIndexAllowance + p.export_path.size() + (p.group ? p.group->size() : 0));
  }
  // Dividing first shows whether k * per_index would overflow; the max with 1 avoids a division by
  // zero when there are no index formats.
  const std::uint64_t index = per_index > std::numeric_limits<std::uint64_t>::max() / std::max<std::uint64_t>(k, 1)
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : k * per_index;
  return {saturating_add(copies, index), plan->planned.size() + k};
}

// Returns quietly when everything fits and throws storage_full otherwise. It needs the final sizes
// of the staged files, so it can run only once staging is complete.
void check_budget(storage::Ledgers& ledgers, const std::vector<Staged>& staged, std::uint64_t media_bytes, std::uint64_t media_files,
                  std::uint64_t max_bytes, std::uint64_t max_files) {
  std::uint64_t data_bytes = kDocumentAllowance;
  for (const auto& s : staged) data_bytes = saturating_add(data_bytes, s.bytes);
  // The two extra files are manifest.json and README.md; index files are already counted in
  // media_files.
  const std::uint64_t data_files = staged.size() + 2;
  const json::Value status = storage::quota_status(ledgers);
  std::uint64_t stored_bytes = kFallbackBytes, stored_files = kFallbackFiles;
  if (auto it = status.find("policy"); it != status.end()) {
    // Both limits are replaced together, and only after validation succeeds. An unusable policy
    // therefore leaves both fallbacks in force instead of failing the export.
    try {
      const storage::StoragePolicy stored = storage::policy_from_value(*it);
      stored.validate();
      stored_bytes = stored.max_bytes;
      stored_files = stored.max_files;
    } catch (const Error&) {
    }
  }
  // The stricter of the stored and requested limits wins: 10 GB stored, 2 GB requested and 1.5 GB
  // allocated leave 500 MB.
  const std::uint64_t byte_limit = std::min(stored_bytes, max_bytes);
  const std::uint64_t file_limit = std::min(stored_files, max_files);
  const std::uint64_t bytes_left = left_of(status, "allocated_bytes", byte_limit);
  const std::uint64_t files_left = left_of(status, "files", file_limit);
  const std::uint64_t needed_bytes = saturating_add(data_bytes, media_bytes);
  const std::uint64_t needed_files = saturating_add(data_files, media_files);
  if (needed_bytes <= bytes_left && needed_files <= files_left) return;
  const std::string budget = fmt::format("the storage budget has {} and {} files left", size_text(bytes_left), files_left);
  // If the data alone would fit, the media is what overflows the budget, so the message gives the
  // media's share and suggests leaving it out. Otherwise the message gives the full need.
  if ((media_bytes != 0 || media_files != 0) && data_bytes <= bytes_left && data_files <= files_left) {
    throw Error(Category::storage_full,
                fmt::format("Storage full: copying the images needs {} and {} files, but {}; export without them "
                            "(--media none), raise --max-space or --max-files, or remove old captures",
                            size_text(media_bytes), media_files, budget));
  }
  throw Error(Category::storage_full,
              fmt::format("Storage full: export needs {} and {} files, but {}; raise --max-space or --max-files, or "
                          "remove old captures",
                          size_text(needed_bytes), needed_files, budget));
}

// The writer comes back filled but still open; the caller has to pass it to finish_output, as
// finished does.
storage::StorageWriter filled_writer(storage::Ledgers& ledgers, const fs::path& destination, const storage::StoragePolicy& policy,
                                    std::uint64_t size, const std::function<void(storage::StorageWriter&)>& fill) {
  // An empty file is declared with a size of 1, so create_writer is not asked for zero bytes.
  storage::StorageWriter writer = storage::create_writer(ledgers, destination, policy, size == 0 ? 1 : size);
  try {
    fill(writer);
  } catch (const Error& e) {
    // A failure while discarding is swallowed so that the caller sees the error that stopped the
    // write.
    try {
      storage::discard_output(writer);
    } catch (const Error&) {
    }
    throw e.context(fmt::format("write {}", destination.string()));
  }
  return writer;
}

// Reads from the descriptor's current position until read_some returns 0; size is only what the
// output is declared with and does not end the loop. The descriptor stays the caller's to close.
storage::StorageWriter stream_file(storage::Ledgers& ledgers, int source, std::uint64_t size, const fs::path& destination,
                                   const storage::StoragePolicy& policy) {
  return filled_writer(ledgers, destination, policy, size, [source](storage::StorageWriter& writer) {
    std::array<char, 1 << 16> buffer{};
    while (const std::size_t n = sys::read_some(source, buffer.data(), buffer.size())) {
      writer.write_all(buffer.data(), n);
    }
  });
}

namespace {

// Takes over the writer and reads its count and digest before finishing it. If finish_output
// throws, no result is returned, so a Written stands for a finished file.
Written finished(storage::StorageWriter writer) {
  Written out{writer.written(), writer.sha256()};
  storage::finish_output(writer);
  return out;
}

}  // namespace

Written write_file(storage::Ledgers& ledgers, const fs::path& source, const fs::path& destination, const storage::StoragePolicy& policy) {
  sys::Fd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw Error::os(errno, fmt::format("open {}", source.string()));
  struct stat st{};
  // The size is taken from the open descriptor and not from the path, so it belongs to the very
  // file that is then read.
  if (::fstat(fd.get(), &st) != 0) throw Error::os(errno, fmt::format("read the size of {}", source.string()));
  return finished(stream_file(ledgers, fd.get(), static_cast<std::uint64_t>(st.st_size), destination, policy));
}

Written write_bytes(storage::Ledgers& ledgers, const fs::path& destination, std::string_view data, const storage::StoragePolicy& policy) {
  // The lambda holds only a view of the data, which is enough because filled_writer runs it before
  // returning.
  return finished(filled_writer(ledgers, destination, policy, data.size(),
                                [data](storage::StorageWriter& writer) { writer.write_all(data); }));
}

// The file_exists case is reached when the folder appears between the early stat in export_to and
// its mkdir; the wording matches the early check.
Error folder_error(const fs::path& folder, const std::error_code& failure) {
  if (failure == std::errc::file_exists)
    return Error(fmt::format("export folder {} already exists; choose a new folder", folder.string()));
  return Error::os_message(failure.value(),
                           fmt::format("cannot create export folder {}: {}", folder.string(), failure.message()));
}

// The list holds the records gathered before the failure, so a failure on the first file reports
// an empty array.
Error stopped_error(const fs::path& folder, const Error& failure, const std::vector<json::Value>& written) {
  return failure.context(
      fmt::format("export stopped; files already written stay in {}: {}", folder.string(), json::dump(paths_of(written))));
}

}  // namespace export_

namespace query {

namespace {

// Returns a record of the same shape as those of the data files, with "media" as its table, so
// both can stand in one file list.
json::Value write_media_index(Reader& reader, const fs::path& folder, const std::string& format,
                              const std::vector<json::Value>& records, const storage::StoragePolicy& policy,
                              const fs::path& dataset_path) {
  const std::string name = "media." + format;
  Written w;
  if (format == "json" || format == "jsonl") {
    // Two records a and b become "[a,b]" as json, and one line each as jsonl. With no records,
    // json gives "[]" and jsonl an empty file.
    std::string text = format == "json" ? "[" : "";
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (format == "json" && i) text += ",";
      text += json::dump(records[i]);
      if (format == "jsonl") text += "\n";
    }
    if (format == "json") text += "]";
    w = write_bytes(reader.ledgers(), folder / name, text, policy);
  } else if (format == "parquet") {
    // The engine does the Parquet encoding: the index is staged as CSV, converted by a COPY, and
    // the result published through write_file so that it passes the storage writer like any other
    // output.
    const fs::path stage = reader.staging()->path();
    const std::string p = db::staging_name();
    const fs::path csv = stage / (p + "-media.csv");
    const fs::path parquet = stage / (p + "-media.parquet");
    // Set up before either file exists, so both are removed on return and on every throw; removing
    // one that was never created does nothing.
    struct Cleanup {
      fs::path a, b;
      ~Cleanup() {
        remove_quietly(a);
        remove_quietly(b);
      }
    } cleanup{csv, parquet};
    {
      const std::string text = media::index_csv(records);
      // O_EXCL refuses a name that is already taken. The enclosing block closes the descriptor
      // before the engine opens the file.
      sys::Fd fd(::open(csv.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (!fd) throw Error::os(errno, fmt::format("write {}", csv.string()));
      int err = 0;
      if (!sys::try_write_all(fd.get(), text.data(), text.size(), &err)) {
        throw Error::os(err, fmt::format("write {}", csv.string()));
      }
    }
    // Declared column types replace guessing from the content, so a digest made only of digits
    // stays text and an index without rows keeps its types. The list must match the columns and
    // order that media::index_csv writes. Doubled braces are literal braces to fmt.
    const std::string sql = fmt::format(
        "COPY (SELECT * FROM read_csv('{}', header = true, columns = {{'table': 'VARCHAR', 'id': 'UBIGINT', "
        "'export_path': 'VARCHAR', 'sha256': 'VARCHAR', 'bytes': 'UBIGINT', 'group': 'VARCHAR'}})) TO '{}' "
        "(FORMAT parquet, COMPRESSION zstd)",
        escape_path(csv), escape_path(parquet));
    auto result = reader.connection().Query(sql);
    if (result->HasError()) throw db::describe_error(result->GetError(), dataset_path, db::Operation::exporting);
    w = write_file(reader.ledgers(), parquet, folder / name, policy);
  } else {
    w = write_bytes(reader.ledgers(), folder / name, media::index_csv(records), policy);
  }
  return json::Value{{"path", name}, {"table", "media"}, {"format", format},
                     {"rows", records.size()}, {"bytes", w.bytes}, {"sha256", w.sha256}};
}

}  // namespace

// Nothing is created at the output path until staging, the statistics, the media plan and the
// budget check have all succeeded. After that, a failure leaves the folder and its published files
// in place, while the staged copies are removed.
json::Value Reader::export_to(const ExportRequest& request) {
  const std::vector<ExportFormat> formats = or_default(request.formats);
  const fs::path output(request.output);
  if (request.output.empty() || request.output.front() != '/') throw Error("export folder must be absolute");
  struct stat st{};
  // Spares the work of staging when the folder already exists; the mkdir further down is what
  // decides.
  if (::stat(output.c_str(), &st) == 0)
    throw Error(fmt::format("export folder {} already exists; choose a new folder", request.output));
  if (output.has_parent_path() && output != output.root_path()) volumes::ensure_present(output.parent_path());
  request.storage.validate();

  // One transaction gives every COPY, the statistics and the media listing the same snapshot, so
  // their counts agree even if rows are added meanwhile. It only reads the tables and ends in a
  // rollback.
  auto begin = connection_->Query("BEGIN TRANSACTION");
  if (begin->HasError()) throw db::describe_error(begin->GetError(), path_, db::Operation::exporting);
  std::vector<Staged> staged;
  auto drop_staged = [&] {
    for (const auto& s : staged) remove_quietly(s.path);
  };
  auto timed = with_timeout(interrupt_, kStagingDeadline, [&] {
    try {
      std::vector<std::string_view> tables;
      // Only names from this fixed list reach the SQL text; an empty request selects all three,
      // and an unknown name matches nothing.
      for (std::string_view t : {"captures", "recordings", "events"}) {
        if (request.tables.empty() || std::find(request.tables.begin(), request.tables.end(), t) != request.tables.end())
          tables.push_back(t);
      }
      const std::string prefix = db::staging_name();
      const std::string stage = escape_path(staging()->path());
      for (std::string_view table : tables) {
        // The same query serves each format, so a table's files hold the same rows; sorting by the
        // first column fixes their order.
        const std::string query = fmt::format("SELECT * FROM {}{} ORDER BY 1", table, time_filter(table, request));
        for (ExportFormat f : formats) {
          const std::string file = fmt::format("{}-{}.{}", prefix, table, name_of(f));
          auto result =
              connection_->Query(fmt::format("COPY ({}) TO '{}/{}' ({})", query, stage, file, copy_options(f)));
          if (result->HasError()) throw db::describe_error(result->GetError(), path_, db::Operation::exporting);
          std::uint64_t rows = 0;
          // COPY answers with a single value, the number of rows it wrote.
          if (result->RowCount() > 0 && result->ColumnCount() > 0) rows = result->GetValue(0, 0).GetValue<std::uint64_t>();
          const fs::path staged_path = staging()->path() / file;
          std::error_code ec;
          const std::uint64_t size = fs::file_size(staged_path, ec);
          if (ec) throw Error::os_message(ec.value(), ec.message()).context(fmt::format("staged export {} is missing", file));
          staged.push_back({std::string(table), staged_path, rows, size, f});
        }
      }
    } catch (...) {
      // Removes the finished copies and empties the list before the exception travels on to
      // timed.error.
      drop_staged();
      staged.clear();
      throw;
    }
    return true;
  });
  std::optional<ExportSource> source;
  // Errors from the two read steps are held here, not thrown, so that the rollback runs first.
  std::optional<Error> stats_error, listing_error;
  std::vector<media::Listed> candidates;
  if (!timed.error) {
    try {
      source = ExportSource::collect(*connection_, request);
    } catch (const Error& e) {
      stats_error = e;
    }
    if (!stats_error && request.media != MediaExport::none) {
      try {
        for (std::string_view table : media_tables(request.media, request.tables)) {
          // Asking for one row above the cap tells a full list from an overflowing one. The cap is
          // tested on the running total: 60,000 rows from one table and 50,000 from the next stop
          // the export after the second.
          auto rows = connection_->Query(
              fmt::format("SELECT id, path, file_name, sha256, bytes, context FROM {}{} ORDER BY id LIMIT {}", table,
                          time_filter(table, request), kMaxMediaCandidates + 1));
          if (rows->HasError()) throw Error(rows->GetError());
          for (duckdb::idx_t r = 0; r < rows->RowCount(); ++r) {
            media::Listed l;
            l.table = std::string(table);
            l.id = rows->GetValue(0, r).GetValue<std::int64_t>();
            l.path = rows->GetValue(1, r).ToString();
            l.file_name = rows->GetValue(2, r).ToString();
            // A null digest stays unset, which is how copy_media recognises a row it must not
            // copy.
            if (!rows->GetValue(3, r).IsNull()) l.sha256 = rows->GetValue(3, r).ToString();
            l.bytes = rows->GetValue(4, r).GetValue<std::int64_t>();
            if (!rows->GetValue(5, r).IsNull()) l.context = rows->GetValue(5, r).ToString();
            candidates.push_back(std::move(l));
          }
          if (candidates.size() > kMaxMediaCandidates) {
            throw Error(fmt::format(
                "dataset export copies at most {} files; narrow --since/--until or use --media images",
                kMaxMediaCandidates));
          }
        }
      } catch (const Error& e) {
        listing_error = e;
      } catch (const std::exception& e) {
        listing_error = Error(duckdb::ErrorData(e).Message());
      }
    }
  }
  (void)connection_->Query("ROLLBACK");
  if (timed.error) {
    // An interrupted query also surfaces as an ordinary error, so the timer is asked first to give
    // the clearer message. If staging finished without an error, a timer that fired late is
    // ignored.
    if (timed.fired) throw Error("dataset export timed out; narrow --since/--until or --tables");
    std::rethrow_exception(timed.error);
  }
  // From here every failure removes what is still staged.
  struct StagedCleanup {
    // Refers to the live list, so files the publishing loop has already erased are not touched
    // again.
    std::vector<Staged>& staged;
    ~StagedCleanup() {
      for (const auto& s : staged) remove_quietly(s.path);
    }
  } cleanup{staged};
  if (stats_error) throw *stats_error;
  if (listing_error) throw *listing_error;

  std::optional<media::Plan> plan;
  // With no media requested the plan stays unset, which later keeps the media section out of both
  // the manifest and the reply.
  if (request.media != MediaExport::none) plan = copy_media(candidates, request.group_by, formats);
  const auto [media_bytes, media_files] = media_estimate(plan ? &*plan : nullptr);
  check_budget(ledgers(), staged, media_bytes, media_files, request.storage.max_bytes, request.storage.max_files);

  if (!output.has_parent_path() || output == output.root_path()) throw Error("export folder needs a parent");
  std::error_code ec;
  fs::create_directories(output.parent_path(), ec);
  if (ec) throw Error::os_message(ec.value(), ec.message());
  // Missing parents are created freely, but the folder itself must be new: mkdir fails on an
  // existing one, so the export never mixes its files into a folder made in the meantime.
  if (::mkdir(output.c_str(), 0777) != 0) throw folder_error(output, std::error_code(errno, std::generic_category()));

  std::vector<json::Value> files;
  // Keyed by table, so a table exported in three formats still reports its rows once.
  std::map<std::string, std::uint64_t> table_rows;
  for (auto it = staged.begin(); it != staged.end();) {
    const std::string name = fmt::format("{}.{}", it->table, name_of(it->format));
    std::optional<Written> w;
    std::optional<Error> failure;
    try {
      w = write_file(ledgers(), it->path, output / name, request.storage);
    } catch (const Error& e) {
      failure = e;
    }
    // Runs whether or not the write succeeded, before the failure is thrown, and frees staging
    // space after each published file.
    remove_quietly(it->path);
    table_rows[it->table] = it->rows;
    // Copied out because erase invalidates the iterator, while the record below still needs the
    // table, format and row count.
    const Staged done = *it;
    it = staged.erase(it);
    if (failure) throw stopped_error(output, *failure, files);
    files.push_back(json::Value{{"path", name}, {"table", done.table}, {"format", std::string(name_of(done.format))},
                                {"rows", done.rows}, {"bytes", w->bytes}, {"sha256", w->sha256}});
  }
  std::optional<json::Value> media_section;
  if (plan) {
    media::Copied copied;
    json::Value index = json::Value::array();
    try {
      copied = media::copy_planned(ledgers(), *plan, output, request.storage);
      for (const auto& format : plan->index_formats) {
        json::Value entry = write_media_index(*this, output, format, copied.records, request.storage, path_);
        // Recorded as soon as it is written, so if a later index fails, the error names this one
        // among the files that remain.
        files.push_back(entry);
        index.push_back(std::move(entry));
      }
    } catch (const Error& e) {
      throw stopped_error(output, e, files);
    }
    // Built after the copying, because copy_planned takes the plan by reference and may still skip
    // files that went missing or changed.
    media_section = media::section(*plan, request, copied.records.size(), copied.bytes);
    (*media_section)["index"] = std::move(index);
  }
  // The file list is passed before the two documents are added to it, so the manifest names
  // neither itself nor the README.
  json::Value bundle = manifest(identity_, path_, request, formats, files, *source);
  if (media_section) bundle["media"] = *media_section;
  // Reads the finished bundle, so the media section has to be in place by now.
  const std::string readme_text = readme(bundle, *source);
  const std::string manifest_text = json::dump_pretty(bundle);
  const Written m = write_bytes(ledgers(), output / "manifest.json", manifest_text, request.storage);
  files.push_back(json::Value{{"path", "manifest.json"}, {"bytes", m.bytes}, {"sha256", m.sha256}});
  const Written r = write_bytes(ledgers(), output / "README.md", readme_text, request.storage);
  files.push_back(json::Value{{"path", "README.md"}, {"bytes", r.bytes}, {"sha256", r.sha256}});

  json::Value tables = json::Value::object();
  for (const auto& [t, n] : table_rows) tables[t] = n;
  json::Value reply{{"output", request.output}, {"files", std::move(files)}, {"tables", std::move(tables)},
                    {"formats", formats_json(formats)}};
  if (media_section) {
    // The index entries are already in the reply's file list; the manifest written above keeps its
    // own copy.
    media_section->erase("index");
    reply["media"] = std::move(*media_section);
  }
  return reply;
}

}  // namespace query

}  // namespace rudivedava::dataset
