// The plain export of a dataset: data files in order, manifest and README,
// the refusals made before anything is created, media copies with their
// names, skips and index, and the pieces that word the bundle.

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/ledgers.hpp"
#include "dataset/db/dataset.hpp"
#include "dataset/query/export.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "sys/sha256.hpp"

namespace fs = std::filesystem;
using namespace rudivedava;
using namespace rudivedava::dataset;
using rdv_fixtures::error_of;
using export_::ExportRequest;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class DatasetExport : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir tmp{"rdv-export"};
  fs::path state = tmp.path() / "state";
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", state.string()};
  std::unique_ptr<db::Dataset> dataset;
  std::unique_ptr<query::Reader> reader;

  void SetUp() override {
    fs::create_directories(state);
    ::chmod(state.c_str(), 0700);
    dataset = db::Dataset::open(rdv_fixtures::ledgers(), tmp.path() / "plant.duckdb", OpenMode::auto_, std::nullopt);
    dataset->set_disk_probe([](const fs::path&) { return std::optional<storage::DiskSpace>({1ULL << 40, 1ULL << 40}); });
    reader = query::Reader::open(*dataset, std::make_shared<query::Readers>(), std::string(32, 'a'));
  }

  SavedFile capture(const std::string& name, std::uint64_t wall_ms, std::string bytes, context::Context ctx = {}) {
    const fs::path p = tmp.path() / "caps" / std::to_string(wall_ms) / name;
    write(p, bytes);
    SavedFile f;
    f.wall_ms = wall_ms;
    f.path = p.string();
    f.bytes = bytes.size();
    sys::Sha256 digest;
    digest.update(bytes);
    f.sha256 = digest.hex();
    f.context = std::move(ctx);
    f.kind = SavedCapture{1, 2, 8, 8, 0x01080001, "png", "capture", std::nullopt};
    return f;
  }

  ExportRequest request(std::string output) {
    ExportRequest r;
    r.output = (tmp.path() / output).string();
    return r;
  }

  static std::vector<std::string> paths(const json::Value& reply) {
    std::vector<std::string> out;
    for (const auto& f : reply["files"]) out.push_back(f["path"].get<std::string>());
    return out;
  }

  // No staged data file is left behind (the folder keeps its lock and spill space).
  bool staging_empty() const {
    for (const auto& e : fs::directory_iterator(reader->staging()->path())) {
      const std::string name = e.path().filename().string();
      for (const char* t : {"-captures.", "-recordings.", "-events.", "-media.", "-engine."})
        if (name.find(t) != std::string::npos) return false;
    }
    return true;
  }
};

}  // namespace

