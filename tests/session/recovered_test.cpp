// What a camera worker that ended leaves for its session's catalogue: the
// files the storage ledger confirmed in the outputs it was saving into,
// with the capture details each image carries; nothing it was still
// writing, nothing of another output or camera, nothing changed since.

#include "session/recovered.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/metadata.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "capture_file/capture_file.hpp"
#include "storage/admission.hpp"
#include "storage/manager.hpp"

namespace rudivedava::session {
namespace {

namespace fs = std::filesystem;

// Rebuilds the catalogue entries for files that a worker saved but did not report before it ended.
// The fixture plays the worker: save encodes a frame with its details and stores it through the
// ledger, and recover then hands the pending outputs, the already reported paths and the expected
// camera to recover_saves. A file has to match an output, the camera and the ledger's record to be
// taken up. The last test checks names_path alone, the rule that ties a path to an output.
class Recovered : public ::testing::Test {
 protected:
  // Declared first because the members below take their paths from it while they are initialised.
  // The environment variable is likewise set before the ledgers are constructed.
  rdv_fixtures::TempDir tmp{"rdv-recovered"};
  fs::path state = tmp.path() / "state";
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", state.string()};
  storage::Ledgers ledgers;
  fs::path shots = tmp.path() / "shots";
  // Vendor and model match the defaults that save writes into each image. A file saved under
  // another vendor is therefore taken for another camera's.
  dataset::SavedCamera camera{"sim:0",     types::Transport::of("simulator"), "Rudivedava", "Pattern", "SIM0",
                              std::nullopt};

  void SetUp() override {
    fs::create_directories(state);
    ::chmod(state.c_str(), 0700);
    fs::create_directories(shots);
  }

  // A capture file as the worker writes it, confirmed in the ledger.
  std::string save(const std::string& name, std::uint64_t frame_id, std::string_view format = "png",
                   const std::string& vendor = "Rudivedava") {
    types::Frame frame;
    // The frame id drives every other number, so a test can predict them: id 2 gives a timestamp
    // of 2000 and a wall time of 1700000000002.
    frame.frame_id = frame_id;
    frame.timestamp_ns = frame_id * 1000;
    frame.width = 4;
    frame.height = 2;
    frame.pixel_format = 0x01080001;  // Mono8
    // Four by two pixels at one byte each make 8 bytes, so a change of size or pixel format must
    // change this count too.
    frame.data.assign(8, 0x40);
    engine::CaptureSettings settings;
    settings.vendor = vendor;
    settings.model = "Pattern";
    const auto bytes = frame::encode_with_meta(
        frame, format, engine::capture_metadata(frame, 1'700'000'000'000 + frame_id, settings, {{"line", "3"}}));
    const fs::path path = shots / name;
    storage::save_bytes(ledgers, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, path, {});
    return path.string();
  }

  // The reported list stands for paths the catalogue already has. They are compared as exact
  // strings, so a test must pass what save returned.
  RecoveredSaves recover(const std::vector<PendingOutput>& outputs, std::vector<std::string> reported = {}) {
    return recover_saves(
        ledgers, state, outputs,
        [&](std::string_view p) { return std::find(reported.begin(), reported.end(), p) != reported.end(); }, camera);
  }

