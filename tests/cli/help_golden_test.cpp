// The help of the program and of every command and subcommand, compared
// with the stored texts. A deliberate change of the grammar updates the
// stored file: run this test with RUDIVEDAVA_UPDATE_GOLDEN=1 and review the
// difference.

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/invocation.hpp"
#include "golden.hpp"

namespace rudivedava::cli {
namespace {

void walk(const CommandDef& root, std::vector<const CommandDef*>& path, std::string& out) {
  std::string name = root.name;
  for (const auto* c : path) name += " " + c->name;
  out += "=== " + name + " ===\n";
  out += render_help(root, path, HelpLength::long_help, 100);
  out += "\n";
  const CommandDef& at = path.empty() ? root : *path.back();
  for (const auto& sub : at.commands) {
    path.push_back(&sub);
    walk(root, path, out);
    path.pop_back();
  }
}

TEST(HelpGolden, EveryCommandsHelpMatchesTheStoredText) {
  // The help shows environment values; none may leak in from the runner.
  for (const char* v : {"RUDIVEDAVA_CAMERA", "RUDIVEDAVA_ACTOR", "RUDIVEDAVA_ACTOR_KIND", "RUDIVEDAVA_HWACCEL", "RUDIVEDAVA_DATASET",
                        "RUDIVEDAVA_CAMERA_PASSWORD"}) {
    ::unsetenv(v);
  }
  const CommandDef def = Cli::definition();
  std::vector<const CommandDef*> path;
  std::string text;
  walk(def, path, text);

  rdv_golden::expect_stored("help.txt", text);
}

}  // namespace
}  // namespace rudivedava::cli