TEST_F(DatasetExport, WritesTablesInFixedOrderWithManifestAndReadme) {
  SavedCamera cam;
  cam.id = "sim:0";
  cam.vendor = "Rudivedava";
  cam.model = "Pattern";
  dataset->record_saved(cam, {capture("a.png", 1000, "aaaa", {{"line", "A"}}), capture("b.png", 2000, "bb"),
                              capture("c.png", 3000, "ccc", {{"line", "B"}})});
  dataset->record_event("note", std::nullopt, std::nullopt, "lens \"cleaned\"\nat shift end", {});

  ExportRequest r = request("out/first");
  r.formats = {ExportFormat::csv, ExportFormat::csv, ExportFormat::json};
  r.tables = {"events", "captures", "events"};
  const json::Value reply = reader->export_to(r);
  EXPECT_EQ(paths(reply), (std::vector<std::string>{"captures.csv", "captures.json", "events.csv", "events.json",
                                                    "manifest.json", "README.md"}));
  const json::Value formats = json::parse(R"(["csv","json"])");
  EXPECT_EQ(reply["formats"], formats);
  EXPECT_EQ(reply["tables"]["captures"], 3u);
  EXPECT_FALSE(reply.contains("media"));
  const fs::path out = r.output;
  const std::string csv = read(out / "captures.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  EXPECT_TRUE(csv.starts_with("id,wall_ms,camera_id"));
  EXPECT_EQ(reply["files"][0]["bytes"], csv.size());
  EXPECT_EQ(reply["files"][0]["sha256"].get<std::string>().size(), 64u);
  EXPECT_TRUE(staging_empty());

  const std::string text = read(out / "manifest.json");
  EXPECT_NE(text.back(), '\n');
  const json::Value m = json::parse(text);
  EXPECT_EQ(m["tables"].size(), 2u);
  EXPECT_EQ(m["tables"][0]["name"], "captures");
  EXPECT_EQ(m["tables"][0]["files"].size(), 2u);
  const json::Value id_column =
      json::parse(R"({"description":"Row identifier within this dataset","name":"id","type":"UBIGINT"})");
  EXPECT_EQ(m["tables"][0]["columns"][0], id_column);
  const json::Value counts = json::parse(R"({"captures":3,"events":2,"recordings":0})");
  EXPECT_EQ(m["counts"], counts);
  const json::Value named = json::parse(R"(["events","captures","events"])");
  EXPECT_EQ(m["filters"]["tables"], named);
  EXPECT_EQ(m["cameras"][0]["captures"], 3u);
  EXPECT_EQ(m["slot_id"], std::string(32, 'a'));
  EXPECT_EQ(m["source_file"], "plant.duckdb");
  EXPECT_EQ(m["first_ms"], 1000u);
  EXPECT_LT(text.find("\"first_ms\""), text.find("\"format_version\""));

  const json::Value transport = json::parse(
      R"({"description":"How the camera was reached, such as gig_e, media or simulator","name":"transport","type":"VARCHAR"})");
  EXPECT_EQ(m["tables"][0]["columns"][6], transport);

  const std::string readme = read(out / "README.md");
  EXPECT_TRUE(readme.starts_with("# plant: Rudivedava dataset export\n\n"));
  EXPECT_NE(readme.find("## Time base\n\nEvery `*_ms` column is UTC Unix milliseconds from the capturing computer's "
                        "clock. `timestamp_ns` comes from device clocks and may differ.\n\n"),
            std::string::npos);
  EXPECT_NE(readme.find("| `captures.csv` | captures | 3 |"), std::string::npos);
  EXPECT_NE(readme.find("captures = pd.read_csv('captures.csv')\n"), std::string::npos);
  EXPECT_NE(readme.find("Re-run with `--media images`"), std::string::npos);
  EXPECT_NE(readme.find("- camera sim:0 (Rudivedava Pattern): 3 captures\n"), std::string::npos);
  EXPECT_NE(readme.find("- context line: A (1), B (1)\n"), std::string::npos);
  EXPECT_NE(readme.find("\"lens 'cleaned' at shift end\"\n"), std::string::npos);

  // Without formats: Parquet then CSV, for every table.
  const json::Value all = reader->export_to(request("out/second"));
  EXPECT_EQ(paths(all), (std::vector<std::string>{"captures.parquet", "captures.csv", "recordings.parquet",
                                                  "recordings.csv", "events.parquet", "events.csv", "manifest.json",
                                                  "README.md"}));
  EXPECT_EQ(all["tables"]["recordings"], 0u);
  EXPECT_NE(read(fs::path(all["output"].get<std::string>()) / "README.md").find("pd.read_parquet('captures.parquet')"),
            std::string::npos);
}

TEST_F(DatasetExport, RefusesBeforeAnythingIsCreated) {
  dataset->record_saved(std::nullopt, {capture("a.png", 1000, "aaaa")});
  fs::create_directories(tmp.path() / "taken");
  ExportRequest tight = request("tight");
  tight.storage.max_bytes = 1000;
  struct Case {
    ExportRequest request;
    std::string error;
  };
  const Case cases[] = {
      {ExportRequest{"relative/out"}, "export folder must be absolute"},
      {request("taken"), "export folder " + (tmp.path() / "taken").string() + " already exists; choose a new folder"},
      {ExportRequest{"/"}, "export folder / already exists; choose a new folder"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { reader->export_to(c.request); }), c.error);
  }
  // The size needed follows the dataset file, which the engine lays out.
  EXPECT_THAT(
      error_of([&] { reader->export_to(tight); }),
      testing::MatchesRegex("Storage full: export needs [0-9.]+ KB and 8 files, but the storage budget has 1\\.0 KB "
                            "and 10000 files left; raise --max-space or --max-files, or remove old captures"));
  EXPECT_FALSE(fs::exists(tmp.path() / "tight"));
  EXPECT_TRUE(staging_empty());
  EXPECT_EQ(export_::size_text(999), "999 B");
  EXPECT_EQ(export_::size_text(1000), "1.0 KB");
  EXPECT_EQ(export_::size_text(1'536'000), "1.5 MB");
}

