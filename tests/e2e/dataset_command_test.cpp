// The dataset command: on a file that no session holds, which a session
// filled with real simulator captures, and on a running session that
// catalogues its captures while the shell opens, notes, queries and closes
// its dataset.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "fixtures/files.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/wait_for.hpp"
#include "ipc/server.hpp"
#include "json/json.hpp"
#include "runtime/threads.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;

session::SessionCommand op(const std::string& text) { return session::SessionCommand::from_json_slice(text); }

class DatasetFile : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
    file = dir_ + "/line 3.duckdb";
    rdv_fixtures::ScopedEnv session_dir{"RUDIVEDAVA_SESSION_DIR", dir_};
    rdv_fixtures::ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE};
    rdv_fixtures::ScopedEnv frames{"RUDIVEDAVA_FRAME_BYTES", "1048576"};
    auto s = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
    s.request(op(R"({"op":"dataset_open","path":")" + file + R"(","mode":"create"})"));
    s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
    s.request(op(R"({"op":"capture","output":")" + dir_ + R"(/caps/","count":3,"timeout_ms":2000,"format":"png"})"));
    s.request(op(R"({"op":"dataset_note","text":"lens\tcleaned","context":{}})"));
    s.shutdown();
  }
  std::string file;
};

TEST_F(DatasetFile, StatusQueryAndExportReadTheFileWithoutASession) {
  Outcome status = run({"dataset", "status", "--file", file});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "line 3.duckdb: 3 captures, 0 recordings, 3 events\n");

  Outcome js = run({"--json", "dataset", "status", "--file", file});
  const json::Value doc = json::parse(js.out);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["result"]["captures"], 3u);
  EXPECT_FALSE(doc["result"].contains("slot_id"));

  Outcome q = run({"dataset", "query", "--file", file, "--limit", "2",
                   "SELECT kind, text FROM events WHERE kind <> 'dataset_closed' ORDER BY id"});
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out, "kind\ttext\ndataset_opened\tline 3.duckdb\nnote\tlens cleaned\n");
  EXPECT_EQ(q.err, "");
  // Tabs in a name or a text become spaces, null is an empty cell, other
  // values their JSON text.
  Outcome cells = run({"dataset", "query", "--file", file,
                       "SELECT 'a' || chr(9) || 'b' AS \"x\ty\", NULL AS n, 1.5::DOUBLE AS d, {'k': 1} AS o"});
  EXPECT_EQ(cells.status, 0) << cells.err;
  EXPECT_EQ(cells.out, "x y\tn\td\to\na b\t\t1.5\t{\"k\":1}\n");
  Outcome cut = run({"dataset", "query", "--file", file, "--limit", "1", "SELECT camera_id FROM captures"});
  EXPECT_EQ(cut.out, "camera_id\nsim:0\n");
  EXPECT_EQ(cut.err, "rudivedava: result truncated; raise --limit or narrow the query\n");

  Outcome ex = run({"dataset", "export", "--file", file, "-o", dir_ + "/bundle", "--format", "csv", "--tables",
                    "captures", "--media", "images"});
  EXPECT_EQ(ex.status, 0) << ex.err;
  EXPECT_EQ(ex.out, "captures.csv\nmedia.csv\nmanifest.json\nREADME.md\nExported to " + dir_ + "/bundle\n");
  std::size_t images = 0;
  for (const auto& e : fs::directory_iterator(dir_ + "/bundle/images")) images += e.is_regular_file();
  EXPECT_EQ(images, 3u);
}

// Commands that never touch a dataset, the network or the credential store
// start without their libraries; the dataset commands load the engine on
// first use from beside the executable.
TEST_F(DatasetFile, OnlyDatasetCommandsLoadTheDatabaseEngine) {
  const std::vector<std::string> loader_log = {"LD_DEBUG=files"};
  const std::vector<std::vector<std::string>> light = {{"--version"}, {"--help"}, {"completions", "bash"}};
  for (const auto& args : light) {
    Outcome o = run(args, loader_log);
    EXPECT_EQ(o.status, 0) << args[0];
    for (const char* heavy : {"libduckdb", "librudivedava-dataset", "libcurl", "libsecret"}) {
      EXPECT_EQ(o.err.find(heavy), std::string::npos) << args[0] << " loads " << heavy;
    }
  }
  Outcome status = run({"dataset", "status", "--file", file}, loader_log);
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out, "line 3.duckdb: 3 captures, 0 recordings, 3 events\n");
  EXPECT_NE(status.err.find("libduckdb"), std::string::npos) << "the loader's log no longer names what it loads";
}

