// A serve session reached from other processes and the browser, and
// captures and recordings of a simulator camera from the shell.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "fixtures/run.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the built program as separate processes. In the Serve tests a child holds the session and
// its cameras while short commands, curl or a shell reach it; the Executable tests use `--direct`
// and need no session. `start_serve` returns once the ready line has arrived, so commands may
// follow at once, and `stop` then ends the child and gives its exit status. Standard error of a
// served child is read after `stop`, when it has an end. Results are checked from the outside:
// JSON envelopes, exit codes, saved files, and tools such as ffprobe for what the files hold.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Compares only the eight signature bytes, so an empty or cut-off file fails but damaged picture
// data would pass. The hex escape ends before the P, which is no hex digit.
bool is_png(std::string_view bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }

// Keeps starting and stopping a session in one place. The child belongs to the test, which has to
// call `stop` itself to learn how the session ended.
class Serve : public Executable {
 protected:
  // A serve process and the result of its ready envelope.
  json::Value start_serve(process::Child& child, std::vector<std::string> args, std::vector<std::string> env = {}) {
    // `--json` goes first, so the ready message is a JSON envelope on a single line that
    // `first_line` can take whole.
    std::vector<std::string> all{"--json"};
    all.insert(all.end(), args.begin(), args.end());
    child = start(all, std::move(env));
    // Blocks until serve has printed its first line, which is what lets a test run commands
    // without polling for the session.
    const std::string line = first_line(child);
    EXPECT_FALSE(line.empty()) << read_all(child.err);
    // ASSERT only works in functions that return nothing, so the failure is recorded above and an
    // empty value is returned without parsing.
    if (line.empty()) return {};
    return json::parse(line)["result"];
  }
  int stop(process::Child& child, int sig = SIGINT) {
    ::kill(child.pid(), sig);
    // Waiting here means that whatever serve does on its way out, such as freeing its name, is
    // finished when `stop` returns.
    return exit_status(child.wait());
  }
};

TEST_F(Serve, PublishesASessionUntilInterruptedAndThenFreesItsName) {
  process::Child first;
  const json::Value ready = start_serve(first, {"serve", "--name", "lab"});
  EXPECT_EQ(ready["session"], "lab");
  EXPECT_EQ(ready["ready"], true);
  // Both sides are brought to one unsigned type, because the process id is a signed system type
  // and the JSON number is read as 64 bits.
  EXPECT_EQ(ready["pid"].get<std::uint64_t>(), static_cast<std::uint64_t>(first.pid()));
  // No `--listen` was given, so no browser address may be announced.
  EXPECT_FALSE(ready.contains("remote_url"));

  const Outcome listed = run({"--json", "sessions"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json::Value sessions = json::parse(listed.out)["result"]["sessions"];
  // Exactly one, so the listing shows this session and nothing from other runs on the machine.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["name"], "lab");

  // The first serve still holds the name. The refusal must show in the exit status and also in the
  // envelope, for callers that read only one of them.
  const Outcome again = run({"--json", "serve", "--name", "lab"});
  EXPECT_NE(again.status, 0);
  EXPECT_EQ(json::parse(again.out)["ok"], false) << again.out;

  const Outcome named = run({"--json", "--session", "lab", "serve"});
  EXPECT_EQ(json::parse(named.out)["error"]["message"], "serve creates a new session; omit --session");

  EXPECT_EQ(stop(first), 0);
  // Checked after `stop` has waited, so the file had its whole shutdown to disappear. The second
  // serve below then proves that the name can be taken again.
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "lab.json"));
  // A termination signal ends a second session on the same name the same way.
  process::Child second;
  EXPECT_EQ(start_serve(second, {"serve", "--name", "lab"})["session"], "lab");
  EXPECT_EQ(stop(second, SIGTERM), 0);
}