TEST_F(DatasetExport, CopiesMediaIntoGroupsAndSkipsChangedFiles) {
  SavedFile changed = capture("gone.png", 4000, "xxxx", {{"line", "A"}});
  dataset->record_saved(std::nullopt, {capture("frame.png", 1000, "one", {{"line", "A"}}),
                                       capture("frame.png", 2000, "two", {{"line", "A"}}),
                                       capture("frame.png", 3000, "three"), changed});
  write(changed.path, "grown file");
  ExportRequest r = request("bundle");
  r.formats = {ExportFormat::json};
  r.media = MediaExport::images;
  r.group_by = "line";
  const json::Value reply = reader->export_to(r);
  EXPECT_EQ(paths(reply), (std::vector<std::string>{"captures.json", "recordings.json", "events.json", "media.csv",
                                                    "media.json", "manifest.json", "README.md"}));
  const fs::path out = r.output;
  EXPECT_EQ(read(out / "images/A/frame.png"), "one");
  EXPECT_EQ(read(out / "images/A/frame-2.png"), "two");
  EXPECT_EQ(read(out / "images/_unlabeled/frame.png"), "three");
  const json::Value expected_media = json::parse(
      R"({"bytes":11,"copied":3,"group_by":"line","mode":"images","skipped":1,)"
      R"j("skipped_files":[{"id":4,"reason":"changed since capture (size differs)","table":"captures"}]})j");
  EXPECT_EQ(reply["media"], expected_media);
  const std::string index = read(out / "media.csv");
  EXPECT_TRUE(index.starts_with("table,id,export_path,sha256,bytes,group\ncaptures,1,images/A/frame.png,"));
  EXPECT_EQ(json::parse(read(out / "media.json")).size(), 3u);
  const json::Value m = json::parse(read(out / "manifest.json"));
  EXPECT_EQ(m["media"]["index"].size(), 2u);
  const std::string readme = read(out / "README.md");
  EXPECT_NE(readme.find("`images/<line>/<file>`, one folder per value of the `line` tag"), std::string::npos);
  EXPECT_NE(readme.find("1 cataloged files were not copied"), std::string::npos);
  EXPECT_NE(readme.find("media = pd.read_csv('media.csv')\n"), std::string::npos);
}

// A dataset made by hand can list any file the user can read; only rows
// whose recorded digest matches the file are copied.
TEST_F(DatasetExport, MediaCopiesOnlyFilesMatchingTheirRecordedDigest) {
  const std::string secret = "-----BEGIN PRIVATE KEY-----\nnot for export\n";
  const fs::path key = tmp.path() / "home" / ".ssh" / "id_ed25519";
  const fs::path other = tmp.path() / "home" / ".ssh" / "id_rsa";
  write(key, secret);
  write(other, secret);
  dataset->record_saved(std::nullopt, {capture("ours.png", 1000, "ours")});
  const std::string insert = fmt::format(
      "INSERT INTO captures (wall_ms, camera_id, format, bytes, path, file_name, sha256, origin) VALUES "
      "(2000, 'x', 'png', {0}, '{1}', 'frame.png', NULL, 'capture'), "
      "(3000, 'x', 'png', {0}, '{2}', 'frame2.png', '{3}', 'capture')",
      secret.size(), key.string(), other.string(), std::string(64, '0'));
  ASSERT_FALSE(dataset->connection().Query(insert)->HasError());

  ExportRequest r = request("bundle");
  r.formats = {ExportFormat::csv};
  r.tables = {"captures"};
  r.media = MediaExport::images;
  const json::Value reply = reader->export_to(r);
  const json::Value expected = json::parse(
      R"({"bytes":4,"copied":1,"group_by":null,"mode":"images","skipped":2,"skipped_files":[)"
      R"j({"id":2,"reason":"no recorded digest","table":"captures"},)j"
      R"j({"id":3,"reason":"changed since capture (SHA-256 differs)","table":"captures"}]})j");
  EXPECT_EQ(reply["media"], expected);
  EXPECT_EQ(json::parse(read(fs::path(r.output) / "manifest.json"))["media"]["skipped_files"], expected["skipped_files"]);
  for (const auto& e : fs::recursive_directory_iterator(r.output)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(read(e.path()).find("PRIVATE KEY"), std::string::npos) << e.path();
    }
  }
  std::size_t images = 0;
  for (const auto& e : fs::directory_iterator(fs::path(r.output) / "images")) images += e.is_regular_file();
  EXPECT_EQ(images, 1u);
}

