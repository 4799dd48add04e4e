// Screenshot mode from the shell: `rudivedava gui --screenshot PATH` with its
// settings in the environment, on Qt's offscreen platform, writing real
// frames of the window and ending on its own; and the whole-window golden
// images of the scenes it renders.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "fixtures/wait_for.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/golden.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;

// Runs the built program with its settings passed as environment strings, then judges it by exit
// status, standard error and the files it leaves. `shoot` makes the usual run; `header` then reads
// a picture's size without decoding it, while the golden tests decode it and compare it under a
// name built from scene and palette. Two tests use `start` instead, because they must act while
// the child still runs: one sends it signals, the other keeps a session alive beside a run. State
// passes between steps through the fixture's folder, except in the setups test, which uses a fixed
// folder under /tmp behind a lock.
struct Png {
  // These defaults are what `header` returns for a file it cannot use, so the size checks fail on
  // zero.
  std::uint32_t width = 0, height = 0;
  // -1 is no PNG colour type, so it cannot be taken for one that was read.
  int colour_type = -1;
};

// The size and colour type from a PNG file's header.
Png header(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Enough for the fixed start of a PNG: 8 signature bytes, 4 of chunk length, 4 of chunk type,
  // then width at 16, height at 20, bit depth at 24 and colour type at 25.
  unsigned char b[26] = {};
  in.read(reinterpret_cast<char*>(b), sizeof b);
  // A missing file or one shorter than 26 bytes leaves the stream failed and ends here too. The
  // letters start at the second byte, after the 0x89 that opens the signature.
  if (!in || std::string(reinterpret_cast<char*>(b + 1), 3) != "PNG") return {};
  // PNG stores numbers with the high byte first: 00 00 05 00 gives 5 << 8 = 1280. The high bytes
  // are widened before the shift, since a plain int would run into its sign bit from 0x80 on.
  auto be = [&](int at) { return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | b[at + 2] << 8 | b[at + 3]; };
  return {be(16), be(20), b[25]};
}

// Adds to the shell fixture what a window needs without a display, and helpers that run every
// command in that same environment, so that `status` and `listed` look where the test's own
// sessions are.
class Screenshot : public Executable {
 protected:
  // The two fixed settings come first and the caller's follow in the order given. The list is
  // taken by value, so moving its strings out leaves the caller's own list usable for a second
  // run.
  std::vector<std::string> env(std::vector<std::string> more = {}) const {
    std::vector<std::string> e = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir_};
    for (auto& m : more) e.push_back(std::move(m));
    return e;
  }
  // The picture's path follows `--screenshot` directly, and `args` come after it. The caller
  // judges the returned status; nothing is asserted here, because some runs are meant to fail.
  Outcome shoot(const fs::path& out, std::vector<std::string> more, std::vector<std::string> args = {}) {
    std::vector<std::string> a = {"gui", "--screenshot", out.string()};
    a.insert(a.end(), args.begin(), args.end());
    return run(a, env(std::move(more)));
  }
  fs::path dir() const { return dir_; }
  // The session's status from the shell, or null when it cannot be read.
  json::Value status(const std::string& session) {
    // A non-zero exit becomes a null value, so callers check `is_null` before they read fields
    // from it.
    const Outcome r = run({"--json", "--session", session, "status"}, env());
    return r.status == 0 ? json::parse(r.out)["result"] : json::Value();
  }
  // A failed command counts as "not listed" rather than as an error, which lets `wait_for` call
  // this again and again while a session is still starting.
  bool listed(const std::string& name) {
    const Outcome r = run({"--json", "sessions"}, env());
    if (r.status != 0) return false;
    // The parsed listing is kept in a variable because the loop walks a part of it, which has to
    // stay alive until the loop ends.
    const json::Value listing = json::parse(r.out);
    for (const auto& s : listing["result"]["sessions"])
      if (s.value("name", "") == name) return true;
    return false;
  }
};