TEST_F(Serve, ASessionKeepsItsCameraHistoryAndJobsBetweenCommands) {
  process::Child serve;
  ASSERT_EQ(start_serve(serve, {"serve", "--name", "acc"})["session"], "acc");
  // Records a failed command with both of its outputs and carries on, as ASSERT cannot be used in
  // a lambda that returns a value.
  auto ok = [&](std::vector<std::string> args) {
    Outcome r = run(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return r;
  };
  // No session is named here or in the commands that follow: with one session running they find it
  // themselves, and say so on standard error so that standard output stays usable.
  const Outcome connected = ok({"connect", "sim:0"});
  EXPECT_TRUE(connected.out.starts_with("Connected Pattern camera (sim:0, S/N SIM0) in session acc.\n")) << connected.out;
  EXPECT_NE(connected.err.find("rudivedava: using session 'acc' (Serve); use --direct for a temporary worker"),
            std::string::npos)
      << connected.err;
  ok({"set", "ExposureTime=5000"});
  // Each step depends on the one before. The set puts one entry on the undo side, undo moves it to
  // the redo side, and redo brings it back, so the value read afterwards is 5000 again.
  EXPECT_EQ(ok({"history"}).out, "Camera sim:0\nUndo: Set ExposureTime\nRedo: Nothing to redo\n");
  EXPECT_EQ(ok({"undo"}).out, "Undid Set ExposureTime\n");
  EXPECT_EQ(ok({"redo"}).out, "Redid Set ExposureTime\n");
  EXPECT_EQ(json::parse(ok({"--json", "get", "ExposureTime"}).out)["result"]["features"][0]["value"], 5000.0);
  // Eight bytes are asked for from address 0, and the answer holds one element for each.
  const json::Value memory = json::parse(ok({"--json", "memory", "read", "0x0", "8"}).out);
  EXPECT_EQ(memory["session"], "acc");
  EXPECT_EQ(memory["result"]["data"].size(), 8u);

  // A job far from its next frame is still pending when stop cancels it.
  const fs::path out = fs::path(dir_) / "later";
  const Outcome scheduled = ok({"capture", "-n", "3", "--interval", "1h", "-o", out.string() + "/tl-{seq}.png"});
  EXPECT_NE(scheduled.out.find("Scheduled job 1: 3 frames every 1h"), std::string::npos) << scheduled.out;
  const Outcome stopped = ok({"--json", "stop"});
  EXPECT_NE(stopped.out.find("cancels capture jobs; those effects cannot be undone."), std::string::npos) << stopped.out;
  // A cancelled job stays in the list with its new status, so the count is still one after the
  // stop.
  const json::Value jobs = json::parse(ok({"--json", "jobs"}).out)["result"]["jobs"];
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["status"], "cancelled");

  EXPECT_EQ(stop(serve), 0);
}

