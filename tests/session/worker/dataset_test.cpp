// A session with a simulator camera catalogues what its worker saves into
// the dataset it holds, answers dataset operations, and closes it at the end.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "dataset/db/dataset.hpp"
#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "json/json.hpp"
#include "session/handle.hpp"

namespace rudivedava::session {
namespace {

using rdv_fixtures::error_of;
using rdv_fixtures::ScopedEnv;

SessionCommand op(const std::string& text) { return SessionCommand::from_json_slice(text); }

// `dir` comes first because `session` reads its path. Each test declares its `Env` before the
// session handle, so the variables and the directory outlast the session.
struct Env {
  Env() { ::chmod(dir.path().c_str(), 0700); }
  rdv_fixtures::TempDir dir{"rdv-session-dataset"};
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  ScopedEnv frames{"RUDIVEDAVA_FRAME_BYTES", "1048576"};
  ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE};
};

TEST(SessionDataset, CapturesAreCataloguedQueriedAndKeptAfterShutdown) {
  Env env;
  const std::string file = (env.dir.path() / "run.duckdb").string();
  const std::string caps = (env.dir.path() / "caps").string();
  {
    // The inner scope destroys the handle before the file is opened again below, so that the
    // second reader meets a file the session has let go of.
    auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
    // Without a dataset, asking for the status is answered with null, while a query is an error.
    EXPECT_TRUE(s.request(op(R"({"op":"dataset_status"})")).is_null());
    EXPECT_EQ(error_of([&] { s.request(op(R"({"op":"dataset_query","sql":"SELECT 1","limit":10})")); }),
              "no dataset is open; run `rudivedava dataset open FILE.duckdb`");
    auto opened = s.request(op(R"({"op":"dataset_open","path":")" + file + R"(","mode":"create"})"));
    EXPECT_EQ(opened["captures"], 0u);
    // Kept to show further down that captures leave the slot unchanged: the same open dataset has
    // the same id.
    const std::string slot = opened["slot_id"].get<std::string>();
    EXPECT_EQ(slot.size(), 32u);

    s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
    s.request(op(R"({"op":"capture","output":")" + caps + R"(/","count":3,"timeout_ms":2000,"format":"png"})"));
    // Asked straight after the capture, without waiting, so the three files must be in the
    // catalogue once the capture request has returned.
    auto status = s.request(op(R"({"op":"dataset_status"})"));
    EXPECT_EQ(status["captures"], 3u);
    EXPECT_EQ(status["slot_id"], slot);
    EXPECT_EQ(status["missed_files"], 0u);
    // The stored state has to show the same count as the reply to the request.
    ASSERT_TRUE(s.stored().dataset.has_value());
    EXPECT_EQ(s.stored().dataset->captures, 3u);

    // `GROUP BY ALL` groups by the columns that are not aggregates, here camera and format, so
    // three PNG files from one camera fold into the single row `["sim:0","png",3]`.
    auto rows = s.request(op(
        R"({"op":"dataset_query","sql":"SELECT camera_id, format, count(*) AS n FROM captures GROUP BY ALL","limit":10})"));
    ASSERT_EQ(rows["rows"].size(), 1u);
    EXPECT_EQ(rows["rows"][0], json::parse(R"(["sim:0","png",3])"));

    auto note = s.request(op(R"({"op":"dataset_note","text":"lens cleaned","context":{}})"));
    EXPECT_TRUE(note["id"].is_number_unsigned());
    // A request bound to another instance changes nothing.
    EXPECT_EQ(error_of([&] {
                // This id has the length of a real one but differs from `slot`, so the close is
                // refused because of the mismatch. The dataset stays open, as the capture that
                // follows is still counted.
                s.request(op(R"({"op":"dataset_close_if","slot_id":"0123456789abcdef0123456789abcdef"})"));
              }),
              "dataset slot changed; refresh session status and approve the current dataset");
    // No request stands between this capture and the shutdown, so its row depends on the shutdown
    // finishing the hand-over.
    s.request(op(R"({"op":"capture","output":")" + caps + R"(/","count":1,"timeout_ms":2000,"format":"png"})"));
    s.shutdown();
  }
  // Shut-down handed over the last capture and closed the file.
  auto d = dataset::db::Dataset::open_read_only(rdv_fixtures::ledgers(), file);
  // Three captures from the first request and one from the last.
  EXPECT_EQ(d->captures(), 4u);
  // The refused close adds no event, nor do the queries and captures.
  EXPECT_EQ(d->events(), 3u);  // opened, the note, closed
}

TEST(SessionDataset, AutomaticCatalogueOpensOnTheFirstSaveOnlyWhileOn) {
  Env env;
  // The automatic path lies under HOME, so this is set before the session is created and keeps the
  // test out of the user's own home.
  ScopedEnv home{"HOME", env.dir.path().string()};
  const std::string automatic = (env.dir.path() / "Rudivedava" / "rudivedava.duckdb").string();
  const std::string caps = (env.dir.path() / "caps").string();
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  // One file for each call, so the counts below equal the number of calls made while the catalogue
  // was on.
  const auto capture = [&] {
    s.request(op(R"({"op":"capture","output":")" + caps + R"(/","count":1,"timeout_ms":2000,"format":"png"})"));
  };

  // Switching on only reports the path; the file is not created until something is saved.
  const json::Value first = s.request(op(R"({"op":"dataset_set_auto","enabled":true})"));
  EXPECT_EQ(first["auto_path"], automatic);
  EXPECT_EQ(first["auto_exists"], false) << "the first save creates it";
  EXPECT_TRUE(s.request(op(R"({"op":"dataset_set_auto","enabled":false})"))["auto_path"].is_null());
  // With the switch off again a save opens nothing, so the status stays null.
  capture();
  EXPECT_TRUE(s.request(op(R"({"op":"dataset_status"})")).is_null());

  s.request(op(R"({"op":"dataset_set_auto","enabled":true})"));
  capture();
  auto status = s.request(op(R"({"op":"dataset_status"})"));
  EXPECT_EQ(status["path"], automatic);
  // One and not two: the capture taken while the switch was off is not added afterwards.
  EXPECT_EQ(status["captures"], 1u);
  ASSERT_TRUE(s.stored().dataset.has_value());
  EXPECT_EQ(s.stored().dataset->path, automatic);
  // Closed and switched on again, the file is there: the next save adds to it.
  s.request(op(R"({"op":"dataset_close"})"));
  EXPECT_EQ(s.request(op(R"({"op":"dataset_set_auto","enabled":true})"))["auto_exists"], true);
  capture();
  // The row from before the close is still there, and the new save makes it 1 + 1 = 2.
  EXPECT_EQ(s.request(op(R"({"op":"dataset_status"})"))["captures"], 2u);
  s.shutdown();
}

// The automatic file cannot be opened on the first save: the session's
// snapshot says why (what the window's dataset card shows), until the
// switch is set again.
TEST(SessionDataset, AFailedAutomaticOpenIsInTheSnapshot) {
  Env env;
  ScopedEnv home{"HOME", env.dir.path().string()};
  const std::filesystem::path automatic = env.dir.path() / "Rudivedava" / "rudivedava.duckdb";
  // An output stream does not create directories, so the parent has to exist before the unreadable
  // file can be written in place of the database.
  std::filesystem::create_directories(automatic.parent_path());
  { std::ofstream(automatic) << "not a database"; }
  const std::string caps = (env.dir.path() / "caps").string();
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  s.request(op(R"({"op":"dataset_set_auto","enabled":true})"));
  // The bad file is not noticed yet, because switching on does not open it.
  EXPECT_EQ(s.snapshot().dataset_auto_error, std::nullopt);
  // The request must succeed although the catalogue cannot be opened; an error thrown here would
  // fail the test.
  s.request(op(R"({"op":"capture","output":")" + caps + R"(/","count":1,"timeout_ms":2000,"format":"png"})"));

  // Taken once, so the checks below all speak of the same moment.
  const SessionSnapshot failed = s.snapshot();
  EXPECT_FALSE(failed.dataset.has_value());
  ASSERT_TRUE(failed.dataset_auto_error.has_value());
  EXPECT_FALSE(failed.dataset_auto_error->empty());
  // Writes the snapshot as text and reads it back, which shows that the error is part of the
  // serialised form.
  EXPECT_NE(SessionSnapshot::from_text(json::dump(failed.to_value())).dataset_auto_error, std::nullopt)
      << "it travels to a client";
  s.request(op(R"({"op":"dataset_set_auto","enabled":true})"));
  // Setting the switch clears the error without another save, though the bad file is still in
  // place.
  EXPECT_EQ(s.snapshot().dataset_auto_error, std::nullopt) << "setting the switch again retries";
  s.shutdown();
}

}  // namespace
}  // namespace rudivedava::session