TEST_F(DatasetFile, RefusalsNameTheirRemedy) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"dataset", "status", "--file", dir_ + "/plant.duck"}, 2, "rudivedava: dataset files use the .duckdb extension\n"},
      {{"dataset", "status"}, 3, "rudivedava: no session; pass --file FILE.duckdb, or --session NAME for a running session\n"},
      {{"--session", "bench", "dataset", "query", "--file", file, "SELECT 1"},
       2,
       "rudivedava: --file reads a dataset no session holds; omit --session\n"},
      {{"dataset", "query", "--file", file, "DELETE FROM captures"}, 1, ""},
      {{"dataset", "export", "--file", file, "-o", dir_}, 1,
       "rudivedava: export folder " + dir_ + " already exists; choose a new folder\n"},
  };
  for (const auto& c : cases) {
    Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status) << c.args[1] << " " << o.err;
    if (!c.err.empty()) {
      EXPECT_EQ(o.err, c.err);
    }
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(Executable, ARunningSessionCataloguesIntoTheDatasetTheShellOpens) {
  ::chmod(dir_.c_str(), 0700);
  rdv_fixtures::ScopedEnv session_dir{"RUDIVEDAVA_SESSION_DIR", dir_};
  rdv_fixtures::ScopedEnv no_choice{"RUDIVEDAVA_SESSION", std::nullopt};
  rdv_fixtures::ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE};
  rdv_fixtures::ScopedEnv frames{"RUDIVEDAVA_FRAME_BYTES", "1048576"};
  auto s = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  runtime::Threads threads;
  auto server = ipc::Server::start_with_kind(rdv_fixtures::families(), std::make_shared<session::LocalClient>(s), "bench", ipc::SessionKind::serve, threads);
  const std::string file = dir_ + "/run.duckdb";

  Outcome open = run({"--session", "bench", "dataset", "open", "--new", file});
  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(open.out, "run.duckdb: 0 captures, 0 recordings, 1 events\n");
  Outcome again = run({"--session", "bench", "dataset", "open", "--new", file});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "rudivedava: dataset run.duckdb already exists; use --existing or choose a new name\n");

  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  s.request(op(R"({"op":"capture","output":")" + dir_ + R"(/caps/","count":3,"timeout_ms":2000,"format":"png"})"));

  // The only running session is chosen by itself.
  Outcome status = run({"dataset", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "run.duckdb: 3 captures, 0 recordings, 1 events\n");
  Outcome note = run({"-c", "sim:0", "dataset", "note", "shift change", "--context", "line=3"});
  EXPECT_EQ(note.out, "Note #2 added.\n");
  Outcome q = run({"--json", "dataset", "query", "SELECT camera_id, count(*) AS n FROM captures GROUP BY ALL"});
  const json::Value doc = json::parse(q.out);
  EXPECT_EQ(doc["session"], "bench");
  EXPECT_EQ(json::dump(doc["result"]["rows"]), R"([["sim:0",3]])");
  Outcome ex = run({"dataset", "export", "-o", dir_ + "/bundle", "--format", "jsonl", "--tables", "events"});
  EXPECT_EQ(ex.status, 0) << ex.err;
  EXPECT_NE(rdv_fixtures::file_text(dir_ + "/bundle/events.jsonl").find("shift change"), std::string::npos);
  Outcome closed = run({"dataset", "close"});
  EXPECT_EQ(closed.out, "Closed run.duckdb: 3 captures, 0 recordings, 3 events\n");
  EXPECT_EQ(run({"dataset", "close"}).out, "No dataset was open.\n");
  s.shutdown();
}