// The commands a scheduled capture prints lead to its job, run as printed,
// on whichever of the session's cameras it runs; plain jobs lists the
// default camera's alone.
TEST_F(Serve, TheWatchCommandOfAScheduledCaptureListsItsJob) {
  process::Child serve;
  ASSERT_EQ(start_serve(serve, {"serve", "--name", "jb"})["session"], "jb");
  // Runs a printed line unchanged in a real shell, so its quoting is tested too. A shell function
  // called rudivedava stands for the command and passes its words on one by one to the built
  // program, whose path arrives in RDV.
  const auto as_printed = [&](const std::string& line) {
    process::Command c = command({}, {"RDV=" RDV_EXECUTABLE});
    c.program = "/bin/sh";
    c.args = {"-c", "rudivedava() { \"$RDV\" \"$@\"; }\n" + line};
    return run_command(c, "");
  };
  // All three are connected, but only sim:2 and sim:1 get a job below, so sim:0 can show at the
  // end what a camera without jobs prints.
  for (const char* camera : {"sim:2", "sim:1", "sim:0"}) ASSERT_EQ(run({"connect", camera}).status, 0) << camera;
  const std::string out = (fs::path(dir_) / "jobs").string();
  for (const char* camera : {"sim:2", "sim:1"}) {
    SCOPED_TRACE(camera);
    // `camera[4]` is the digit of the camera's name: `sim:2` saves as `2-{seq}.png`, which lets
    // the listing tell the two jobs apart.
    const Outcome scheduled = run({"--session", "jb", "--camera", camera, "capture", "-n", "3", "--interval", "1h", "-o",
                                   out + "/" + camera[4] + "-{seq}.png"});
    ASSERT_EQ(scheduled.status, 0) << scheduled.err;
    // Both commands are printed on one line, so the second label, with the spaces before it, marks
    // where the watch command ends.
    const std::size_t watch = scheduled.out.find("Watch: "), cancel = scheduled.out.find("   Cancel: ");
    ASSERT_NE(watch, std::string::npos) << scheduled.out;
    ASSERT_NE(cancel, std::string::npos) << scheduled.out;
    // The newest job is the last in the list, and `dump` gives its number as text to search for.
    const std::string id = json::parse(run({"--json", "--camera", camera, "jobs"}).out)["result"]["jobs"].back()["id"].dump();
    // "Watch: " is seven characters long. With the labels at 50 and 90, the command starts at 57
    // and is 90 - 50 - 7 = 33 characters long.
    const Outcome watched = as_printed(scheduled.out.substr(watch + 7, cancel - watch - 7));
    ASSERT_EQ(watched.status, 0) << watched.err;
    EXPECT_TRUE(watched.out.starts_with("ID    STATUS")) << watched.out;
    // The line break before and the space after make this match a whole id in the first column; a
    // bare 1 would also be found in 12 or in a path.
    EXPECT_NE(watched.out.find("\n" + id + " "), std::string::npos) << watched.out;
    EXPECT_NE(watched.out.find(out + "/" + camera[4] + "-{seq}.png"), std::string::npos) << watched.out;
  }
  // Without `--camera` the listing must leave out the two jobs that are still scheduled on the
  // other cameras.
  EXPECT_TRUE(run({"jobs"}).out.starts_with("No capture jobs in session jb.")) << "sim:0, the default, has none";
  EXPECT_EQ(stop(serve), 0);
}