TEST_F(DatasetExport, BoundedExportStagesWithinItsAllowanceThenPublishesInsideTheRoot) {
  dataset->record_saved(std::nullopt, {capture("a.png", 1000, "aaaa"), capture("b,\"q\".png", 2000, "bb")});
  const fs::path root = tmp.path() / "approved";
  fs::create_directories(root);
  ExportRequest r = request("approved/run1");
  r.formats = {ExportFormat::json, ExportFormat::csv, ExportFormat::json};
  r.tables = {"events", "captures"};
  const json::Value reply = reader->export_bounded_in(r, 1 << 20, 60000, root);
  EXPECT_EQ(paths(reply), (std::vector<std::string>{"captures.json", "captures.csv", "events.json", "events.csv",
                                                    "manifest.json", "README.md"}));
  EXPECT_EQ(json::dump(reply["formats"]), R"(["json","csv"])");
  EXPECT_EQ(reply["tables"]["captures"], 2u);
  EXPECT_EQ(reply["slot_id"], std::string(32, 'a'));
  std::uint64_t total = 0;
  for (const auto& f : reply["files"]) {
    const std::string bytes = read(root / "run1" / f["path"].get<std::string>());
    EXPECT_EQ(f["bytes"], bytes.size());
    total += bytes.size();
  }
  EXPECT_EQ(reply["bytes"], total);
  const std::string csv = read(root / "run1/captures.csv");
  EXPECT_NE(csv.find(",\"b,\"\"q\"\".png\","), std::string::npos);
  const std::string json_rows = read(root / "run1/captures.json");
  EXPECT_TRUE(json_rows.starts_with("[{\"id\":1,\"wall_ms\":1000,"));
  EXPECT_TRUE(json_rows.ends_with("}]\n"));
  EXPECT_NE(read(root / "run1/README.md").find("Re-run with `--media images`"), std::string::npos);
  EXPECT_TRUE(staging_empty());

  // Without formats: CSV alone.
  EXPECT_EQ(paths(reader->export_bounded_in(request("approved/run2"), 1 << 20, 60000, root)),
            (std::vector<std::string>{"captures.csv", "recordings.csv", "events.csv", "manifest.json", "README.md"}));
  ExportRequest parquet = request("approved/run3");
  parquet.formats = {ExportFormat::parquet};
  parquet.tables = {"captures"};
  const json::Value p = reader->export_bounded_in(parquet, 1 << 20, 60000, root);
  EXPECT_EQ(p["files"][0]["rows"], 2u);
  EXPECT_TRUE(read(root / "run3/captures.parquet").starts_with("PAR1"));
  EXPECT_TRUE(staging_empty());
}

