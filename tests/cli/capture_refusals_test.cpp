// A capture that is wrong in several ways at once is refused for the first
// of them in one order, whichever way it comes: as a command line, whose
// own checks come first, or as an operation a session runs (its check at
// the door, then what the camera's worker reads files for), with no camera
// connected, since every output check comes before the camera's.

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/arguments.hpp"
#include "cli/capture.hpp"
#include "cli/cli_parse.hpp"
#include "cli/prepare.hpp"
#include "destination/destination.hpp"
#include "engine/worker/fixture.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::cli {
namespace {

// The command line's refusal, checked as run checks it before any session
// is looked for: preparation, then the outputs made absolute and the
// output and storage pre-checks.
std::string command_refusal(const std::vector<std::string>& args) {
  return rdv_fixtures::error_of(
      [&] {
        const Invocation cli = parsed(args);
        ToolsSlot tools;
        AssistantSlot assistant;
        std::optional<session::CheckedCommand> prepared = prepare_command(cli, tools, assistant);
        if (!prepared) return;
        session::SessionCommand resolved = prepared->command();
        resolve_operation_outputs(resolved);
        check_capture_outputs(cli, prepared, std::move(resolved));
      },
      "");
}

TEST(CaptureRefusals, TheFirstOfSeveralFaultsInOneOrderOnTheCommandLineAndInASession) {
  engine_fixture::StorageState state;  // the destinations and the storage policy of this test
  rdv_fixtures::TempDir out;
  const std::string dir = out.path().string();
  std::filesystem::create_directory(out.path() / "archive");
  destination::save({"archive", out.path() / "archive"});
  std::ofstream(out.path() / "archive" / "taken.png") << "x";
  std::ofstream(out.path() / "taken.png") << "x";

  constexpr std::string_view kNoCamera = "no camera connected; select --camera or use connect in a session";
  constexpr std::string_view kRelative =
      "with a destination, the output must be a relative name inside it, such as captures/run-1 or shot-{frame}.png";
  constexpr std::string_view kStorage = "storage byte limit must be positive";
  const std::string taken = fmt::format(
      "output already exists: {}; Rudivedava never overwrites files, so choose a new name",
      (out.path() / "archive" / "taken.png").string());
  struct Case {
    std::vector<std::string> args;  // a command line; empty: none
    std::string op;                 // the operation a session is sent; empty: none
    std::string message;
  };
  const Case cases[] = {
      // Standard output with a destination, before every other fault.
      {{"-c", "sim:0", "capture", "-o", "-", "--destination", "archive", "--max-age", "1s"},
       R"({"op":"capture","output":"-","count":2,"timeout_ms":0,"format":"gif","storage":{"max_bytes":0},"destination":"a b"})",
       "stdout output cannot use a destination"},
      // The command line's own refusal of standard output comes before the
      // operation's.
      {{"-c", "sim:0", "capture", "-n", "2", "-o", "-", "--destination", "archive"}, "",
       "binary stdout needs one frame, a direct --camera, and no --json"},
      // The output as its destination takes it, before the frames'
      // parameters and the storage limits.
      {{"-c", "sim:0", "capture", "-o", "../x.png", "--destination", "archive", "--max-age", "1s"},
       R"({"op":"capture","output":"../x.png","count":0,"timeout_ms":0,"format":"png","storage":{"max_bytes":0},"destination":"archive"})",
       std::string(kRelative)},
      {{}, R"({"op":"capture","output":"x.png","count":1,"timeout_ms":0,"format":"png","destination":"a b"})",
       "destination names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'"},
      // The output's text before the storage limits.
      {{}, R"({"op":"capture","output":"rtsp://h/x","count":1,"timeout_ms":5,"format":"png","storage":{"max_bytes":0}})",
       "capture output must be a file or directory; use forward for a network stream"},
      // The storage limits before standard output's one frame.
      {{}, R"({"op":"capture","output":"-","count":2,"timeout_ms":5,"format":"png","storage":{"max_bytes":0}})",
       std::string(kStorage)},
      // On the command line, what the name says before the storage options.
      {{"-c", "sim:0", "capture", "-n", "3", "-o", "shot.png", "--max-age", "1s"}, "",
       "-n 3 saves several files, but shot.png names one file; use a template such as -o 'shot-{seq}.png' or a "
       "folder such as -o shot/"},
      {{"-c", "sim:0", "capture", "-f", "jpeg", "-o", "shot.png", "--max-age", "1s"}, "",
       "shot.png names a PNG file but the format is jpeg; rename it to shot.jpg or drop --format"},
      // What the files say once the operation's own checks pass: the
      // destination's folder, then the output file, then the camera.
      {{"-c", "sim:0", "capture", "-o", "taken.png", "--destination", "nosuch"},
       R"({"op":"capture","output":"taken.png","count":1,"timeout_ms":5,"format":"png","destination":"nosuch"})",
       "destination nosuch not found; list them with `rudivedava destination list`"},
      {{"-c", "sim:0", "capture", "-o", "taken.png", "--destination", "archive"},
       R"({"op":"capture","output":"taken.png","count":1,"timeout_ms":5,"format":"png","destination":"archive"})",
       taken},
      {{}, R"({"op":"capture","output":")" + dir + R"(/fresh.png","count":1,"timeout_ms":5,"format":"png"})",
       std::string(kNoCamera)},
      // A job: its frames' parameters first, its destination before its
      // storage limits, and never standard output.
      {{}, R"({"op":"schedule","output":"../x.png","count":0,"timeout_ms":5,"format":"png","first_at_ms":0,"interval_ms":1,"destination":"archive"})",
       "count must be 1..100000"},
      {{"-c", "sim:0", "capture", "--delay", "1s", "-o", "../x.png", "--destination", "archive", "--max-age", "1s"},
       R"({"op":"schedule","output":"../x.png","count":1,"timeout_ms":5,"format":"png","first_at_ms":0,"interval_ms":1,"storage":{"max_bytes":0},"destination":"archive"})",
       std::string(kRelative)},
      {{}, R"({"op":"schedule","output":"-","count":1,"timeout_ms":5,"format":"png","first_at_ms":0,"interval_ms":1,"storage":{"max_bytes":0}})",
       std::string(kStorage)},
  };
  engine_fixture::Worker session;
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(out.path());
  for (const Case& c : cases) {
    if (!c.args.empty()) {
      SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
      EXPECT_EQ(command_refusal(c.args), c.message);
    }
    if (!c.op.empty()) {
      SCOPED_TRACE(c.op);
      EXPECT_EQ(session.fails(c.op), c.message);
    }
  }
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace rudivedava::cli