// A recording holds every frame of the time it ran, from the moment it was
// asked for, also when FFmpeg takes long to start (a loaded machine) and
// when the recording ends before FFmpeg has started.
TEST_F(Serve, ARecordingHoldsTheFramesOfItsWholeTime) {
  const fs::path slow = fs::path(dir_) / "slow-ffmpeg";
  // Waits half a second, but only when the arguments contain `pipe:1`, and then becomes the real
  // ffmpeg through exec, so pipes and signals reach it directly. The unnamed stream closes at the
  // end of the statement, before anything runs the script.
  std::ofstream(slow) << "#!/bin/sh\ncase \"$*\" in *pipe:1*) sleep 0.5;; esac\nexec ffmpeg \"$@\"\n";
  fs::permissions(slow, fs::perms::owner_all);
  process::Child serve;
  ASSERT_EQ(start_serve(serve, {"serve", "--name", "rec"}, {"RUDIVEDAVA_FFMPEG=" + slow.string()})["session"], "rec");
  ASSERT_EQ(run({"connect", "sim:0"}).status, 0);
  ASSERT_EQ(run({"start"}).status, 0);  // live, as the window shows it
  constexpr double kFps = 30;            // the simulator's rate
  // 2000 ms outlasts the half second delay, while 400 ms is over before FFmpeg has begun.
  for (int ms : {2000, 400}) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    const fs::path video = fs::path(dir_) / ("timed-" + std::to_string(ms) + ".mp4");
    const Outcome r = run({"--json", "record", "-o", video.string(), "--duration", std::to_string(ms) + "ms"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // ffprobe decodes the video stream and counts its frames, so the number does not rest on what
    // the file's header claims.
    const auto frames = rdv_fixtures::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                           "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video.string()});
    ASSERT_EQ(frames.status, 0) << frames.err;
    // 2000 ms at 30 a second is 60 frames and 400 ms is 12, give or take one at the edges. If
    // frames were kept only from FFmpeg's start, the first would lose about 15.
    EXPECT_NEAR(std::stod(frames.out), ms * kFps / 1000, 1) << r.out;
  }
  EXPECT_EQ(stop(serve), 0);
}

TEST_F(Serve, TheBrowserServerAnswersWithTheCredentialOnly) {
  process::Child child;
  // Port 0 lets the system choose a free port, so tests do not collide; the real one is known only
  // from the printed address.
  const json::Value ready = start_serve(child, {"--camera", "sim:0", "serve", "--listen", "127.0.0.1:0"});
  const std::string url = ready["remote_url"].get<std::string>();
  // The credential is in the part after `#`, which a browser keeps to itself and does not send
  // with its request. The marker is nine characters long, hence the 9 below.
  const std::size_t fragment = url.find("/#access=");
  ASSERT_NE(fragment, std::string::npos) << url;
  const std::string base = url.substr(0, fragment);
  const std::string token = url.substr(fragment + 9);
  EXPECT_EQ(token.size(), 64u);

  auto curl = [&](std::vector<std::string> extra) {
    // curl is told to add the status code on a line of its own after the body. Without an option
    // to fail on HTTP errors it also ends normally on a 403, so refusals can be read the same way.
    std::vector<std::string> args{"curl", "-sS", "-m", "20", "-w", "\n%{http_code}"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(base + "/api/session");
    const auto out = rdv_fixtures::run(args);
    // Split at the last line break, because the body may contain others.
    const std::size_t nl = out.out.rfind('\n');
    return std::make_pair(std::stoi(out.out.substr(nl + 1)), json::parse(out.out.substr(0, nl)));
  };
  auto [status, body] = curl({"-H", "Authorization: Bearer " + token});
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body["result"]["connected"]["id"], "sim:0");
  // The same request without the header, so the credential alone makes the difference.
  EXPECT_EQ(curl({}).first, 403);
  EXPECT_EQ(curl({"-H", "Authorization: Bearer " + std::string(64, '0')}).first, 403);

  // Serve must have ended first: its standard error is read to the end, and that comes when the
  // process closes it.
  EXPECT_EQ(stop(child), 0);
  const std::string err = read_all(child.err);
  EXPECT_NE(err.find("carries this session's access credential"), std::string::npos) << err;
  EXPECT_EQ(err.find(token), std::string::npos) << "the credential reached standard error";
  EXPECT_EQ(err.find("reachable from other computers"), std::string::npos) << err;
}

TEST_F(Serve, TheBrowserServerReportsTheSessionsCaptureAnalytics) {
  process::Child child;
  const json::Value ready =
      start_serve(child, {"--camera", "sim:0", "serve", "--stream", "--listen", "127.0.0.1:0"});
  const std::string url = ready["remote_url"].get<std::string>();
  const std::size_t fragment = url.find("/#access=");
  ASSERT_NE(fragment, std::string::npos) << url;
  const std::string base = url.substr(0, fragment);
  const std::string token = url.substr(fragment + 9);
  auto get = [&](const std::string& path) {
    const auto out = rdv_fixtures::run({"curl", "-sS", "-m", "20", "-w", "\n%{http_code}", "-H",
                                        "Authorization: Bearer " + token, base + path});
    const std::size_t nl = out.out.rfind('\n');
    // With no line break there is no status to read; 0 matches no HTTP status, and curl's own
    // error takes the body's place in the message.
    if (nl == std::string::npos) return std::make_pair(0, out.err);
    return std::make_pair(std::stoi(out.out.substr(nl + 1)), out.out.substr(0, nl));
  };

  // The streaming camera shows a rate once the store has sampled it.
  std::string metrics;
  // Rates need time to build up, so the page is fetched until one is above zero. The last answer
  // is kept outside the lambda, for the failure message and for the format check that follows.
  const bool rated = rdv_fixtures::wait_for(
      [&] {
        auto [status, body] = get("/metrics");
        metrics = body;
        // Starting at a line break finds a sample line and passes over the comment lines, which
        // begin with #.
        const std::size_t at = body.find("\nrudivedava_camera_fps{");
        if (status != 200 || at == std::string::npos) return false;
        const std::size_t value = body.find("} ", at);
        // The number runs from after "} " to the end of the line: `rudivedava_camera_fps{...}
        // 29.9` gives 29.9.
        return std::stod(body.substr(value + 2, body.find('\n', value) - value - 2)) > 0;
      },
      30s);
  ASSERT_TRUE(rated) << metrics;
  const fs::path scratch = fs::path(dir_) / "answers";
  fs::create_directories(scratch);
  // The unnamed stream is closed when the statement ends, so promtool reads a complete file.
  std::ofstream(scratch / "metrics.txt", std::ios::binary) << metrics;
  const auto checked = rdv_fixtures::run_shell("promtool check metrics < '" + (scratch / "metrics.txt").string() + "'");
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;

  auto [status, body] = get("/health");
  EXPECT_EQ(status, 200) << body;
  EXPECT_EQ(json::parse(body)["analytics"]["ready"], true);
  // `tie` stores into the status and body declared above, so each check from here on is about the
  // latest answer.
  std::tie(status, body) = get("/api/analytics");
  ASSERT_EQ(status, 200) << body;
  const json::Value summary = json::parse(body)["result"];
  // Above zero without any capture having been asked for, because `--stream` keeps the camera
  // running.
  EXPECT_GT(summary["totals"]["frames"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(summary["cameras"][0]["id"], "sim:0");

  for (const std::string path : {"/api/analytics.svg", "/api/analytics.svg?width=600"}) {
    std::tie(status, body) = get(path);
    ASSERT_EQ(status, 200) << path << body;
    std::ofstream(scratch / "analytics.svg", std::ios::binary) << body;
    // Turning the drawing into a PNG proves more than its text would: a renderer has to accept it,
    // both at the default size and at the requested width.
    const auto drawn = rdv_fixtures::run({"rsvg-convert", "-o", (scratch / "analytics.png").string(),
                                          (scratch / "analytics.svg").string()});
    EXPECT_EQ(drawn.status, 0) << path << drawn.err;
    EXPECT_TRUE(is_png(file_bytes(scratch / "analytics.png"))) << path;
  }
  EXPECT_EQ(stop(child), 0);
}

// The README's curl lines, run as a reader would run them against the
// address serve printed: monitoring reads /metrics without the credential,
// the analytics need it as a bearer token.
TEST_F(Serve, TheReadmesCurlLinesReachTheBrowserServer) {
  std::ifstream readme(fs::path(RDV_SOURCE_DIR) / "README.md");
  std::vector<std::string> lines;
  for (std::string line; std::getline(readme, line);) {
    // Four spaces mark a code block in Markdown; they are cut off to leave the command alone.
    if (line.starts_with("    curl ")) lines.push_back(line.substr(4));
  }
  // An exact count, so a curl line added to the README has to be given a check here as well.
  ASSERT_EQ(lines.size(), 2u) << "the README shows one curl line for /metrics and one for /api/analytics";

  process::Child child;
  const json::Value ready = start_serve(child, {"--camera", "sim:0", "serve", "--listen", "127.0.0.1:0"});
  const std::string url = ready["remote_url"].get<std::string>();
  const std::size_t fragment = url.find("/#access=");
  ASSERT_NE(fragment, std::string::npos) << url;
  auto as_printed = [&](std::string line) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"http://127.0.0.1:8080", url.substr(0, fragment)},
                            {"TOKEN", url.substr(fragment + 9)}}) {
      // The search starts again from the beginning after each replacement, so the new text must
      // not contain the old one or the loop would not end.
      for (std::size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
    }
    return line;
  };
  // Includes the space at its end, so cutting it out leaves the rest of the command well formed.
  const std::string bearer = "-H 'Authorization: Bearer TOKEN' ";
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const auto answer = rdv_fixtures::run_shell(as_printed(line));
    ASSERT_EQ(answer.status, 0) << answer.err;
    if (line.ends_with("/metrics")) {
      // The metrics line must work as it stands, without a credential.
      EXPECT_EQ(line.find("Bearer"), std::string::npos);
      EXPECT_NE(answer.out.find("\nrudivedava_session_frames_total"), std::string::npos) << answer.out;
    } else {
      ASSERT_TRUE(line.ends_with("/api/analytics"));
      EXPECT_EQ(json::parse(answer.out)["ok"], true) << answer.out;
      // The same line without the credential is refused.
      const std::size_t at = line.find(bearer);
      ASSERT_NE(at, std::string::npos);
      const auto refused = rdv_fixtures::run_shell(as_printed(line.substr(0, at) + line.substr(at + bearer.size())));
      // curl ends with 0 on a 403 unless it is told to fail, so this also requires the README's
      // line to carry such an option.
      EXPECT_NE(refused.status, 0) << refused.out;
      EXPECT_NE(refused.err.find("403"), std::string::npos) << refused.err;
    }
  }
  EXPECT_EQ(stop(child), 0);
}