TEST_F(DatasetExport, BoundedExportRefusals) {
  dataset->record_saved(std::nullopt, {capture("a.png", 1000, "aaaa")});
  const fs::path root = tmp.path() / "approved";
  fs::create_directories(root);
  ExportRequest photos = request("approved/x");
  photos.tables = {"captures", "photos"};
  ExportRequest backwards = request("approved/y");
  backwards.since_ms = 2;
  backwards.until_ms = 1;
  struct Case {
    ExportRequest request;
    std::uint64_t max_bytes;
    std::uint64_t timeout_ms;
    std::string error;
  };
  const Case cases[] = {
      {request("approved/z"), 0, 1000, "dataset export byte limit must be positive"},
      {request("approved/z"), 10, 0, "dataset export timeout must be 1..600000 milliseconds"},
      {request("approved/z"), 10, 600001, "dataset export timeout must be 1..600000 milliseconds"},
      {photos, 10, 1000, "unknown dataset table photos"},
      {backwards, 10, 1000, "export start must not be after its end"},
      {request("approved"), 10, 1000, "export folder " + root.string() + " already exists; choose a new folder"},
      {request("approved/z"), 1, 600000,
       "Storage full: dataset export exceeds its 1-byte task allowance; narrow the selected tables or time range"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { reader->export_bounded_in(c.request, c.max_bytes, c.timeout_ms, root); }), c.error);
  }
  EXPECT_FALSE(fs::exists(root / "z"));
  EXPECT_TRUE(staging_empty());
  // The folder must lie inside the approved root.
  EXPECT_EQ(error_of([&] { reader->export_bounded_in(request("elsewhere/z"), 1 << 20, 1000, root); }),
            "export folder leaves its approved capture root");
  EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere"));
}

namespace {

// The most bytes the staging folder's files held at once while it watched;
// `each` sees every file it measured.
class StagingPeak {
 public:
  using Each = std::function<void(const fs::path&, std::uintmax_t)>;
  explicit StagingPeak(fs::path dir, Each each = {}) : dir_(std::move(dir)), each_(std::move(each)) {
    watcher_ = std::thread([this] {
      while (!done_) {
        sample();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      sample();
    });
  }
  ~StagingPeak() { stop(); }
  std::uint64_t stop() {
    done_ = true;
    if (watcher_.joinable()) watcher_.join();
    return peak_;
  }

 private:
  void sample() {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code size_ec;
      if (!it->is_regular_file(size_ec)) continue;
      const std::uintmax_t size = fs::file_size(it->path(), size_ec);
      if (size_ec) continue;  // removed meanwhile
      total += size;
      if (each_) each_(it->path(), size);
    }
    peak_ = std::max(peak_, total);
  }

  fs::path dir_;
  Each each_;
  std::atomic<bool> done_{false};
  std::uint64_t peak_ = 0;
  std::thread watcher_;
};

// A query on a scratch engine of its own, first row as text.
std::vector<std::string> first_row(const std::string& sql) {
  duckdb::DuckDB engine(nullptr);
  duckdb::Connection con(engine);
  auto result = con.Query(sql);
  if (result->HasError()) return {result->GetError()};
  std::vector<std::string> out;
  for (duckdb::idx_t c = 0; c < result->ColumnCount(); ++c) out.push_back(result->GetValue(c, 0).ToString());
  return out;
}

class BoundedParquet : public DatasetExport {
 protected:
  fs::path root = tmp.path() / "approved";

  void SetUp() override {
    DatasetExport::SetUp();
    fs::create_directories(root);
  }

  // Notes of about 300 bytes each: a Parquet file of many row groups.
  void fill_events(int n) {
    auto r = dataset->connection().Query(fmt::format(
        "INSERT INTO events (wall_ms, kind, text) SELECT 1000 + i, 'note', 'note ' || i || ' ' || repeat('x', 300) "
        "FROM range({}) t(i)",
        n));
    ASSERT_FALSE(r->HasError()) << r->GetError();
  }

  ExportRequest events_parquet(const std::string& folder) {
    ExportRequest r = request("approved/" + folder);
    r.formats = {ExportFormat::parquet};
    r.tables = {"events"};
    return r;
  }
};

constexpr std::string_view kClosedText = "dataset operation cancelled because its open instance was closed";
constexpr std::string_view kTimedOutText = "dataset export timed out; narrow the selected tables or time range";

}  // namespace

