// A model's dataset query sent to a running session through the shell, as
// an agent would: rows come from the sanitized private copy, a statement
// that reaches outside is refused and the dataset stays as it was; and an
// export of a hand-made dataset copies no file it cannot vouch for.

#include <sys/stat.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <duckdb.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "executable.hpp"
#include "fixtures/files.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;

class ModelQueryShell : public Executable {
 protected:
  Outcome ok(std::vector<std::string> args) {
    Outcome r = run(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return r;
  }
  json::Value rpc(const json::Value& request, int status = 0) {
    Outcome r = run_with_input(json::dump(request), {"--json", "--session", "T", "rpc"});
    EXPECT_EQ(r.status, status) << r.err << r.out;
    return json::parse(r.out);
  }
};

TEST_F(ModelQueryShell, AModelSeesTheSanitizedCopyAndCannotReachOutside) {
  const std::string file = dir_ + "/lab.duckdb";
  process::Child serve = start({"--json", "--camera", "sim:0", "serve", "--name", "T", "--dataset", file});
  const std::string ready = first_line(serve);
  ASSERT_FALSE(ready.empty()) << read_all(serve.err);
  ok({"--session", "T", "capture", "-n", "3", "-o", dir_ + "/caps/"});
  ok({"--session", "T", "record", "-o", dir_ + "/clips/clip.mp4", "--duration", "1s"});
  rpc({{"op", "dataset_note"}, {"text", "lens cleaned"}, {"context", json::Value::object()},
       {"camera", "rtsp://admin:hunter2@10.1.1.1:554/live"}});
  const json::Value status = json::parse(ok({"--json", "--session", "T", "dataset", "status"}).out)["result"];
  const std::string slot = status["slot_id"].get<std::string>();
  ASSERT_EQ(slot.size(), 32u);

  auto model = [&](const std::string& sql, int exit = 0) {
    return rpc({{"op", "dataset_model_query_if"}, {"slot_id", slot}, {"sql", sql}, {"limit", 100},
                {"timeout_ms", 0}, {"max_result_bytes", 65536}},
               exit);
  };
  const json::Value shots = model("SELECT serial, camera_id, path FROM captures ORDER BY id")["result"];
  ASSERT_EQ(shots["rows"].size(), 3u) << json::dump(shots);
  for (const auto& row : shots["rows"]) {
    EXPECT_TRUE(row[0].is_null());
    EXPECT_EQ(row[1], "sim:0");
    EXPECT_TRUE(row[2].get<std::string>().starts_with("~/caps/")) << row[2];
  }
  const json::Value clips = model("SELECT serial, path, codec FROM recordings")["result"];
  ASSERT_EQ(clips["rows"].size(), 1u) << json::dump(clips);
  EXPECT_TRUE(clips["rows"][0][0].is_null());
  EXPECT_EQ(clips["rows"][0][1], "~/clips/clip.mp4");
  const json::Value notes = model("SELECT camera_id FROM events WHERE kind = 'note'")["result"];
  ASSERT_EQ(notes["rows"].size(), 1u);
  EXPECT_EQ(json::dump(notes).find("hunter2"), std::string::npos) << json::dump(notes);
  EXPECT_EQ(json::dump(notes).find("admin"), std::string::npos) << json::dump(notes);

  const json::Value outside = model("SELECT * FROM read_csv('/etc/passwd')", 2);
  EXPECT_EQ(outside["error"]["message"],
            "dataset query is invalid: it may read only the dataset's own tables and views, not files or other "
            "databases")
      << json::dump(outside);
  EXPECT_EQ(model("DELETE FROM captures", 1)["error"]["message"], "dataset query accepts one SELECT/WITH statement");
  const Outcome counted = ok({"--session", "T", "dataset", "query", "SELECT count(*) AS n, count(serial) AS s FROM captures"});
  EXPECT_EQ(counted.out, "n\ts\n3\t3\n");  // the dataset itself keeps its serials

  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

// A catalogue of 45,000 captures no longer fills the private engine's
// memory; a statement that needs more than it says which limit and how to
// narrow the statement.
TEST_F(ModelQueryShell, AModelQueriesALargeCatalogueWithinItsMemory) {
  const std::string file = dir_ + "/big.duckdb";
  ok({"--direct", "-c", "sim:0", "capture", "-o", dir_ + "/caps/", "--dataset", file});
  {
    duckdb::DuckDB db(file);
    duckdb::Connection c(db);
    auto added = c.Query(
        "INSERT INTO captures (wall_ms, camera_id, vendor, model, serial, transport, frame_id, timestamp_ns, width, "
        "height, pixel_format, pixel_format_code, format, bytes, path, file_name, sha256, origin, context) "
        "SELECT 1700000000000 + i, 'sim:0', 'Rudivedava', 'Pattern', 'SIM0', 'simulator', i, i * 1000, 1280, 960, "
        "'Mono8', 17301505, 'png', 1228800, '/home/ada/captures/line-' || (i % 7) || '/frame-' || "
        "lpad(i::VARCHAR, 6, '0') || '.png', 'frame-' || lpad(i::VARCHAR, 6, '0') || '.png', sha256(i::VARCHAR), "
        "'schedule', '{\"line\":\"' || (i % 7) || '\"}' FROM range(45000) t(i)");
    ASSERT_FALSE(added->HasError()) << added->GetError();
  }
  process::Child serve = start({"--json", "serve", "--name", "T", "--dataset", file});
  ASSERT_FALSE(first_line(serve).empty()) << read_all(serve.err);
  const std::string slot =
      json::parse(ok({"--json", "--session", "T", "dataset", "status"}).out)["result"]["slot_id"].get<std::string>();
  auto model = [&](const std::string& sql, int exit = 0) {
    return rpc({{"op", "dataset_model_query_if"}, {"slot_id", slot}, {"sql", sql}, {"limit", 100},
                {"timeout_ms", 0}, {"max_result_bytes", 65536}},
               exit);
  };
  EXPECT_EQ(json::dump(model("SELECT count(*) AS n FROM captures")["result"]["rows"]), "[[45001]]");
  EXPECT_EQ(model("SELECT count(*) FROM (SELECT i::VARCHAR || repeat('x', 100) s FROM range(3000000) t(i) GROUP BY s)",
                  1)["error"]["message"],
            "model dataset query ran out of its 32 MiB memory limit; narrow the statement: fewer columns, a WHERE "
            "filter, or an aggregate instead of every row");
  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

TEST_F(ModelQueryShell, AnExportOfAHandMadeDatasetCopiesOnlyFilesWithTheirDigest) {
  ::chmod(dir_.c_str(), 0700);
  const std::string file = dir_ + "/crafted.duckdb";
  ok({"--direct", "-c", "sim:0", "capture", "-n", "2", "-o", dir_ + "/caps/", "--dataset", file});
  const fs::path key = fs::path(dir_) / ".ssh" / "id_ed25519";
  fs::create_directories(key.parent_path());
  std::ofstream(key) << "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n";
  {
    duckdb::DuckDB db(file);
    duckdb::Connection c(db);
    auto added = c.Query(fmt::format(
        "INSERT INTO captures (wall_ms, camera_id, format, bytes, path, file_name, origin) VALUES "
        "(1, 'x', 'png', {}, '{}', 'key.png', 'capture')",
        fs::file_size(key), key.string()));
    ASSERT_FALSE(added->HasError()) << added->GetError();
  }
  const std::string out = dir_ + "/bundle";
  const Outcome ex = run({"dataset", "export", "--file", file, "-o", out, "--media", "images"});
  ASSERT_EQ(ex.status, 0) << ex.err;
  const json::Value media = json::parse(rdv_fixtures::file_text(fs::path(out) / "manifest.json"))["media"];
  EXPECT_EQ(media["copied"], 2u) << json::dump(media);
  EXPECT_EQ(media["skipped"], 1u);
  EXPECT_EQ(media["skipped_files"][0]["reason"], "no recorded digest");
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(rdv_fixtures::file_text(e.path()).find("PRIVATE KEY"), std::string::npos) << e.path();
    }
  }
}

}  // namespace
}  // namespace rudivedava