TEST_F(Executable, AShellCaptureCataloguesIntoItsDataset) {
  const std::string file = dir_ + "/shots.duckdb";
  Outcome shot = run({"--direct", "-c", "sim:0", "capture", "-n", "2", "-o", dir_ + "/caps/", "--dataset", file});
  ASSERT_EQ(shot.status, 0) << shot.err;
  // The environment names the dataset as well; the temporary session closed it at the end.
  Outcome more = run({"--direct", "-c", "sim:0", "capture", "-o", dir_ + "/caps/"}, {"RUDIVEDAVA_DATASET=" + file});
  ASSERT_EQ(more.status, 0) << more.err;
  Outcome status = run({"dataset", "status", "--file", file});
  EXPECT_EQ(status.out, "shots.duckdb: 3 captures, 0 recordings, 4 events\n") << status.err;
  Outcome wrong = run({"--direct", "-c", "sim:0", "capture", "-o", dir_ + "/caps/", "--dataset", dir_ + "/shots.db"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, "rudivedava: dataset files use the .duckdb extension\n");
}

// The files the storage ledger confirmed under a folder: storage.json's
// entries with the journal's later records applied.
std::set<std::string> confirmed_in(const std::string& state, const std::string& folder) {
  std::map<std::string, json::Value> entries;
  if (fs::exists(state + "/storage.json")) {
    const json::Value ledger = json::parse(rdv_fixtures::file_text(state + "/storage.json"));
    for (const auto& e : ledger["entries"]) entries[e["id"]] = e;
  }
  std::istringstream journal(fs::exists(state + "/storage.journal") ? rdv_fixtures::file_text(state + "/storage.journal") : "");
  for (std::string line; std::getline(journal, line);) {
    if (journal.eof()) break;  // a record still being written
    const json::Value r = json::parse(line);
    if (r.contains("put")) entries[r["put"]["id"]] = r["put"];
    if (r.contains("remove")) entries.erase(r["remove"].get<std::string>());
  }
  std::set<std::string> out;
  for (const auto& [id, e] : entries) {
    const std::string path = e["path"];
    if (path.starts_with(folder) && e.contains("sha256") && !e["sha256"].is_null()) out.insert(path);
  }
  return out;
}

// A camera worker killed after it saved frames it never reported: the
// session finds them in the ledger, catalogues every confirmed one and
// counts them in the job's record. The session is held stopped meanwhile,
// so that none of them is reported before the worker goes.
TEST_F(Executable, FilesAWorkerSavedBeforeItWasKilledReachTheDataset) {
  ::chmod(dir_.c_str(), 0700);
  const std::string file = dir_ + "/catalog.duckdb";
  const std::string folder = dir_ + "/tl/";
  process::Child serve = start({"--json", "--camera", "sim:0", "serve", "--name", "K", "--dataset", file});
  ASSERT_FALSE(first_line(serve).empty()) << read_all(serve.err);
  auto ok = [&](std::vector<std::string> args) {
    Outcome r = run(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return r;
  };
  const json::Value status = json::parse(ok({"--json", "--session", "K", "status"}).out)["result"];
  ASSERT_EQ(status["cameras"].size(), 1u) << json::dump(status);
  const pid_t worker = status["cameras"][0]["worker_pid"].get<pid_t>();
  ok({"--session", "K", "capture", "-n", "10", "--interval", "400ms", "-o", folder});
  ::kill(serve.pid(), SIGSTOP);
  // Wait for the ledger, not the folder: a file is on disk a moment before
  // the worker confirms it, longer on a loaded machine.
  const bool five = rdv_fixtures::wait_for([&] { return confirmed_in(dir_, folder).size() >= 5; },
                                           std::chrono::seconds(30));
  ::kill(worker, SIGKILL);
  ::kill(serve.pid(), SIGCONT);
  ASSERT_TRUE(five);

  const std::set<std::string> confirmed = confirmed_in(dir_, folder);
  ASSERT_GE(confirmed.size(), 5u);
  std::set<std::string> catalogued;
  rdv_fixtures::wait_for(
      [&] {
        const Outcome q = run({"--json", "--session", "K", "dataset", "query", "SELECT path FROM captures"});
        catalogued.clear();
        if (q.status != 0) return false;
        const json::Value rows = json::parse(q.out)["result"]["rows"];
        for (const auto& row : rows) catalogued.insert(row[0].get<std::string>());
        return catalogued.size() >= confirmed.size();
      },
      std::chrono::seconds(20));
  EXPECT_EQ(catalogued, confirmed);

  const json::Value activity = json::parse(ok({"--json", "--session", "K", "activity"}).out)["result"]["activity"];
  const json::Value* job = nullptr;
  for (const auto& r : activity) {
    if (r["operation"] == "schedule") job = &r;
  }
  ASSERT_NE(job, nullptr) << json::dump(activity);
  EXPECT_EQ((*job)["file_count"], confirmed.size()) << json::dump(*job);
  EXPECT_EQ((*job)["job"]["captured"], confirmed.size()) << json::dump(*job);
  EXPECT_EQ((*job)["job"]["status"], "cancelled");

  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

}  // namespace
}  // namespace rudivedava