TEST_F(Screenshot, TheWelcomeSceneIsOneRgbaPictureOfTheWindow) {
  const fs::path out = dir() / "welcome.png";
  const Outcome r = shoot(out, {"RUDIVEDAVA_SCREENSHOT_SCENE=welcome"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Png png = header(out);
  EXPECT_EQ(png.width, 1280u);
  EXPECT_EQ(png.height, 840u);
  EXPECT_EQ(png.colour_type, 6) << "8-bit RGBA";
  // The timing log belongs to sequences: its name is the picture's stem with `-timing.jsonl`
  // added, and a single picture must not leave one.
  EXPECT_FALSE(fs::exists(dir() / "welcome-timing.jsonl"));

  // The size setting replaces the 1280 by 840 checked above; both sides differ from it, so a run
  // that ignored either would be noticed.
  const Outcome sized = shoot(dir() / "big.png", {"RUDIVEDAVA_SCREENSHOT_SCENE=welcome", "RUDIVEDAVA_SCREENSHOT_SIZE=1440x900"});
  ASSERT_EQ(sized.status, 0) << sized.err;
  EXPECT_EQ(header(dir() / "big.png").width, 1440u);
  EXPECT_EQ(header(dir() / "big.png").height, 900u);
}

// With no scene named (nothing set, or set empty) there is no word to
// report: the run writes its picture and no refusal.
TEST_F(Screenshot, TheDefaultSceneReportsNoWord) {
  for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"RUDIVEDAVA_SCREENSHOT_SCENE="}}) {
    // Separate file names, so that the second run's existence check cannot be met by the first
    // run's picture.
    const fs::path out = dir() / (more.empty() ? "default.png" : "empty.png");
    const Outcome r = shoot(out, more);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out));
    // Status 0 alone would not show this, because a run with an unknown word also ends with 0 and
    // only mentions the word on standard error.
    EXPECT_EQ(r.err.find("no area takes"), std::string::npos) << r.err;
  }
}

