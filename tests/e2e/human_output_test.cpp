// What people read: the text each command prints without --json, against
// sessions this test process serves (scripted replies) and the host-side
// commands run for real. With --json the same results stay the envelope.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/fake_session.hpp"
#include "executable.hpp"
#include "fixtures/scoped_env.hpp"
#include "json/json.hpp"
#include "genicam/feature_info.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava {
namespace {

using cli::FakeSession;
using cli::Received;

// Fixture for running the real program against sessions served from the test process. It points
// RUDIVEDAVA_SESSION_DIR at the inherited dir_, so the programs a test starts look for sessions in
// that test's directory and not in one a developer may be using.
class HumanOutput : public Executable {
 protected:
  void SetUp() override {
    // dir_ comes from the base class, so the base set-up goes before the two lines that use the
    // path.
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
    // The override must be in place before a test starts a session or runs a command, because both
    // refer to a session by its bare name, such as "bench".
    env_.emplace("RUDIVEDAVA_SESSION_DIR", dir_);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the override ends first, while the base class still
    // holds the directory it names.
    env_.reset();
    Executable::TearDown();
  }

  // Optional so that the override can begin in SetUp and end in TearDown instead of living as long
  // as the fixture object.
  std::optional<rdv_fixtures::ScopedEnv> env_;
};

// A session with one connected GigE camera; other operations answer with
// the reply the test gives for them.
json::Value one_camera_status() {
  // Filled in through the program's own record types and turned into JSON at the end, so the reply
  // follows the snapshot's form without that form being written out here. Tests also call this
  // function again to build the result they expect under --json.
  types::CameraInfo info;
  info.id = "gige:192.168.1.20";
  info.model = "Mako G-319";
  info.vendor = "Allied Vision";
  info.serial = "DEV1";
  info.transport = types::Transport::of("gig_e");
  info.address = "192.168.1.20";
  session::CameraSnapshot camera;
  camera.info = info;
  camera.streaming = true;
  // Chosen so that rounding shows: the status table prints one decimal, so 29.97 must come out as
  // 30.0.
  camera.fps = 29.97;
  camera.frames = 120;
  session::SessionSnapshot s;
  // The id is used for the active camera, the one entry in the list and the connected camera
  // alike; keep the three in agreement when changing it.
  s.active_camera = info.id;
  s.cameras.push_back(camera);
  s.connected = info;
  return s.to_value();
}

// A feature as the session sends it: every member of its record, those the
// test leaves out at their empty values.
json::Value feature(json::Value given) {
  // Defaults are added only where the key is absent, so whatever a test gives wins, including an
  // explicit null.
  for (const char* text : {"display_name", "description"})
    if (!given.contains(text)) given[text] = "";
  if (!given.contains("writable")) given["writable"] = false;
  if (!given.contains("choices")) given["choices"] = json::Value::array();
  // The trip through the record type gives the reply the form the record itself writes. It also
  // means the input has to be readable as a feature, so a test that wants a broken one must damage
  // the returned value afterwards.
  return genicam::FeatureInfo::from_value(given).to_value();
}

// The rpc command takes a raw request on standard input; its text must match what the operation's
// own command prints, which for status and jobs includes the closing hints.
TEST_F(HumanOutput, RpcPrintsEachReplyAsItsOperationsCommandWould) {
  // Replies are chosen by operation name alone; the request's other members are ignored, and an
  // operation not listed gets an empty object.
  FakeSession bench("bench", [](const Received& r) -> json::Value {
    if (r.op == "status") return one_camera_status();
    if (r.op == "get") return json::Value{{"name", "Gain"}, {"value", 3.5}};
    if (r.op == "set_many") {
      // The request sends the strings "2" and "640" while this reply holds the numbers 2.0 and
      // 640. The expected text "2.0" therefore shows that the printed value is the one the session
      // answered with, not the one typed.
      return json::Value{{"values", json::Value::array({json::Value{{"name", "Gain"}, {"value", 2.0}}, json::Value{{"name", "Width"}, {"value", 640}}})}};
    }
    if (r.op == "jobs") return json::Value{{"jobs", json::Value::array()}};
    return json::Value::object();
  });
  struct Case {
    const char* input;
    const char* out;
  };
  // Numbers keep their kind in the text: the float 2.0 prints with its decimal and the integer 640
  // without one.
  const Case cases[] = {
      {R"({"op":"status"})",
       "Session bench\n"
       "CAMERA                       STATE           FPS     FRAMES OUTPUT\n"
       "gige:192.168.1.20            streaming      30.0        120  (session default)\n"
       "Use status --json for full state, jobs for captures, and history for undo/redo.\n"},
      {R"({"op":"get","feature":"Gain"})", "Gain                               3.5\n"},
      {R"({"op":"set_many","values":[{"feature":"Gain","value":"2"},{"feature":"Width","value":"640"}]})",
       "Gain                               2.0\nWidth                              640\n"},
      {R"({"op":"jobs"})",
       "No capture jobs in session bench. Schedule one with: rudivedava --session bench --camera ID capture -n 10 --interval 1s -o "
       "'frame-{seq}.png'\n"},
  };
  for (const Case& c : cases) {
    Outcome shown = run_with_input(c.input, {"--session", "bench", "rpc"});
    EXPECT_EQ(shown.status, 0) << c.input << shown.err;
    EXPECT_EQ(shown.out, c.out) << c.input;
  }

  // Scripts read the reply itself, exactly as the session gave it.
  Outcome json = run_with_input(R"({"op":"status"})", {"--json", "--session", "bench", "rpc"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Compared as a whole string, so the envelope's members, their order and the single newline at
  // the end are all fixed by this line.
  EXPECT_EQ(json.out, json::dump(json::Value{{"ok", true}, {"result", one_camera_status()}, {"session", "bench"}, {"version", 1}}) + "\n");
}

// Commands print their text from each reply as it reads, and --json passes
// the replies on as the session sent them, members this program does not
// read included.
TEST_F(HumanOutput, RepliesPrintAsTheyReadAndPassOnAsSent) {
  // The unit is absent from the text expected of get but must still be there under --json.
  const json::Value gain = json::parse(R"({"name":"Gain","value":3.5,"unit":"dB"})");
  // Neither history_unavailable nor later appears in the line expected of set; both have to
  // survive in the JSON result.
  const json::Value width = json::parse(R"({"name":"Width","value":640,"history_unavailable":"no journal","later":1})");
  // The path differs from the one the test passes with -o, so the "Saved" line can only match if
  // it is taken from the reply.
  const json::Value saved = json::parse(
      R"({"files":["/nowhere/shot.png"],"frames":[],"count":1,"context":{},"destination":null,"removed":[],"later":1})");
  const json::Value forwarding = json::parse(
      R"({"forwarding":"/nowhere/run.mkv","forwarding_id":"f1","since_ms":5,"path":"/nowhere/run.mkv","later":1})");
  // The handler refers to the four replies above by reference. They are declared before the
  // session, so they are destroyed after it.
  FakeSession bench("bench", [&](const Received& r) -> json::Value {
    if (r.op == "status") return one_camera_status();
    if (r.op == "get") return gain;
    if (r.op == "capture") return saved;
    if (r.op == "forward") return forwarding;
    // Whatever is not named above gets the Width record, which here serves the set command.
    return width;
  });
  // Naming Gain twice must print two lines and give two entries: repeated names are not merged.
  // The session answers each get with a single record, so the features array around the results is
  // put together by the program, whereas capture and record pass their reply on unwrapped.
  const struct {
    std::vector<std::string> args;
    std::string text;
    json::Value result;
  } cases[] = {
      {{"get", "Gain", "Gain"},
       "Gain                               3.5\nGain                               3.5\n",
       json::Value{{"features", json::Value::array({gain, gain})}}},
      {{"set", "Width=640"}, "Width                              640\n", json::Value{{"features", json::Value::array({width})}}},
      {{"capture", "-o", dir_ + "/shot.png"}, "Saved /nowhere/shot.png\n", saved},
      {{"record", "-o", dir_ + "/run.mkv"},
       "Recording to /nowhere/run.mkv in session bench. Stop it with: rudivedava --session bench stop-forward\n",
       forwarding},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--session", "bench"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome shown = run(args);
    ASSERT_EQ(shown.status, 0) << c.args[0] << shown.err;
    EXPECT_EQ(shown.out, c.text) << c.args[0];
    // The same command is run a second time against the same session, now with --json in front, so
    // both forms are checked from identical replies.
    args.insert(args.begin(), "--json");
    EXPECT_EQ(run(args).out,
              json::dump(json::Value{{"ok", true}, {"result", c.result}, {"session", "bench"}, {"version", 1}}) + "\n")
        << c.args[0];
  }
}

// The info command joins two replies: the camera's identity from status and the feature list from
// the session's other answer. The stored transport "gig_e" must be printed as "GigE", and the
// feature line has the same layout as that of get.
TEST_F(HumanOutput, CameraIdentityNamesTheTransportAsPeopleDo) {
  FakeSession bench("bench", [](const Received& r) -> json::Value {
    if (r.op == "status") return one_camera_status();
    return json::Value{{"features", json::Value::array({feature({{"name", "Gain"}, {"kind", "Float"}, {"value", 3.5}})})}};
  });
  Outcome info = run({"--session", "bench", "info"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out,
            "gige:192.168.1.20 · Allied Vision Mako G-319 · serial DEV1 · GigE · 192.168.1.20 · unknown\n"
            "Gain                               3.5\n");
}

// A reply that does not read as its operation's record is the session's
// fault: the command fails naming the field, and prints nothing as if the
// operation had succeeded.
TEST_F(HumanOutput, AReplyThatDoesNotReadFailsAndPrintsNothing) {
  json::Value gain = feature({{"name", "Gain"}, {"kind", "Float"}, {"value", 3.5}});
  // Removed only after feature() has built the record, because that function reads the record
  // itself and could not read one without a kind.
  gain.erase("kind");
  const json::Value kindless = json::Value::array({gain});
  FakeSession bench("bench", [&](const Received& r) -> json::Value {
    if (r.op == "status") return one_camera_status();
    // The id is a string where a number is expected, so the reply is well-formed JSON that still
    // does not fit the record. The error must quote the value and name the type it wanted.
    if (r.op == "cancel_job") return json::Value{{"cancelled", "7"}};
    return json::Value{{"features", kindless}};
  });
  struct Case {
    std::vector<std::string> args;
    const char* field;
  };
  // The features and info commands get the same broken list, which shows that the failure does not
  // depend on which of them reads it.
  const Case cases[] = {
      {{"features"}, "missing field `kind`"},
      {{"info"}, "missing field `kind`"},
      {{"cancel", "7"}, "invalid type: string \"7\", expected u64"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--session", "bench"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome shown = run(args);
    EXPECT_EQ(shown.status, 1) << c.args[0];
    // In text mode the complaint goes to standard error alone, so a script that reads standard
    // output gets nothing it could take for a result.
    EXPECT_EQ(shown.out, "") << c.args[0];
    EXPECT_NE(shown.err.find("cannot read: " + std::string(c.field)), std::string::npos) << shown.err;
    args.insert(args.begin(), "--json");
    // With --json the failure is reported on standard output instead, as an envelope with ok false
    // and an error code, so it is parsed rather than expected to be empty.
    const json::Value envelope = json::parse(run(args).out);
    EXPECT_EQ(envelope["ok"], false) << c.args[0];
    EXPECT_EQ(envelope["error"]["code"], "operation_failed") << c.args[0];
  }
}

// Camera commands whose results used to reach people as raw JSON, each
// against a session that answers with the given reply.
TEST_F(HumanOutput, FeaturesShowAccessValuesBoundsAndUnits) {
  // One record for each way a row can differ: a float with a unit, an integer with a step, an
  // enumeration with choices, a command without a value, and a feature whose value could not be
  // read.
  const json::Value features = json::Value::array({
      feature({{"name", "ExposureTime"}, {"kind", "Float"}, {"value", 5000.0}, {"unit", "us"}, {"min", 10.0}, {"max", 1000000.0},
                  {"inc", nullptr}, {"writable", true}, {"choices", json::Value::array()}}),
      feature({{"name", "Width"}, {"kind", "Integer"}, {"value", 640}, {"unit", nullptr}, {"min", 64.0}, {"max", 1920.0}, {"inc", 16.0},
                  {"writable", true}, {"choices", json::Value::array()}}),
      feature({{"name", "PixelFormat"}, {"kind", "Enumeration"}, {"value", "Mono8"}, {"writable", false},
                  {"choices", json::Value::array({"Mono8", "RGB8"})}}),
      feature({{"name", "TriggerSoftware"}, {"kind", "Command"}, {"value", nullptr}, {"writable", true}, {"choices", json::Value::array()}}),
      feature({{"name", "DeviceTemperature"}, {"kind", "Float"}, {"error", "read timed out"}, {"writable", false}, {"choices", json::Value::array()}}),
  });
  FakeSession bench("bench", [&](const Received& r) -> json::Value {
    return r.op == "status" ? one_camera_status() : json::Value{{"features", features}};
  });
  // Bounds arrive as floats but follow the feature's kind, so Width's 64.0 prints as 64 while
  // ExposureTime keeps 10.0. An enumeration lists its choices there instead. A command shows
  // "command" although it is writable, a null value shows "-", and a read error takes the value's
  // place in parentheses. Rows without bounds end with no trailing blanks.
  EXPECT_EQ(run({"--session", "bench", "features"}).out,
            "FEATURE            VALUE             ACCESS      BOUNDS\n"
            "ExposureTime       5000.0 us         read/write  10.0 to 1000000.0 us\n"
            "Width              640               read/write  64 to 1920, step 16\n"
            "PixelFormat        Mono8             read-only   Mono8, RGB8\n"
            "TriggerSoftware    -                 command\n"
            "DeviceTemperature  (read timed out)  read-only\n");
  // The filter ignores case. Columns are sized from the rows that remain: the first is now as wide
  // as the heading FEATURE, 7 characters plus 2 blanks, where the full table needed 17 for
  // DeviceTemperature.
  EXPECT_EQ(run({"--session", "bench", "features", "--filter", "WIDTH"}).out,
            "FEATURE  VALUE  ACCESS      BOUNDS\n"
            "Width    640    read/write  64 to 1920, step 16\n");
  // No match gives a sentence instead of a table with headings and no rows.
  EXPECT_EQ(run({"--session", "bench", "features", "--filter", "zoom"}).out, "No feature name contains zoom.\n");
}

// Each case pairs a command with the reply its session gives, then checks standard output,
// standard error and the --json envelope.
TEST_F(HumanOutput, CameraCommandsPrintTheirResultsAsLines) {
  // Only the camera is expected in the text, as the "Camera:" line; the label, time and token
  // matter just for the --json comparison.
  const json::Value change{
      {"camera", "gige:192.168.1.20"}, {"label", "Start stream"}, {"last_changed_at_us", 1}, {"token", "t-1"}};
  // The expected figures follow from these: 1012300 - 1000000 is 12300 ms, shown as 12.3 s, and
  // 2516582 bytes divided by 1048576 is shown as 2.4 MiB.
  const json::Value recording_stats{{"written", 369}, {"dropped", 0}, {"late", 0}, {"stalled", false}, {"error", nullptr},
                                    {"recording", json::Value{{"path", "/rec/clip.mp4"}, {"bytes", 2516582}, {"started_ms", 1000000},
                                                              {"ended_ms", 1012300}}}};
  // There is no recording member, so the text speaks of a stopped stream instead of a saved file.
  // The nonzero dropped count also brings the advice on standard error, with late given as the
  // part caused by a busy encoder.
  const json::Value stream_stats{{"written", 100}, {"dropped", 2}, {"late", 1}, {"stalled", false}, {"error", nullptr}};
  // The null brightness must produce no line at all, while a gain of 0.0 is a real value and must
  // be printed.
  const json::Value automatic{{"state", "converging"},
                              {"strategy", "software"},
                              {"managed", json::Value::array({"ExposureTime", "Gain"})},
                              {"exposure_us", 10000.0},
                              {"exposure_limits_us", json::Value::array({10.0, 33333.3})},
                              {"gain_db", 0.0},
                              {"gain_limits_db", json::Value::array({0.0, 18.0})},
                              {"target_fps", 30.0},
                              {"balance", 0.5},
                              {"brightness", nullptr},
                              {"notes", json::Value::array({"exposure is limited by the frame rate"})}};
  json::Value bytes = json::Value::array();
  // Multiples of 15 up to 17 * 15 = 255, so each value fits a byte and no two are equal. Eighteen
  // of them fill one row of sixteen and leave two, f0 and ff, for a short second row.
  for (int i = 0; i < 18; ++i) bytes.push_back(i * 15);
  struct Case {
    std::vector<std::string> args;
    json::Value reply;
    std::string out;
    std::string err;
  };
  // Labels are padded to the longest one in each printout, so values start further right for auto
  // than for start. In the memory read, 0xfff8 is 65528 and the second row starts 16 bytes on, at
  // 0x00010008, which checks the address across the 0x10000 boundary. The eight hex digits of the
  // write make the 4 bytes it reports.
  const Case cases[] = {
      {{"start"},
       {{"camera_change", change}, {"history", json::Value{{"undo", "Start stream"}}}, {"streaming", true}},
       "Camera:    gige:192.168.1.20\nStreaming: yes\nNext undo: Start stream\n"},
      {{"stop"}, {{"streaming", false}}, "Streaming: no\n"},
      {{"auto"},
       {{"auto", automatic}, {"camera_change", change}, {"history", json::Value{{"undo", "Enable auto mode"}}}},
       "Camera:      gige:192.168.1.20\n"
       "Auto mode:   converging (software)\n"
       "Manages:     ExposureTime, Gain\n"
       "Exposure:    10000.0 µs, limits 10.0 to 33333.3 µs\n"
       "Gain:        0.0 dB, limits 0.0 to 18.0 dB\n"
       "Target rate: 30.0 fps\n"
       "Balance:     0.50 (0 favours image quality, 1 frame rate)\n"
       "Note:        exposure is limited by the frame rate\n"
       "Next undo:   Enable auto mode\n"},
      {{"manual"},
       {{"auto", nullptr}, {"camera_change", change}},
       "Camera:    gige:192.168.1.20\nAuto mode: off (the camera keeps its current values)\n"},
      {{"manual", "--revert"}, {{"auto", nullptr}}, "Auto mode: off (it was not on; nothing changed)\n"},
      {{"stop-forward"},
       {{"forwarding", nullptr}, {"stats", recording_stats}},
       "Recorded 12.3 s · 369 frames written (0 dropped, 0 late) · 2.4 MiB → /rec/clip.mp4\n"},
      {{"stop-forward"},
       {{"forwarding", nullptr}, {"stats", stream_stats}},
       "Stopped the stream · 100 frames sent (2 dropped, 1 late).\n",
       "rudivedava: 2 frame(s) were dropped (1 because the encoder was still busy); lower --fps or the resolution, or try another "
       "--encoder\n"},
      {{"stop-forward"}, {{"forwarding", nullptr}, {"stats", nullptr}}, "Nothing was streaming or recording.\n"},
      {{"memory", "read", "0xfff8", "18"},
       {{"address", 65528}, {"data", bytes}},
       "0x0000fff8  00 0f 1e 2d 3c 4b 5a 69 78 87 96 a5 b4 c3 d2 e1\n0x00010008  f0 ff\n"},
      {{"memory", "write", "0x100", "00000280"},
       {{"address", 256}, {"written", 4}, {"history_unavailable", "Raw memory writes cannot be replayed safely."}},
       "Wrote 4 bytes at 0x00000100.\nNot undoable: Raw memory writes cannot be replayed safely.\n"},
  };
  for (const Case& c : cases) {
    // A new session for each case, under the same name; it ends with the loop's pass, before the
    // next one takes the name. Status is answered separately so that a command can look up its
    // camera without getting the case's reply.
    FakeSession bench("bench", [&](const Received& r) -> json::Value { return r.op == "status" ? one_camera_status() : c.reply; });
    std::vector<std::string> args{"--session", "bench"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome shown = run(args);
    EXPECT_EQ(shown.status, 0) << c.args[0] << shown.err;
    EXPECT_EQ(shown.out, c.out) << c.args[0];
    // Cases that leave err out have it empty, so this also demands that they print no warning.
    EXPECT_EQ(shown.err, c.err) << c.args[0];

    args.insert(args.begin(), "--json");
    EXPECT_EQ(run(args).out, json::dump(json::Value{{"ok", true}, {"result", c.reply}, {"session", "bench"}, {"version", 1}}) + "\n")
        << c.args[0];
  }
}

// These commands work on saved destinations and need no session. The steps build on each other:
// list while empty, add, list, test, remove.
TEST_F(HumanOutput, DestinationsAreShownAsSentencesAndATable) {
  const std::string folder = dir_ + "/saves/line 1";  // a blank in the folder, none in the name
  // Relies on starting with nothing saved, so it has to stay ahead of the first add-folder.
  Outcome empty = run({"destination", "list"});
  EXPECT_EQ(empty.out, "No destinations saved. Add one with: rudivedava destination add-folder NAME PATH\n");

  Outcome added = run({"destination", "add-folder", "line-1", folder});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "Saved destination line-1: " + folder +
                           "\nSave into it with: rudivedava capture --destination line-1 -o 'shot-{seq}.png'\n");
  // Saved second but expected first in the list below, so the table cannot simply follow the order
  // of adding.
  ASSERT_EQ(run({"destination", "add-folder", "archive", dir_ + "/a"}).status, 0);
  EXPECT_EQ(run({"destination", "list"}).out,
            "NAME     KIND    LOCATION\n"
            "archive  folder  " + dir_ + "/a\n"
            "line-1   folder  " + folder + "\n");

  Outcome tested = run({"destination", "test", "line-1"});
  EXPECT_EQ(tested.status, 0) << tested.err;
  // The free space depends on the disk the test runs on, so only the text before and after the
  // figure is checked.
  EXPECT_TRUE(tested.out.starts_with("Destination line-1 can be written: " + folder + " · ")) << tested.out;
  EXPECT_TRUE(tested.out.ends_with(" free\n")) << tested.out;

  EXPECT_EQ(run({"destination", "remove", "archive"}).out, "Removed destination archive. Its folder and the files in it are kept.\n");
}

// Reports about the host and the program itself, run without a session. Fixed content is compared
// in full; what varies by machine is checked by its beginning or by certain lines.
TEST_F(HumanOutput, HostReportsPrintTheirFieldsAsLinesAndTables) {
  // Column widths count characters, not bytes: "1920×1080" takes 9 columns plus 2 blanks, though ×
  // is two bytes in UTF-8. Padding by bytes would move the headings out of line with the rows.
  EXPECT_EQ(run({"simulate", "presets"}).out,
            "PRESET  PROTOCOL      SIZE       FPS  FORMAT    PURPOSE\n"
            "gige    GigE Vision   640×480    30   RGB8      Lossless industrial camera acquisition and GenICam control\n"
            "rtsp    RTSP          1920×1080  30   H.264 4M  NVR recording, reconnects and computer vision stream ingestion\n"
            "onvif   ONVIF + RTSP  1280×720   15   H.264 2M  Camera discovery, media profile resolution and NVR onboarding\n"
            "vision  GigE Vision   640×480    60   RGB8      Lossless RGB test data for computer vision pipelines\n");

  // The query need not be a literal part of the title: "DMC-" stands between "Lumix" and "GX85" in
  // the entry it has to find.
  Outcome guide = run({"compatibility", "Lumix GX85"});
  ASSERT_EQ(guide.status, 0) << guide.err;
  EXPECT_TRUE(guide.out.starts_with("Panasonic Lumix DMC-GX85 / GX80 (not verified with this model)\n"
                                    "  Route:      clean HDMI -> HDMI capture card -> host video driver -> Rudivedava\n"))
      << guide.out;
  // The search text runs from the last numbered step across the blank line into the next section,
  // so it also checks that the general routes follow the model's own guidance.
  EXPECT_NE(guide.out.find("\n  3. Run rudivedava native, then use the displayed device ID with --camera to capture or record.\n\n"
                           "GigE Vision\n"
                           "  Connection: Ethernet\n"
                           "  Camera:     gige:192.168.1.10\n"
                           "  Discover:   rudivedava discover\n"),
            std::string::npos)
      << guide.out;
  EXPECT_TRUE(guide.out.ends_with("\nDiscover transports and report capabilities; an unsupported vendor control is a clear error, not a "
                                  "fabricated success.\n"))
      << guide.out;
  // An unknown model still gets an answer: one sentence saying so, then the general routes.
  EXPECT_TRUE(run({"compatibility", "Sony A7"}).out.starts_with("No guidance of its own for Sony A7; the routes below apply.\n\nGigE Vision\n"));

  // What is mounted depends on the machine; either form is for people.
  Outcome volumes = run({"volumes"});
  EXPECT_EQ(volumes.status, 0) << volumes.err;
  EXPECT_TRUE(volumes.out.starts_with("No external volumes are mounted") || volumes.out.starts_with("NAME  KIND  FREE  SIZE  PATH\n"))
      << volumes.out;

  Outcome ffmpeg = run({"ffmpeg"});
  EXPECT_EQ(ffmpeg.status, 0) << ffmpeg.err;
  // Needs a working ffmpeg on the machine; its version is left open, and the output is cut to 200
  // characters in a failure message because the listing is long.
  EXPECT_TRUE(ffmpeg.out.starts_with("FFmpeg:           ffmpeg version ")) << ffmpeg.out.substr(0, 200);
  EXPECT_NE(ffmpeg.out.find("\nInput protocols:  "), std::string::npos) << ffmpeg.out.substr(0, 600);
  EXPECT_NE(ffmpeg.out.find("\nVideo encoders ("), std::string::npos);
  EXPECT_NE(ffmpeg.out.find("\n  rawvideo "), std::string::npos);
  EXPECT_EQ(ffmpeg.out.find("\\n"), std::string::npos);  // no escaped listing
}

// Runs a real virtual camera as a child process, takes its addresses from what it prints, and
// gives the ONVIF one to a second command that has to find the same stream.
TEST_F(HumanOutput, TheVirtualCameraAndItsOnvifStreamsAreShownAsLines) {
  // Port 0 lets the system pick free ports, so the test cannot clash with other services; the real
  // ones are read from the output. The duration limits how long the camera lives if the test ends
  // before interrupting it.
  process::Child camera = start({"simulate", "run", "--onvif-port", "0", "--rtsp-port", "0", "--duration", "60s"});
  std::vector<std::string> lines;
  std::string line;
  // The camera keeps running, so waiting for the end of its output would last until it stops.
  // Reading one byte at a time ends exactly after the seventh line; an early end of output or a
  // read error also leaves the loop.
  for (char c = 0; lines.size() < 7 && ::read(camera.out.get(), &c, 1) == 1;) {
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    // Moves the finished line into the list and leaves an empty string for the next one.
    lines.push_back(std::exchange(line, {}));
  }
  // Must stop the test on failure, because the checks below index up to lines[6].
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Virtual camera Rudivedava virtual camera is ready (preset onvif, pid " + std::to_string(camera.pid()) + ").");
  ASSERT_TRUE(lines[1].starts_with("RTSP:         rtsp://127.0.0.1:")) << lines[1];
  ASSERT_TRUE(lines[2].starts_with("ONVIF:        http://127.0.0.1:")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("Snapshot:     http://127.0.0.1:")) << lines[3];
  EXPECT_EQ(lines[4], "WS-Discovery: off");
  EXPECT_EQ(lines[5], "Sign-in:      none (test camera)");
  EXPECT_EQ(lines[6], "It stops after 60s or on Ctrl-C.");
  // Labels are padded to 14 characters: "RTSP:" is 5 and 9 blanks follow. The ONVIF line is padded
  // to the same width, so the same offset serves for both.
  const std::string rtsp = lines[1].substr(14);

  // Has to run while the camera is still up, since the command asks it for its profiles over the
  // network.
  Outcome streams = run({"onvif", "resolve", lines[2].substr(14)});
  EXPECT_EQ(streams.status, 0) << streams.err;
  EXPECT_EQ(streams.out,
            "PROFILE  NAME                       ENCODING  SIZE      STREAM\n"
            "main     Rudivedava virtual camera  H264      1280×720  " + rtsp + "\n");

  ::kill(camera.pid(), SIGINT);
  // An interrupt is the ordinary way to stop the camera, so it must end with status 0 and not as
  // killed by the signal.
  EXPECT_EQ(exit_status(camera.wait()), 0);
  // Read after the process has ended, so the whole of standard error is there and must consist of
  // this one hint, with the same RTSP address as in the listing.
  EXPECT_EQ(read_all(camera.err), "Try: rudivedava --camera " + rtsp + " capture -o 'shot-{seq}.png'\n");
}

}  // namespace
}  // namespace rudivedava
