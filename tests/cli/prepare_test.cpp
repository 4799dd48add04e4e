// What the command line refuses before it looks for a session, and the
// operations it builds for the commands that are one operation.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/arguments.hpp"
#include "cli/prepare.hpp"
#include "cli/cli_parse.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "scheduling/time.hpp"

namespace rudivedava::cli {
namespace {

using rdv_fixtures::error_of;
using session::op_of;

std::optional<session::SessionCommand> prepared(const std::vector<std::string>& args) {
  ToolsSlot tools;
  AssistantSlot assistant;
  auto checked = prepare_command(parsed(args), tools, assistant);
  if (!checked) return std::nullopt;
  return checked->command();
}

std::string refusal(const std::vector<std::string>& args) {
  return error_of([&] { (void)prepared(args); }, "");
}

TEST(Prepare, CommonChecksRefuseBeforeAnySession) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--timeout-ms", "1", "version"}, ""},
      {{"--timeout-ms", "60000", "version"}, ""},
      {{"--hwaccel", "warp-drive", "version"}, "(hwaccel)"},
      {{"-c", "gige:notanaddress", "status"}, "(selector)"},
      {{"--session", "has space", "status"}, "(name)"},
  };
  for (const auto& c : cases) {
    const std::string got = refusal(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(got, "") << c.args.front();
    } else {
      EXPECT_NE(got, "") << c.args.front();
    }
  }
}

TEST(Prepare, OperationsOfOneOperationCommands) {
  auto execute = prepared({"-c", "sim:0", "execute", "TriggerSoftware"});
  ASSERT_TRUE(execute);
  EXPECT_EQ(execute->to_value(), (json::Value{{"op", "execute"}, {"feature", "TriggerSoftware"}}));

  auto connect = prepared({"--timeout-ms", "1500", "connect", "sim:0"});
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->as<session::Connect>().camera, "sim:0");
  EXPECT_EQ(connect->as<session::Connect>().timeout_ms, 1500u);

  auto activity = prepared({"activity", "--after", "7", "--wait", "2s"});
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->as<session::Activity>().after, 7u);
  EXPECT_EQ(activity->as<session::Activity>().timeout_ms, 2000u);

  auto write = prepared({"memory", "write", "0x10", "0aFf"});
  ASSERT_TRUE(write);
  EXPECT_EQ(write->as<session::WriteMemory>().data, (std::vector<std::uint8_t>{0x0a, 0xff}));

  // Each name is checked as a get would be, and nothing is built.
  EXPECT_FALSE(prepared({"-c", "sim:0", "get", "Width", "Height"}));
  EXPECT_EQ(refusal({"-c", "sim:0", "get", "Width", "Bad Name"}),
            "feature name must be nonempty and contain no whitespace, control characters or '='");
  EXPECT_EQ(refusal({"-c", "sim:0", "set", "Width"}), "expected FEATURE=VALUE");
}

TEST(Prepare, CaptureToStandardOutputNeedsOneDirectFrame) {
  const std::string binary = "binary stdout needs one frame, a direct --camera, and no --json";
  EXPECT_EQ(refusal({"--json", "-c", "sim:0", "capture", "-o", "-"}), binary);
  EXPECT_EQ(refusal({"--session", "bench", "capture", "-o", "-"}), binary);
  EXPECT_EQ(refusal({"-c", "sim:0", "capture", "-n", "2", "-o", "-"}), binary);
  // A destination is the operation's rule, in the operation's words, and a
  // schedule never writes to standard output.
  EXPECT_EQ(refusal({"-c", "sim:0", "capture", "--destination", "archive", "-o", "-"}),
            "stdout output cannot use a destination");
  EXPECT_EQ(refusal({"-c", "sim:0", "capture", "--delay", "1s", "-o", "-"}), "scheduled capture requires a file or directory");
}