TEST_F(BoundedParquet, ReadsBackWithItsRowsInSmallUncompressedRowGroups) {
  fill_events(5000);
  ExportRequest r = events_parquet("run");
  r.tables = {"events", "recordings"};
  const json::Value reply = reader->export_bounded_in(r, 1 << 26, 60000, root);
  EXPECT_EQ(paths(reply), (std::vector<std::string>{"recordings.parquet", "events.parquet", "manifest.json", "README.md"}));
  EXPECT_EQ(reply["tables"]["events"], 5001u);
  EXPECT_EQ(reply["tables"]["recordings"], 0u);
  const fs::path events = root / "run/events.parquet";
  const std::string bytes = read(events);
  EXPECT_TRUE(bytes.starts_with("PAR1") && bytes.ends_with("PAR1"));
  sys::Sha256 digest;
  digest.update(bytes);
  EXPECT_EQ(reply["files"][1]["sha256"], digest.hex());
  EXPECT_EQ(reply["files"][1]["bytes"], bytes.size());

  const std::string scan = fmt::format("read_parquet('{}')", events.string());
  const std::string summary = "SELECT count(*), min(id), max(id), min(wall_ms), max(text), sum(length(text)) FROM ";
  auto in_dataset = dataset->connection().Query(summary + "events");
  ASSERT_FALSE(in_dataset->HasError()) << in_dataset->GetError();
  std::vector<std::string> expected;
  for (duckdb::idx_t c = 0; c < in_dataset->ColumnCount(); ++c) expected.push_back(in_dataset->GetValue(c, 0).ToString());
  EXPECT_EQ(expected[0], "5001");  // with the dataset's own opening event
  EXPECT_EQ(first_row(summary + scan), expected);
  EXPECT_EQ(first_row(fmt::format("SELECT count(*) FROM (SELECT id, row_number() OVER () AS n FROM {}) WHERE id <> n", scan)),
            (std::vector<std::string>{"0"}));
  // 5001 rows in groups of at most 2048, nothing compressed.
  EXPECT_EQ(first_row(fmt::format("SELECT count(DISTINCT row_group_id), max(row_group_num_rows), "
                                  "bool_and(compression = 'UNCOMPRESSED') FROM parquet_metadata('{}')",
                                  events.string())),
            (std::vector<std::string>{"3", "2048", "true"}));
  // A table without rows keeps its columns.
  EXPECT_EQ(first_row(fmt::format("SELECT count(*) FROM (DESCRIBE SELECT * FROM read_parquet('{}'))",
                                  (root / "run/recordings.parquet").string())),
            (std::vector<std::string>{"22"}));
  EXPECT_EQ(first_row(fmt::format("SELECT count(*) FROM read_parquet('{}')", (root / "run/recordings.parquet").string())),
            (std::vector<std::string>{"0"}));
  EXPECT_TRUE(staging_empty());
}

TEST_F(BoundedParquet, NeverStagesMoreThanItsAllowance) {
  fill_events(20000);
  struct Case {
    std::string what;
    std::uint64_t allowance;
  };
  const Case cases[] = {
      {"smaller than one row group", 4096},
      {"passed in the middle of the file", 65536},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ExportRequest r = events_parquet(fmt::format("run{}", ++run));
    StagingPeak peak(reader->staging()->path());
    EXPECT_EQ(error_of([&] { reader->export_bounded_in(r, c.allowance, 60000, root); }),
              fmt::format("Storage full: dataset export exceeds its {}-byte task allowance; narrow the selected tables "
                          "or time range",
                          c.allowance));
    EXPECT_LE(peak.stop(), c.allowance);
    EXPECT_FALSE(fs::exists(r.output));
    EXPECT_TRUE(staging_empty());
  }
}

TEST_F(BoundedParquet, StopsInTheMiddleOfTheFileWhenTheDatasetCloses) {
  fill_events(20000);
  const json::Value whole = reader->export_bounded_in(events_parquet("whole"), 1 << 28, 60000, root);
  const std::uint64_t file_bytes = whole["files"][0]["bytes"].get<std::uint64_t>();
  // The flag alone, without the engine interrupt that closing adds: the
  // writer's own check must stop the file.
  const ExportRequest r = events_parquet("closed");
  StagingPeak peak(reader->staging()->path(), [&](const fs::path& p, std::uintmax_t size) {
    if (size > 0 && p.filename().string().ends_with("-events.parquet")) reader->closed_flag()->store(true);
  });
  EXPECT_EQ(error_of([&] { reader->export_bounded_in(r, 1 << 28, 60000, root); }), kClosedText);
  EXPECT_LT(peak.stop(), file_bytes);
  EXPECT_FALSE(fs::exists(r.output));
  EXPECT_TRUE(staging_empty());
}