TEST_F(Serve, AnAddressOtherComputersReachIsWarnedAbout) {
  process::Child child;
  const json::Value ready = start_serve(child, {"serve", "--listen", "0.0.0.0:0"});
  EXPECT_TRUE(ready["remote_url"].get<std::string>().starts_with("http://0.0.0.0:"));
  EXPECT_EQ(stop(child), 0);
  const std::string err = read_all(child.err);
  EXPECT_NE(err.find("is reachable from other computers; anyone with the printed address controls the cameras"),
            std::string::npos)
      << err;
}

TEST_F(Executable, CapturesOfASimulatorCameraFromTheShell) {
  const fs::path dir(dir_);
  const Outcome one = run({"--json", "--direct", "-c", "sim:0", "capture", "-o", (dir / "shot.png").string()});
  ASSERT_EQ(one.status, 0) << one.err << one.out;
  EXPECT_TRUE(is_png(file_bytes(dir / "shot.png")));
  // Never over an existing file.
  const Outcome twice = run({"--json", "--direct", "-c", "sim:0", "capture", "-o", (dir / "shot.png").string()});
  EXPECT_NE(twice.status, 0) << twice.out;

  // A dash sends the picture to standard output. `--json` is left out here, and standard output
  // must start with the picture's own bytes, so messages have to stay on standard error.
  const Outcome piped = run({"--direct", "-c", "sim:0", "capture", "-o", "-"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(is_png(piped.out));
  EXPECT_EQ(piped.err.find("rudivedava: using session"), std::string::npos);

  const Outcome three =
      run({"--json", "--direct", "-c", "sim:0", "capture", "--count", "3", "-o", (dir / "img_{seq}.png").string()});
  ASSERT_EQ(three.status, 0) << three.err << three.out;
  int pngs = 0;
  // Only the `img_` files count, because shot.png from the first capture lies in the same folder.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("img_") && is_png(file_bytes(e.path()))) ++pngs;
  EXPECT_EQ(pngs, 3);

  // A sequence without a template and a format the extension contradicts
  // are refused before any camera opens.
  const Outcome sequence = run({"--json", "--direct", "-c", "sim:0", "capture", "-n", "2", "-o", (dir / "one.png").string()});
  // Status 2 marks a refused command line, as for a bad screenshot setting, and differs from a
  // capture that was tried and failed.
  EXPECT_EQ(sequence.status, 2) << sequence.out;
  EXPECT_NE(sequence.out.find("saves several files"), std::string::npos) << sequence.out;
  const Outcome mismatch =
      run({"--json", "--direct", "-c", "sim:0", "capture", "--format", "jpeg", "-o", (dir / "frame.png").string()});
  EXPECT_EQ(mismatch.status, 2) << mismatch.out;
  EXPECT_NE(mismatch.out.find("names a PNG file but the format is jpeg"), std::string::npos) << mismatch.out;
}

TEST_F(Executable, AScheduledCaptureInATemporarySessionIsFollowedToItsEnd) {
  const fs::path out = fs::path(dir_) / "timelapse";
  // The path ends in a slash and names a folder, so three frames need no `{seq}` template and the
  // program picks the file names.
  const Outcome r = run({"--direct", "-c", "sim:0", "capture", "-n", "3", "--interval", "300ms", "-o", out.string() + "/"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.err.find("scheduled: 3 frames every 300ms. Keep this process running; Ctrl-C cancels."), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("3/3 saved"), std::string::npos) << r.err;
  // Counted before the next capture, which saves into the same folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);

  const Outcome j = run({"--json", "--direct", "-c", "sim:0", "capture", "-n", "2", "--interval", "200ms", "-o",
                         out.string() + "/more-{seq}.png"});
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(json::parse(j.out)["result"]["job"]["status"], "complete");
  // With `--json` the job's end is told in the envelope alone; the progress lines of the first run
  // must not appear.
  EXPECT_EQ(j.err.find("saved"), std::string::npos) << j.err;
}

TEST_F(Executable, CtrlCEndsAScheduledCaptureInATemporarySessionKeepingItsFrames) {
  const fs::path out = fs::path(dir_) / "interrupted";
  process::Child child =
      start({"--direct", "-c", "sim:0", "capture", "-n", "100", "--interval", "300ms", "-o", out.string() + "/iv-{seq}.png"});
  // A limit on the steady clock, so a camera that never delivers fails the test instead of hanging
  // it.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(out / "iv-0002.png") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(out / "iv-0002.png"));
  ::kill(child.pid(), SIGINT);
  EXPECT_EQ(exit_status(child.wait()), 0);
  // 100 frames at 300 ms would take about 30 seconds, so an interrupt soon after frame 2 leaves
  // far fewer. The count is a range because more frames may be saved before the signal arrives.
  const auto saved = std::distance(fs::directory_iterator(out), fs::directory_iterator());
  EXPECT_GE(saved, 2);
  EXPECT_LT(saved, 100);
  EXPECT_TRUE(is_png(file_bytes(out / "iv-0001.png")));
}

TEST_F(Executable, ATimedRecordingRunsItsDurationAndSaysSo) {
  const fs::path video = fs::path(dir_) / "clip.mp4";
  const auto began = std::chrono::steady_clock::now();
  const Outcome r = run({"--json", "--direct", "-c", "sim:0", "record", "-o", video.string(), "--duration", "2s"});
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const json::Value result = json::parse(r.out)["result"];
  EXPECT_EQ(result["stopped"]["by"], "duration") << r.out;
  // The lower limit is exact, as the recording may not end early. The upper one is wide, to allow
  // for starting and finishing on a slow machine.
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 20s);
  // The recording ran from its start to its planned end, two seconds on.
  const json::Value stats = result["stopped"]["stats"];
  // The planned end is derived from the start, so the two differ by exactly the requested 2000 ms;
  // only the actual end below may be later.
  EXPECT_EQ(result["until_ms"].get<std::uint64_t>(), result["since_ms"].get<std::uint64_t>() + 2000) << r.out;
  EXPECT_GE(stats["recording"]["ended_ms"].get<std::uint64_t>(), result["until_ms"].get<std::uint64_t>()) << r.out;
  ASSERT_TRUE(fs::exists(video));
  EXPECT_GT(fs::file_size(video), 0u);
  // The file plays and holds every frame given to the encoder: two seconds
  // of them, within one frame interval of the simulator's 30 a second.
  const std::uint64_t written = stats["written"].get<std::uint64_t>();
  const auto frames = rdv_fixtures::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video.string()});
  ASSERT_EQ(frames.status, 0) << frames.err;
  // The number the program reports must equal what a decoder finds, so no frame was lost between
  // encoder and file.
  EXPECT_EQ(std::stoull(frames.out), written) << frames.out << r.out;
  const auto probe = rdv_fixtures::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                        "default=nw=1:nk=1", video.string()});
  ASSERT_EQ(probe.status, 0) << probe.err;
  // One frame at 30 a second is 0.033 s, with 0.001 added for rounding, so about 1.966 to 2.034
  // seconds pass.
  EXPECT_NEAR(std::stod(probe.out), 2.0, 1.0 / 30 + 0.001) << probe.out << r.out;
}