TEST(Prepare, CaptureBuildsACaptureOrASchedule) {
  auto capture = prepared({"-c", "sim:0", "capture", "-o", "shot.JPG"});
  ASSERT_TRUE(capture);
  ASSERT_EQ(capture->op(), op_of<session::Capture>);
  EXPECT_EQ(capture->as<session::Capture>().format, "jpeg");
  EXPECT_EQ(capture->as<session::Capture>().timeout_ms, 2000u);

  const std::uint64_t before = scheduling::now_ms();
  auto delayed = prepared({"-c", "sim:0", "capture", "-o", "shot.png", "--delay", "5s"});
  const std::uint64_t after = scheduling::now_ms();
  ASSERT_TRUE(delayed);
  ASSERT_EQ(delayed->op(), op_of<session::Schedule>);
  EXPECT_GE(delayed->as<session::Schedule>().first_at_ms, before + 5000);
  EXPECT_LE(delayed->as<session::Schedule>().first_at_ms, after + 5000);

  auto at = prepared({"-c", "sim:0", "capture", "--at", "2030-01-01T01:00:00+01:00", "--interval", "1m", "-n", "3",
                      "-o", "f-{seq}.png"});
  ASSERT_TRUE(at);
  EXPECT_EQ(at->as<session::Schedule>().first_at_ms, 1893456000000u);
  EXPECT_EQ(at->as<session::Schedule>().interval_ms, 60000u);

  EXPECT_EQ(refusal({"-c", "sim:0", "capture", "-o", "shot.tiff"}),
            "cannot infer an image format from .tiff; use .png, .jpg, .raw, .pgm, .ppm or specify --format");
}

TEST(Prepare, HostCommandChecks) {
  EXPECT_EQ(refusal({"destination", "add-folder", ".bad", ""}), "destination folder path must be nonempty");
  EXPECT_EQ(refusal({"onvif", "resolve", "http://10.0.0.2/onvif/device_service", "--username", "u"}),
            "provide both --username and --password (or RUDIVEDAVA_CAMERA_PASSWORD)");
  const std::string profile = "ONVIF profile must be nonempty and contain no control characters (maximum 1024 bytes)";
  EXPECT_EQ(refusal({"onvif", "resolve", "http://10.0.0.2/onvif/device_service", "--profile", std::string(1025, 'p')}), profile);
  EXPECT_EQ(refusal({"onvif", "resolve", "http://10.0.0.2/onvif/device_service", "--profile", "a\tb"}), profile);
  EXPECT_EQ(refusal({"onvif", "resolve", "http://10.0.0.2/onvif/device_service", "--profile", std::string(1024, 'p')}), "");
  EXPECT_EQ(refusal({"-c", "sim:0", "simulate", "presets"}),
            "simulate creates its own virtual camera; use --source instead of --camera and omit --session");
}

// Refused in preparation, before standard input, a store or a session is
// touched; all usage errors.
TEST(Prepare, SignInsNeedAUserOnePasswordSourceAndNoCredentialsInTheAddress) {
  const std::string both = "give the password with --password-stdin or RUDIVEDAVA_CAMERA_PASSWORD, not both";
  const std::string neither = "give the password with --password-stdin or RUDIVEDAVA_CAMERA_PASSWORD";
  const std::string in_address = "leave the user name and password out of the address; use --user and --password-stdin";
  const std::string no_user = "give the camera user name with --user USER";
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> variable;
    std::string refusal;
  } cases[] = {
      {{"login", "add", "rtsp://10.0.0.5/live", "--password-stdin"}, std::nullopt, no_user},
      {{"login", "add", "rtsp://10.0.0.5/live", "--user", "", "--password-stdin"}, std::nullopt, no_user},
      {{"login", "add", "rtsp://10.0.0.5/live", "--user", "u", "--password-stdin"}, "pw123", both},
      {{"login", "add", "rtsp://10.0.0.5/live", "--user", "u", "--password-stdin"}, "", both},
      {{"login", "add", "rtsp://10.0.0.5/live", "--user", "u"}, std::nullopt, neither},
      {{"login", "add", "rtsp://u:pw123@10.0.0.5/live", "--user", "u", "--password-stdin"}, std::nullopt, in_address},
      {{"login", "add", "rtsp://u:pw123@10.0.0.5/live", "--user", "u"}, "pw123", in_address},
      {{"login", "remove", "rtsp://u:pw123@10.0.0.5/live"}, std::nullopt, in_address},
      // Accepted here: an id or serial is resolved later, an empty variable is a password.
      {{"login", "add", "SERIAL-7", "--user", "u", "--password-stdin"}, std::nullopt, ""},
      {{"login", "add", "rtsp://10.0.0.5/live", "--user", "u"}, "", ""},
      {{"login", "remove", "SERIAL-7"}, std::nullopt, ""},
      {{"login", "list"}, "pw123", ""},
  };
  for (const auto& c : cases) {
    rdv_fixtures::ScopedEnv variable("RUDIVEDAVA_CAMERA_PASSWORD", c.variable);
    EXPECT_EQ(refusal(c.args), c.refusal) << c.args[2];
    if (c.refusal.empty()) continue;
    try {
      (void)prepared(c.args);
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), Category::usage) << c.refusal;
    }
  }
}