TEST_F(BoundedParquet, StopsAtItsDeadline) {
  fill_events(60000);
  const ExportRequest r = events_parquet("late");
  // Staging these 20 MB takes several times the deadline; wherever in it
  // the deadline lands, the export ends the same way.
  EXPECT_EQ(error_of([&] { reader->export_bounded_in(r, 1 << 28, 10, root); }), kTimedOutText);
  EXPECT_FALSE(fs::exists(r.output));
  EXPECT_TRUE(staging_empty());
}

TEST(ExportMediaPlan, NamesCopiesUniquelyWithoutRegardToCase) {
  rdv_fixtures::TempDir tmp{"rdv-plan"};
  auto row = [&](std::string file, std::int64_t id, std::string table = "captures") {
    const fs::path p = tmp.path() / std::to_string(id);
    write(p, "x");
    return export_::media::Listed{table, id, p.string(), std::move(file), "ab", 1, std::nullopt};
  };
  const std::vector<export_::media::Listed> rows = {
      row("frame.png", 1), row("frame-42.png", 2), row("frame.png", 42), row("FRAME.PNG", 43), row("raw", 5),
      row("raw", 6),       row(".png", 7),          row(".png", 8),       row("...", 17),      row("clip.mp4", 9, "recordings"),
      {"captures", 10, "rtsp://cam/stream", "x.png", "ab", 1, std::nullopt},
      {"captures", 11, (tmp.path() / "1").string(), "y.png", std::nullopt, 1, std::nullopt}};
  const auto plan = export_::copy_media(rows, std::nullopt, std::vector<ExportFormat>{ExportFormat::json, ExportFormat::parquet});
  std::vector<std::string> names;
  for (const auto& p : plan.planned) names.push_back(p.export_path);
  EXPECT_EQ(names, (std::vector<std::string>{"images/frame.png", "images/frame-42.png", "images/frame-42-2.png",
                                             "images/FRAME-43.PNG", "images/raw", "images/raw-6", "images/_.png",
                                             "images/_-8.png", "images/captures-17", "videos/clip.mp4"}));
  ASSERT_EQ(plan.skipped_files.size(), 2u);
  EXPECT_EQ(plan.skipped_files[0].reason, "not a local file path");
  EXPECT_EQ(plan.skipped_files[1].reason, "no recorded digest");
  EXPECT_EQ(plan.index_formats, (std::vector<std::string>{"csv", "json", "parquet"}));
  const std::vector<json::Value> records = {
      json::parse(R"({"table":"captures","id":3,"export_path":"images/a,b/x.png","sha256":"ab","bytes":1,"group":"a,b"})"),
      json::parse(R"({"table":"captures","id":4,"export_path":"images/y.png","sha256":"cd","bytes":2,"group":null})")};
  EXPECT_EQ(export_::media::index_csv(records),
            "table,id,export_path,sha256,bytes,group\ncaptures,3,\"images/a,b/x.png\",ab,1,\"a,b\"\n"
            "captures,4,images/y.png,cd,2,\n");
}

TEST(ExportSummary, StaysWithinItsBudget) {
  export_::ExportSource s;
  s.counts = {{"captures", 12}, {"events", 3}, {"recordings", 0}};
  s.cameras.push_back(json::parse(R"({"camera_id":"cam","captures":12,"vendor":null,"model":null})"));
  for (int k = 0; k < 40; ++k) {
    for (int v = 0; v < 12; ++v) s.contexts[fmt::format("key{:02}", k)][std::string(70, 'a' + v)] = 12 - v;
  }
  const std::string text = s.summary();
  EXPECT_TRUE(text.starts_with("## Summary for AI tools\n\nTime range: none to none.\n"
                               "Counts: captures 12, events 3, recordings 0.\n\n- camera cam ( ): 12 captures\n"));
  EXPECT_NE(text.find(", and 2 more\n"), std::string::npos);
  EXPECT_NE(text.find("- context key00: " + std::string(60, 'a') + " (12), "), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n(Further lines omitted to keep this summary short; see manifest.json.)\n"));
  EXPECT_LE(text.size(), 8192u);
}