TEST_F(Screenshot, ASequenceWritesNumberedFramesAndATimingLogOnce) {
  // The `shots` folder is not made here, so the run has to create it.
  const fs::path out = dir() / "shots" / "out.png";
  // Named and left unmoved because the second run below needs the same settings.
  const std::vector<std::string> settings = {"RUDIVEDAVA_SCREENSHOT_FRAMES=3", "RUDIVEDAVA_SCREENSHOT_FPS=8"};
  const Outcome r = shoot(out, settings, {"--screenshot-cameras", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Numbers count from zero in four digits and go between the stem and the extension: three frames
  // of out.png end at out-0002.png.
  for (const char* f : {"out-0000.png", "out-0001.png", "out-0002.png"}) {
    EXPECT_EQ(header(dir() / "shots" / f).width, 1280u) << f;
  }
  // In a sequence the given path only supplies folder, stem and extension; no picture is saved
  // under it.
  EXPECT_FALSE(fs::exists(out));
  std::ifstream log(dir() / "shots" / "out-timing.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  // One log line for each frame, in frame order, which the index check in the loop relies on.
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json::Value v = json::parse(lines[i]);
    EXPECT_EQ(v["index"], i);
    // This holds for the first line as well, so the camera must have delivered at least three
    // pictures before frame 0 is logged.
    EXPECT_GE(v["camera_frames"]["sim:0"].get<std::uint64_t>(), 3u) << lines[i];
    // Compact, keys in sorted order.
    EXPECT_EQ(json::dump(v), lines[i]);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the line has this prefix.
    EXPECT_EQ(lines[i].rfind("{\"camera_frames\":", 0), 0u) << lines[i];
  }

  // A second run into the same folder stops before any frame.
  const Outcome again = shoot(out, settings);
  // The first run's files are still in the folder, and the expected message names the timing log
  // as what could not be opened.
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("Open renderer frame timing: "), std::string::npos) << again.err;
}

TEST_F(Screenshot, WordsNoAreaTakesAreReportedAndBadSettingsStopFirst) {
  const fs::path out = dir() / "odd.png";
  // The space after the comma is deliberate: the report below names the word without it, so words
  // are trimmed before they are matched.
  const Outcome r = shoot(out, {"RUDIVEDAVA_SCREENSHOT_SCENE=welcome, no-such-area"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The newline directly after the word shows that it ends the report. An unknown word is a
  // notice, not a failure, so status and picture are those of a normal run.
  EXPECT_NE(r.err.find("screenshot scene: no area takes no-such-area\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(out));

  // 61 is one above the top of the range. A bad setting, unlike an unknown word, ends with status
  // 2 before a picture is written.
  const Outcome bad = shoot(dir() / "never.png", {"RUDIVEDAVA_SCREENSHOT_FPS=61"});
  EXPECT_EQ(bad.status, 2) << bad.err;
  EXPECT_NE(bad.err.find("RUDIVEDAVA_SCREENSHOT_FPS must be an integer from 1 to 60"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir() / "never.png"));
}

TEST_F(Screenshot, WithoutASessionFolderAPersonsStoresStayAsTheyWere) {
  // HOME is pointed at this folder, so the state folder the test watches is one it made itself.
  const fs::path home = dir() / "home";
  const fs::path state = home / ".local" / "state" / "rudivedava";
  fs::create_directories(state);
  // The saved appearance is light while the scene below asks for dark, so a run that stored its
  // own palette would change these bytes.
  const std::string prefs = "{\"version\":1,\"appearance\":\"light\"}\n";
  std::ofstream(state / "gui.prefs.json") << prefs;
  // Made in advance because TMPDIR has to name an existing folder, and `is_empty` at the end would
  // throw on a missing one.
  fs::create_directories(dir() / "tmp");
  const Outcome r = shoot(dir() / "dark.png", {"RUDIVEDAVA_SCREENSHOT_SCENE=welcome,dark", "RUDIVEDAVA_SESSION_DIR=",
                                               "HOME=" + home.string(), "TMPDIR=" + (dir() / "tmp").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(state / "gui.prefs.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), prefs);
  // Counts what lies in the state folder; the one entry allowed is the preferences file written
  // above.
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(state)) ++left;
  EXPECT_EQ(left, 1u) << "nothing else written in the person's state folder";
  EXPECT_TRUE(fs::is_empty(dir() / "tmp")) << "the private folder of the run is removed";
}

TEST_F(Screenshot, TheDestinationListSceneSavesIntoTheSessionFolderInUse) {
  const Outcome r = shoot(dir() / "list.png", {"RUDIVEDAVA_SCREENSHOT_SCENE=welcome,destinations-list"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string saved;
  // Searched by file name through the whole tree, so the test does not depend on the subfolder. If
  // nothing is found `saved` stays empty, and both checks below fail.
  for (const auto& e : fs::recursive_directory_iterator(dir()))
    if (e.path().filename() == "destinations.json") {
      std::ifstream in(e.path());
      saved.assign(std::istreambuf_iterator<char>(in), {});
    }
  EXPECT_NE(saved.find("\"archive\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"line-1\""), std::string::npos) << saved;
}

// A 900-frame sequence interrupted by these signals, sent together once its
// first frame is saved; what the run printed and its status.
struct Interrupted {
  // False when the 30 second wait ran out. The signals are sent even then, so the tests assert
  // this first, before they draw anything from the status.
  bool first_frame = false;
  Outcome r;
};

TEST_F(Screenshot, QuitSignalsDuringASequenceEndItUnsaved) {
  const auto interrupt = [&](std::initializer_list<int> signals) {
    const fs::path out = dir() / "long" / "out.png";
    // The second call needs a clean folder. An old out-0000.png would end the wait before the new
    // run had drawn anything, and an old timing log would stop that run from starting.
    fs::remove_all(out.parent_path());
    // 900 frames at 10 a second take about 90 seconds, so a signal sent after the first frame
    // lands well inside the sequence.
    process::Child child = start({"gui", "--screenshot", out.string()},
                                 env({"RUDIVEDAVA_SCREENSHOT_SCENE=welcome", "RUDIVEDAVA_SCREENSHOT_FRAMES=900",
                                      "RUDIVEDAVA_SCREENSHOT_FPS=10"}));
    Interrupted i;
    i.first_frame = rdv_fixtures::wait_for([&] { return fs::exists(dir() / "long" / "out-0000.png"); },
                                           std::chrono::seconds(30));
    for (int s : signals) ::kill(child.pid(), s);
    // Both pipes are read to their end before the wait; a child blocked on a full pipe would never
    // exit.
    read_both(child.out, child.err, i.r);
    i.r.status = exit_status(child.wait());
    return i;
  };
  const Interrupted once = interrupt({SIGINT});
  ASSERT_TRUE(once.first_frame) << once.r.err;
  EXPECT_NE(once.r.status, 0);
  EXPECT_NE(once.r.err.find("Window closed before the renderer screenshot was saved"), std::string::npos) << once.r.err;
  // Frames count from zero, so 0899 would be the last of the 900.
  EXPECT_FALSE(fs::exists(dir() / "long" / "out-0899.png"));

  // A second one ends it at once. Two different signals, so that the second
  // is not merged into a first one still pending.
  const Interrupted twice = interrupt({SIGINT, SIGTERM});
  ASSERT_TRUE(twice.first_frame) << twice.r.err;
  // 130 is 128 + 2, the shell's number for an end by SIGINT, and it is expected although the
  // second signal is SIGTERM.
  EXPECT_EQ(twice.r.status, 130) << twice.r.err;
}

TEST_F(Screenshot, ASessionBesideTheRunIsLeftAsItWas) {
  process::Child serve = start({"serve", "--name", "bench", "-c", "sim:0"}, env());
  // Polls until the session can be seen from another process. If it never appears, the failure
  // message kills serve before reading its errors, since reading to the end would otherwise wait
  // on a process that keeps running.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return listed("bench"); }, std::chrono::seconds(30)))
      << "serve: " << (::kill(serve.pid(), SIGKILL), read_all(serve.err));
  // Taken before the screenshot run, as the measure for the streaming state and the number of
  // cameras afterwards.
  const json::Value before = status("bench");
  ASSERT_FALSE(before.is_null());

  const Outcome r = shoot(dir() / "beside.png", {"RUDIVEDAVA_SCREENSHOT_SCENE=dark"}, {"--screenshot-cameras", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(header(dir() / "beside.png").width, 1280u);

  const json::Value after = status("bench");
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["connected"]["id"], "sim:0") << after;
  EXPECT_EQ(after["streaming"], before["streaming"]) << "the run streams only its own cameras: " << after;
  EXPECT_EQ(after["cameras"].size(), before["cameras"].size()) << after;
  EXPECT_TRUE(listed("bench"));
  ::kill(serve.pid(), SIGINT);
  // Status 0 after the interrupt shows that serve was still running and ended in its normal way,
  // not earlier because of the screenshot run.
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

// Whole-window golden images of the scenes this build renders, in both palettes.
TEST_F(Screenshot, ScenesMatchTheirGoldenImages) {
  // `name` goes into the file and golden names, with underscores; `scene` is the comma-separated
  // list of words the program reads, with dashes.
  struct Case {
    const char* name;
    const char* scene;
  };
  for (const Case& c : {Case{"welcome", "welcome"}, Case{"close_error", "welcome,close-error"},
                        Case{"help", "welcome,help"}, Case{"side_recent", "welcome,side-recent"},
                        Case{"settings_sign_ins", "welcome,settings-sign-ins"},
                        Case{"sign_in_rejected", "welcome,sign-in-rejected"},
                        Case{"signed_in_recent", "welcome,signed-in-recent"},
                        Case{"notice_long", "welcome,notice-long"}, Case{"help_more", "welcome,help-more"},
                        Case{"side_connecting", "welcome,side-connecting"},
                        Case{"network_empty", "welcome,network-empty"},
                        Case{"side_card_failed", "welcome,side-one,side-card-failed"},
                        Case{"destinations_list", "welcome,destinations-list"},
                        Case{"destinations_remove", "welcome,destinations-remove"},
                        Case{"folder_error", "welcome,folder-error"},
                        Case{"updates", "welcome,updates"}, Case{"updates_none", "welcome,updates-none"},
                        Case{"updates_failed", "welcome,updates-failed"},
                        Case{"updates_skipped", "welcome,updates-skipped"},
                        Case{"updates_current", "welcome,updates-current"},
                        Case{"updates_managed", "welcome,updates-managed"},
                        Case{"updates_checking", "welcome,updates-checking"},
                        Case{"settings_assistant", "welcome,settings-assistant"},
                        Case{"settings_assistant_success", "welcome,settings-assistant-success"},
                        Case{"settings_assistant_error", "welcome,settings-assistant-error"},
                        Case{"folder_editor", "welcome,folder-editor"},
                        Case{"testing", "welcome,folder-editor,testing"}, Case{"network", "welcome,network"},
                        Case{"destinations", "welcome,destinations"}, Case{"editor", "welcome,editor"}}) {
    for (const char* palette : {"light", "dark"}) {
      const fs::path out = dir() / (std::string(c.name) + "_" + palette + ".png");
      // The palette is simply the last scene word, as in `welcome,close-error,light`.
      const Outcome r = shoot(out, {std::string("RUDIVEDAVA_SCREENSHOT_SCENE=") + c.scene + "," + palette});
      // A failed run ends the whole test, whereas a picture that differs is only recorded, so one
      // pass reports every golden image that has changed.
      ASSERT_EQ(r.status, 0) << r.err;
      const auto shot = gui::platform::qt::load_png(out.string());
      ASSERT_TRUE(shot) << out;
      EXPECT_EQ(gui::testing::compare_golden(*shot, std::string("screenshot_") + c.name + "_" + palette), "");
    }
  }
}

// The Quick Command's scenes as the whole window shows them: the sheet over
// the welcome view, in both palettes.
TEST_F(Screenshot, QuickCommandScenesMatchTheirGoldenImages) {
  for (const char* word : {"quick-command", "quick-command-plan", "quick-command-done", "quick-command-setup",
                           "quick-command-error", "quick-command-invalid", "quick-command-running",
                           "quick-command-thinking", "quick-command-exported", "quick-command-data-consent",
                           "quick-command-setup-restore"}) {
    // The scene word keeps its dashes for the program, and this copy gets underscores:
    // `quick-command-plan` is compared as `screenshot_quick_command_plan_dark`.
    std::string name = word;
    std::replace(name.begin(), name.end(), '-', '_');
    for (const char* palette : {"light", "dark"}) {
      SCOPED_TRACE(name + " " + palette);
      const fs::path out = dir() / (name + "_" + palette + ".png");
      const Outcome r = shoot(out, {std::string("RUDIVEDAVA_SCREENSHOT_SCENE=welcome,") + word + "," + palette});
      ASSERT_EQ(r.status, 0) << r.err;
      // A misspelt word still gives status 0 and a picture, so this line tells an unknown scene
      // from one that is drawn wrongly.
      EXPECT_EQ(r.err.find("no area takes"), std::string::npos) << r.err;
      const auto shot = gui::platform::qt::load_png(out.string());
      ASSERT_TRUE(shot) << out;
      EXPECT_EQ(gui::testing::compare_golden(*shot, "screenshot_" + name + "_" + palette), "");
    }
  }
}

// The Session analytics sheet on its fixed reports, wide and narrow, in both
// palettes: the charts are drawn from SVG by the platform.
TEST_F(Screenshot, AnalyticsScenesMatchTheirGoldenImages) {
  struct Case {
    const char* name;
    const char* scene;
    const char* size;
  };
  // `analytics_narrow` is the history scene again in a 900 wide window, and
  // `analytics_history_page` adds `sheet-bottom` to it, so those three differ in size or position
  // and not in their report.
  for (const Case& c : {Case{"analytics_empty", "welcome,analytics-empty", "1280x900"},
                        Case{"analytics_history", "welcome,analytics-history", "1280x900"},
                        Case{"analytics_history_page", "welcome,analytics-history,sheet-bottom", "1280x900"},
                        Case{"analytics_narrow", "welcome,analytics-history", "900x900"},
                        Case{"analytics_measurements", "welcome,analytics-measurements", "1280x900"}}) {
    for (const char* palette : {"light", "dark"}) {
      SCOPED_TRACE(std::string(c.name) + " " + palette);
      const fs::path out = dir() / (std::string(c.name) + "_" + palette + ".png");
      const Outcome r = shoot(out, {std::string("RUDIVEDAVA_SCREENSHOT_SCENE=") + c.scene + "," + palette,
                                    std::string("RUDIVEDAVA_SCREENSHOT_SIZE=") + c.size});
      ASSERT_EQ(r.status, 0) << r.err;
      const auto shot = gui::platform::qt::load_png(out.string());
      ASSERT_TRUE(shot) << out;
      EXPECT_EQ(gui::testing::compare_golden(*shot, std::string("screenshot_") + c.name + "_" + palette), "");
    }
  }
}

// The scenes of a streaming simulated camera: its pictures stay still in a
// screenshot run, so they repeat exactly whatever frame the run arms on.
TEST_F(Screenshot, CameraScenesMatchTheirGoldenImages) {
  struct Case {
    const char* name;
    const char* scene;
  };
  for (const Case& c : {Case{"stage_zoom", "stage-zoom"}, Case{"image_hint", "image-hint"},
                        Case{"inspector_search", "inspector,inspector-search"},
                        Case{"inspector_nomatch", "inspector,inspector-nomatch"},
                        Case{"inspector_dirty", "inspector,inspector-dirty"},
                        Case{"inspector_switching", "inspector,inspector-switching"}, Case{"scheduled", "scheduled"},
                        Case{"stage_error", "stage-error"},
                        Case{"no_first_frame", "no-first-frame"}, Case{"kind_scanner", "inspector,kind-scanner"},
                        // The scene's clock, home folder and host: the same
                        // file names, paths and Performance line on every run.
                        Case{"stage_lost", "stage-lost"}, Case{"settings_camera", "settings"},
                        Case{"capture", "capture"}, Case{"capture_custom", "capture,capture-custom"},
                        Case{"capture_saving", "capture,inspector-capturing"},
                        Case{"preview_behind", "preview-behind"}, Case{"network_error", "network-error"},
                        // The measurement panel's fixed samples and chart, and
                        // the Settings key card, scrolled to where they show.
                        Case{"analytics_measurements_populated", "analytics-measurements-populated,sheet-bottom"},
                        Case{"analytics_invalid", "analytics-invalid"},
                        Case{"settings_credentials", "settings-credentials,sheet-bottom"},
                        Case{"settings_credential_error", "settings-credential-error,sheet-bottom"},
                        Case{"catalog", "capture,catalog"}}) {
    for (const char* palette : {"light", "dark"}) {
      SCOPED_TRACE(std::string(c.name) + " " + palette);
      const fs::path out = dir() / (std::string(c.name) + "_" + palette + ".png");
      // These scenes need a camera, so each run asks for one; the scene list does without the
      // `welcome` word used in the tests above.
      const Outcome r =
          shoot(out, {std::string("RUDIVEDAVA_SCREENSHOT_SCENE=") + c.scene + "," + palette}, {"--screenshot-cameras", "1"});
      ASSERT_EQ(r.status, 0) << r.err;
      const auto shot = gui::platform::qt::load_png(out.string());
      ASSERT_TRUE(shot) << out;
      EXPECT_EQ(gui::testing::compare_golden(*shot, std::string("screenshot_") + c.name + "_" + palette), "");
    }
  }
}

// The Resources sheet over a streaming camera with its figures fixed: at
// rest, each section opened, frame loss, a busy and a partly unreadable host.
TEST_F(Screenshot, ResourcesScenesMatchTheirGoldenImages) {
  for (const char* scene : {"resources", "resources-cpu", "resources-memory", "resources-disk", "resources-loss",
                            "resources-busy", "resources-unavailable"}) {
    for (const char* palette : {"light", "dark"}) {
      SCOPED_TRACE(std::string(scene) + " " + palette);
      // Built from the scene word, so a new entry in the list needs a golden image named after it:
      // `resources-cpu` looks for `screenshot_resources_cpu_light`.
      std::string name(scene);
      std::replace(name.begin(), name.end(), '-', '_');
      const fs::path out = dir() / (name + "_" + palette + ".png");
      const Outcome r = shoot(out, {std::string("RUDIVEDAVA_SCREENSHOT_SCENE=") + scene + "," + palette},
                              {"--screenshot-cameras", "1"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("no area takes"), std::string::npos) << r.err;
      const auto shot = gui::platform::qt::load_png(out.string());
      ASSERT_TRUE(shot) << out;
      EXPECT_EQ(gui::testing::compare_golden(*shot, "screenshot_" + name + "_" + palette), "");
    }
  }
}

// The setups sheet's scenes over a streaming simulated camera: the list,
// the save form and the review in its states.
TEST_F(Screenshot, SetupScenesMatchTheirGoldenImages) {
  // The list names the setups folder of the session's directory: a fixed
  // one, so that the pictures repeat.
  const fs::path session = "/tmp/rudivedava-setup-scenes";
  // Another checkout's run of this test on the machine uses the same folder:
  // the runs take turns.
  const int turn = ::open("/tmp/rudivedava-setup-scenes.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(turn, 0);
  // Waits without a limit until the other run closes its descriptor; the system also does that for
  // a process that dies.
  ASSERT_EQ(::flock(turn, LOCK_EX), 0);
  // Closes the descriptor, and so gives up the lock, on every way out of the test, including an
  // ASSERT that returns from the middle of the loops.
  const std::unique_ptr<int, void (*)(int*)> release(new int(turn), [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  // An earlier run that stopped at a failed ASSERT never reached the removal at the end, so its
  // files may still be here.
  fs::remove_all(session);
  fs::create_directories(session);
  // /tmp is shared by everyone on the machine; only the owner gets access to this folder.
  fs::permissions(session, fs::perms::owner_all);
  for (const char* word : {"setups", "setups-empty", "setup-save", "setup-auto", "setup-failed", "setup-restore",
                           "setup-confirm", "setup-waiting", "setup-blocked", "setup-mismatch"}) {
    std::string name = word;
    std::replace(name.begin(), name.end(), '-', '_');
    for (const char* palette : {"light", "dark"}) {
      SCOPED_TRACE(name + " " + palette);
      const fs::path out = dir() / (name + "_" + palette + ".png");
      const Outcome r = shoot(out,
                              {std::string("RUDIVEDAVA_SCREENSHOT_SCENE=") + word + "," + palette,
                               "RUDIVEDAVA_SESSION_DIR=" + session.string()},
                              {"--screenshot-cameras", "1"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("no area takes"), std::string::npos) << r.err;
      const auto shot = gui::platform::qt::load_png(out.string());
      ASSERT_TRUE(shot) << out;
      EXPECT_EQ(gui::testing::compare_golden(*shot, "screenshot_" + name + "_" + palette), "");
    }
  }
  // Has to come before the removal below, which would make it true in any case.
  EXPECT_FALSE(fs::exists(session / "setups")) << "a scene writes no setup";
  // Still under the lock, which is released when the test returns, so the next run in line does
  // not have its new folder deleted.
  fs::remove_all(session);
}

}  // namespace
}  // namespace rudivedava