TEST(CameraChoiceNotice, OnlyForLooseSelectorsThatMatchedSomethingElse) {
  const json::Value reply{{"connected", {{"id", "gige:00aabbccddee"}, {"serial", "SN1"}, {"address", "10.0.0.9"}}}};
  struct Case {
    bool json;
    std::string requested;
    std::string printed;
  } cases[] = {
      {false, "SN1", ""},
      {false, "10.0.0.9", ""},
      {false, "Pattern", "rudivedava: using gige:00aabbccddee for 'Pattern'\n"},
      {true, "Pattern", ""},
      {false, "sim:0", ""},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    announce_camera_choice(rdv_fixtures::families(), c.json, c.requested, reply);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.requested;
  }
  testing::internal::CaptureStderr();
  announce_camera_choice(rdv_fixtures::families(), false, "Pattern", json::Value{{"connected", nullptr}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Assignments, SplitAtTheFirstEqualsSign) {
  EXPECT_EQ(parse_assignment("Gain="), (Assignment{"Gain", ""}));
  EXPECT_EQ(parse_assignment("A=b=c"), (Assignment{"A", "b=c"}));
  EXPECT_EQ(error_of([] { parse_assignment("=5"); }), "expected a nonempty feature name in FEATURE=VALUE");
  EXPECT_EQ(error_of([] { parse_assignment("Gain"); }), "expected FEATURE=VALUE");
  EXPECT_EQ(error_of([] { parse_assignment("Ga in=1"); }),
            "feature name must be nonempty and contain no whitespace, control characters or '='");
}

TEST(ImageFormat, InferredFromTheOutput) {
  rdv_fixtures::TempDir dir;
  std::filesystem::create_directory(dir.path() / "frames.jpg");
  const std::string folder = (dir.path() / "frames.jpg").string();
  struct Case {
    std::string output;
    std::uint32_t count;
    std::string expected;
  } cases[] = {
      {"a.JPG", 1, "jpeg"}, {"noext", 1, "png"},      {".png", 1, "png"},    {"-", 1, "png"},
      {"dir/", 1, "png"},   {"x.tiff", 5, "png"},     {"f-{seq}.ppm", 5, "ppm"}, {folder, 1, "png"},
      {"x.tiff", 1, "cannot infer an image format from .tiff; use .png, .jpg, .raw, .pgm, .ppm or specify --format"},
      {"x.", 1, "cannot infer an image format from .; use .png, .jpg, .raw, .pgm, .ppm or specify --format"},
  };
  for (const auto& c : cases) {
    std::string got;
    const std::string err =
        error_of([&] { got = std::string(image_format_word(infer_image_format(std::nullopt, c.output, c.count))); }, "");
    EXPECT_EQ(err.empty() ? got : err, c.expected) << c.output;
  }
  EXPECT_EQ(infer_image_format(ImageFormat::raw, "x.tiff", 1), ImageFormat::raw);
}

TEST(OperationOutputs, RelativePathsBecomeAbsoluteExceptStandardOutput) {
  const std::string cwd = std::filesystem::current_path().string();
  session::Capture to_file;
  to_file.output = "shots/a.png";
  session::SessionCommand op(to_file);
  resolve_operation_outputs(op);
  EXPECT_EQ(op.as<session::Capture>().output, cwd + "/shots/a.png");

  session::Capture to_stdout;
  to_stdout.output = "-";
  session::SessionCommand raw(to_stdout);
  resolve_operation_outputs(raw);
  EXPECT_EQ(raw.as<session::Capture>().output, "-");

  // Below a destination a name stays relative to its folder.
  session::Capture below = to_file;
  below.destination = "nas";
  session::SessionCommand kept(below);
  resolve_operation_outputs(kept);
  EXPECT_EQ(kept.as<session::Capture>().output, "shots/a.png");
}

TEST(ControlCharacters, C0DeleteAndC1) {
  EXPECT_FALSE(has_control_character("plain text é"));
  EXPECT_TRUE(has_control_character("a\tb"));
  EXPECT_TRUE(has_control_character("a\x7f"));
  EXPECT_TRUE(has_control_character("a\xc2\x85"));
}

}  // namespace
}  // namespace rudivedava::cli
