// The help of the program and of every command and subcommand, compared
// with the stored texts. A deliberate change of the grammar updates the
// stored file: run this test with RUDIVEDAVA_UPDATE_GOLDEN=1 and review the
// difference.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/cli.hpp"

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

  const std::string file = std::string(RDV_GOLDEN_DIR) + "/help.txt";
  if (const char* update = std::getenv("RUDIVEDAVA_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary) << text;
    GTEST_SKIP() << "wrote " << file;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream stored;
  stored << in.rdbuf();
  const std::string expected = stored.str();
  if (text == expected) return;
  // Point at the first differing line rather than dumping two large texts.
  std::istringstream a(text), b(expected);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ga = static_cast<bool>(std::getline(a, la));
    const bool gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) break;
    if (la != lb || ga != gb) {
      ADD_FAILURE() << "help differs at line " << line << "\n  now:    " << (ga ? la : "<end>") << "\n  stored: " << (gb ? lb : "<end>");
      return;
    }
  }
}

}  // namespace
}  // namespace rudivedava::cli