  // The output carries its own context, different from the one inside the images, so a test can
  // tell which of the two a recovered file gets.
  PendingOutput job(std::string output, std::uint32_t count = 10) {
    return PendingOutput{7, std::move(output), count, 0, std::string("lab"), {{"from", "job"}}};
  }
};

TEST_F(Recovered, ConfirmedFilesOfTheOutputsAreCataloguedWithTheirDetails) {
  const std::string reported = save("frame-000001.png", 1);
  const std::string unreported = save("frame-000002.png", 2);
  const std::string jpeg = save("frame-000003.jpeg", 3, "jpeg");
  const std::string raw = save("frame-000004.raw", 4, "raw");
  const std::string other_camera = save("frame-000005.png", 5, "png", "Elsewhere");
  fs::create_directories(tmp.path() / "other");
  // The same file name in a sibling directory, so that matching by name alone would wrongly pick
  // it up.
  storage::save_bytes(ledgers, "not ours", tmp.path() / "other" / "frame-000001.png", {});
  // A file changed since the ledger confirmed it is not what was saved.
  const std::string changed = save("frame-000006.png", 6);
  std::ofstream(changed, std::ios::app) << "tail";

  const RecoveredSaves found = recover({job(shots.string() + "/")}, {reported});
  ASSERT_EQ(found.files.size(), 2u);
  EXPECT_EQ(found.files[0].path, unreported);
  EXPECT_EQ(found.files[1].path, jpeg);
  const dataset::SavedFile& f = found.files[0];
  EXPECT_EQ(f.wall_ms, 1'700'000'000'002u);
  EXPECT_EQ(f.bytes, fs::file_size(unreported));
  EXPECT_EQ(f.sha256, storage::file_sha256(unreported));
  EXPECT_EQ(f.destination, "lab");
  // The context comes from the image and not from the pending output, while the destination `lab`
  // can only have come from the output.
  EXPECT_EQ(f.context, (context::Context{{"line", "3"}}));
  EXPECT_EQ(f.kind, (dataset::SavedKind{dataset::SavedCapture{2, 2000, 4, 2, 0x01080001, "png", "schedule", 7}}));
  EXPECT_EQ(std::get<dataset::SavedCapture>(found.files[1].kind).format, "jpeg");
  // A raw file carries no details: counted, not catalogued.
  EXPECT_EQ(found.uncatalogued, 1u);
  ASSERT_EQ(found.jobs.count(7), 1u);
  // Frames 1 to 4 count: the reported file was still saved by the job, and so was the raw one. The
  // other camera's file and the changed file do not. The last file is the raw one, although it is
  // not catalogued.
  EXPECT_EQ(found.jobs.at(7).saved, 4u);
  EXPECT_EQ(found.jobs.at(7).last_file, raw);

  // A capture request's files are captures, not a job's.
  PendingOutput request{std::nullopt, shots.string() + "/", 5, 0, std::nullopt, {}};
  const RecoveredSaves asked = recover({request}, {reported});
  ASSERT_EQ(asked.files.size(), 2u);
  EXPECT_EQ(std::get<dataset::SavedCapture>(asked.files[0].kind).origin, "capture");
  EXPECT_EQ(std::get<dataset::SavedCapture>(asked.files[0].kind).job_id, std::nullopt);
  EXPECT_TRUE(asked.jobs.empty());

  // Files older than the output are another job's.
  PendingOutput later = job(shots.string() + "/");
  // The limit is in milliseconds and lies an hour ahead, so files saved a moment ago are older
  // than it.
  later.since_ms = (storage::now_secs() + 3600) * 1000;
  EXPECT_TRUE(recover({later}).files.empty());
}

// A worker killed while it wrote leaves a reservation the ledger never
// confirmed: neither catalogued nor counted.
TEST_F(Recovered, AFileTheWorkerWasWritingIsNeitherCataloguedNorCounted) {
  const std::string whole = save("frame-000001.png", 1);
  // The child ends itself with SIGKILL, which runs no destructors or exit handlers, so nothing can
  // finish or withdraw the write on the way out.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    storage::StorageWriter w = storage::reserve(ledgers, state, shots / "frame-000002.png", {}, 1000);
    w.write_all(std::string(100, 'x'));
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Confirms that the child died from a signal and did not simply exit, since only then is the
  // unfinished write really left behind.
  ASSERT_TRUE(WIFSIGNALED(status));
  // Unfinished, it never had its name.
  ASSERT_FALSE(fs::exists(shots / "frame-000002.png"));
  ASSERT_TRUE(fs::exists(shots / storage::writing_name("frame-000002.png")));
  // The child worked on its own copy of this object after the fork, so whatever is held in memory
  // here predates the child's reservation.
  ledgers.forget();

  const RecoveredSaves found = recover({job(shots.string() + "/")});
  ASSERT_EQ(found.files.size(), 1u);
  EXPECT_EQ(found.files[0].path, whole);
  EXPECT_EQ(found.uncatalogued, 0u);
  EXPECT_EQ(found.jobs.at(7).saved, 1u);
}

TEST(RecoveredNames, AnOutputNamesWhatTheWorkersNamingMakesOfIt) {
  rdv_fixtures::TempDir tmp{"rdv-names"};
  // Resolves symbolic links in the temporary directory's path, so that outputs and candidate paths
  // are spelled the same way.
  const std::string d = fs::canonical(tmp.path()).string();
  struct Case {
    std::string output;
    std::uint32_t count;
    std::string path;
    bool named;
  };
  // A directory output expects `frame-` and at least six digits, so nine digits pass and one does
  // not. A plain name also covers its numbered variants such as one-0002.png. Placeholders stay
  // within one path component, which is why the extra `deeper` directory fails. In the last case a
  // tag matches `3` although the output's context is empty, and a sequence number may follow even
  // without a `{seq}`.
  const Case cases[] = {
      {d + "/", 3, d + "/frame-000001.png", true},
      {d + "/", 3, d + "/frame-123456789.jpeg", true},
      {d + "/", 3, d + "/sub/frame-000001.png", false},
      {d + "/", 3, d + "/frame-1.png", false},
      {d + "/", 3, d + "/frame-000001.txt", false},
      {d + "/one.png", 1, d + "/one.png", true},
      {d + "/one.png", 1, d + "/one-0002.png", true},
      {d + "/one.png", 1, d + "/two.png", false},
      {d + "/tl-{seq}.png", 5, d + "/tl-0007.png", true},
      {d + "/tl-{seq}.png", 5, d + "/tl-x.png", false},
      {d + "/{camera}/{date}-{seq}.jpg", 5, d + "/Pattern-SIM0/2024-01-02-0001.jpg", true},
      {d + "/{camera}/{date}-{seq}.jpg", 5, d + "/Pattern-SIM0/deeper/2024-01-02-0001.jpg", false},
      {d + "/shot-{tag:line}.png", 1, d + "/shot-3-0001.png", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_path(PendingOutput{1, c.output, c.count, 0, std::nullopt, {}}, c.path), c.named)
        << c.output << " " << c.path;
  }
}

}  // namespace
}  // namespace rudivedava::session