TEST_F(Executable, CtrlCAtTheTerminalEndsARecordingCleanly) {
  // A terminal sends Ctrl-C to its whole foreground process group: the
  // command, and whatever children share its group.
  const fs::path video = fs::path(dir_) / "open.mp4";
  // Built by hand because the child needs a process group of its own, and so its environment is
  // spelled out too, including a PATH.
  process::Command c;
  c.program = RDV_EXECUTABLE;
  c.args = {"--direct", "-c", "sim:0", "record", "-o", video.string()};
  c.env = {"PATH=/usr/bin:/bin", "RUDIVEDAVA_SESSION_DIR=" + dir_, "HOME=" + dir_};
  add_sanitizer_options(c.env);
  c.out = process::Stdio::pipe;
  c.err = process::Stdio::pipe;
  // The group takes the child's process id as its number, so a signal to the negative id reaches
  // the command and its children but not the test itself.
  c.own_process_group = true;
  process::Child child = process::spawn(c);
  std::string line;
  // Read one byte at a time, so that nothing after the line break is taken from the pipe; the rest
  // is left for `read_both` further down.
  char ch = 0;
  while (::read(child.err.get(), &ch, 1) == 1 && ch != '\n') line.push_back(ch);
  EXPECT_EQ(line, "Recording to " + video.string() + ". Press Ctrl-C to stop.");
  // The file is fragmented as it grows (under its temporary name until the
  // recording ends): once it holds a second of video, the stop cannot
  // leave less.
  const fs::path growing = video.parent_path() / ("." + video.filename().string() + ".writing");
  auto duration = [&](const fs::path& file) {
    const auto probe = rdv_fixtures::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                          "default=nw=1:nk=1", file.string()});
    // A file that is not there yet, or has no known length, counts as 0 seconds, so the wait goes
    // on instead of `stod` throwing.
    return probe.status == 0 && !probe.out.empty() && probe.out != "N/A\n" ? std::stod(probe.out) : 0.0;
  };
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return duration(growing) > 1.0; }, 60s));
  ::kill(-child.pid(), SIGINT);
  ::kill(-child.pid(), SIGINT);
  // The pipes are emptied before the wait, so the command cannot get stuck on a full one while it
  // finishes the file.
  Outcome r;
  read_both(child.out, child.err, r);
  EXPECT_EQ(exit_status(child.wait()), 0);
  // What was recorded, and no failure; a loaded machine may add a warning
  // about frames the encoder dropped.
  EXPECT_TRUE(r.out.starts_with("Recorded ")) << r.out;
  EXPECT_TRUE(r.out.ends_with(" → " + video.string() + "\n")) << r.out;
  // Each line of standard error must be such a warning. With no output the loop does not run, and
  // that passes too.
  std::istringstream warnings(r.err);
  for (std::string warning; std::getline(warnings, warning);)
    EXPECT_NE(warning.find("frame(s) were dropped"), std::string::npos) << r.err;
  EXPECT_GT(duration(video), 1.0);
  // The temporary name must be gone and, as the line above shows, the finished video be readable
  // under the one asked for.
  EXPECT_FALSE(fs::exists(growing)) << "named once whole";
  // Every frame decodes: the file ends where FFmpeg finished it.
  EXPECT_EQ(rdv_fixtures::run_shell("ffmpeg -nostdin -v error -i '" + video.string() + "' -f null - 2>&1").out, "");
}

}  // namespace
}  // namespace rudivedava
