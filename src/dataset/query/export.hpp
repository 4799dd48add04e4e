#pragma once
// The dataset export: every table and format copied out by the engine into
// the dataset's staging folder inside one transaction, checked against the
// storage budget, then published into a new folder through the storage
// writer with the statistics, manifest.json, README.md and, on request,
// copies of the catalogued images and videos with their index.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <duckdb.hpp>

#include "dataset/export.hpp"
#include "dataset/query/query.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "sys/fd.hpp"
#include "sys/sha256.hpp"
#include "storage/output_directory/output_directory.hpp"
#include "storage/policy.hpp"
#include "storage/writer.hpp"

namespace rudivedava::dataset::export_ {

// One table in one format, copied out into the staging folder.
struct Staged {
  std::string table;
  std::filesystem::path path;
  std::uint64_t rows = 0;
  std::uint64_t bytes = 0;
  ExportFormat format = ExportFormat::csv;
};

// The statistics of the exported time range, read inside the export's
// transaction: always over all three tables.
struct ExportSource {
  std::optional<std::uint64_t> first_ms;
  std::optional<std::uint64_t> last_ms;
  std::vector<json::Value> cameras;
  std::vector<std::pair<std::int64_t, std::string>> notes;  // oldest first
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> columns;
  std::map<std::string, std::map<std::string, std::uint64_t>> contexts;
  std::map<std::string, std::uint64_t> counts;

  static ExportSource collect(duckdb::Connection& connection, const ExportRequest& request);
  // The README's closing "Summary for AI tools" section, at most 8192 bytes.
  std::string summary() const;
};

// The manifest object: identity, filters, formats, tables with their
// columns and files, counts and cameras.
json::Value manifest(const query::Identity& identity, const std::filesystem::path& dataset_path,
                     const ExportRequest& request, std::span<const ExportFormat> formats,
                     const std::vector<json::Value>& data_rows, const ExportSource& source);
// The README from the finished manifest (with its media member, if any).
std::string readme(const json::Value& manifest, const ExportSource& source);

namespace media {

// A catalogued file the export may copy.
struct Listed {
  std::string table;
  std::int64_t id = 0;
  std::string path;
  std::string file_name;
  std::optional<std::string> sha256;
  std::int64_t bytes = 0;
  std::optional<std::string> context;
};
struct Planned : Listed {
  std::string export_path;  // relative, "/"-separated
  std::optional<std::string> group;
};
struct Skipped {
  std::string table;
  std::uint64_t id = 0;
  std::string reason;
};
struct Plan {
  std::vector<Planned> planned;
  std::vector<Skipped> skipped_files;  // the first 100
  std::uint64_t skipped = 0;
  std::vector<std::string> index_formats;  // csv first
  void skip(const Listed& row, std::string reason);
};
struct Copied {
  std::vector<json::Value> records;  // the media index, in copy order
  std::uint64_t bytes = 0;
};

// Copies the planned files, checking each against its recorded digest; a
// file that went missing or changed is skipped, a refused write stops.
Copied copy_planned(storage::Ledgers& ledgers, Plan& plan, const std::filesystem::path& folder, const storage::StoragePolicy& policy);
std::string index_csv(const std::vector<json::Value>& records);
json::Value section(const Plan& plan, const ExportRequest& request, std::uint64_t copied, std::uint64_t bytes);

}  // namespace media

// Which listed files can be copied, and under which names; a row without
// a recorded digest is never copied. Never fails.
media::Plan copy_media(const std::vector<media::Listed>& rows, const std::optional<std::string>& group_by,
                       std::span<const ExportFormat> formats);
// (bytes, files) the media copies and their index files are expected to take.
std::pair<std::uint64_t, std::uint64_t> media_estimate(const media::Plan* plan);
// Refuses an export that the storage budget cannot hold, before anything
// is created.
void check_budget(storage::Ledgers& ledgers, const std::vector<Staged>& staged, std::uint64_t media_bytes, std::uint64_t media_files,
                  std::uint64_t max_bytes, std::uint64_t max_files);
// 1000-based: "999 B", "1.0 KB", "1.5 MB".
std::string size_text(std::uint64_t bytes);

// A new output of `size` bytes filled by `fill`; a failure discards the
// partial output and comes back as "write {destination}" around its cause.
storage::StorageWriter filled_writer(storage::Ledgers& ledgers, const std::filesystem::path& destination, const storage::StoragePolicy& policy,
                                    std::uint64_t size, const std::function<void(storage::StorageWriter&)>& fill);
// An open file streamed into a new output, not yet finished.
storage::StorageWriter stream_file(storage::Ledgers& ledgers, int source, std::uint64_t size, const std::filesystem::path& destination,
                                   const storage::StoragePolicy& policy);

struct Written {
  std::uint64_t bytes = 0;
  std::string sha256;
};
// A new file through the storage writer, digested on the way.
Written write_file(storage::Ledgers& ledgers, const std::filesystem::path& source, const std::filesystem::path& destination,
                   const storage::StoragePolicy& policy);
Written write_bytes(storage::Ledgers& ledgers, const std::filesystem::path& destination, std::string_view data,
                    const storage::StoragePolicy& policy);

Error folder_error(const std::filesystem::path& folder, const std::error_code& failure);
// "export stopped; files already written stay in {folder}: {paths}" around the failure.
Error stopped_error(const std::filesystem::path& folder, const Error& failure, const std::vector<json::Value>& written);

namespace bounded {

// One bounded export's byte allowance and deadline, shared by its writers.
struct Allowance {
  std::uint64_t written = 0;
  std::uint64_t limit = 0;
  std::chrono::steady_clock::time_point deadline;
};

// Every staged copy of one export; all are removed when the list goes.
struct StagedFiles {
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();
  std::vector<std::filesystem::path> paths;
};

// A staged file's byte sink: every write is charged to the allowance and
// checked against the deadline, the closed dataset and the staging reserve.
class CappedWriter {
 public:
  CappedWriter(sys::Fd file, std::filesystem::path staging_dir, Allowance& allowance, const query::Reader& reader);
  // May accept fewer bytes than offered.
  std::size_t write(std::string_view data);
  void write_all(std::string_view data);
  std::uint64_t bytes() const { return bytes_; }
  std::string sha256() const;

 private:
  sys::Fd file_;
  std::filesystem::path staging_dir_;
  Allowance& allowance_;
  const query::Reader& reader_;
  std::uint64_t bytes_ = 0;
  sys::Sha256 digest_;
  std::uint64_t next_space_check_ = 0;
};

// One finished staged file, in writing order.
struct File {
  std::string name;
  std::filesystem::path staged;
  json::Value record;
  std::uint64_t bytes = 0;
};

struct Bundle {
  std::vector<File> files;
  std::map<std::string, std::uint64_t> rows;
};

void checkpoint(const Allowance& allowance, const query::Reader& reader);
std::pair<std::filesystem::path, CappedWriter> create_staged(query::Reader& reader, std::string_view name,
                                                            Allowance& allowance, StagedFiles& staged);
void write_csv_field(CappedWriter& out, std::string_view text);
// The data files, then manifest.json and README.md, all staged.
Bundle write_bundle(query::Reader& reader, const ExportRequest& request, std::span<const ExportFormat> formats,
                    Allowance& allowance, StagedFiles& staged);
// Copies one staged file into the anchored folder, checking its size and digest.
void publish(query::Reader& reader, const File& file, const storage::output_directory::OutputDirectory& folder,
             const storage::StoragePolicy& policy, const Allowance& allowance);

}  // namespace bounded

}  // namespace rudivedava::dataset::export_
