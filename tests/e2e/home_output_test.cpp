// Output paths typed with a leading "~" that the shell left alone (after
// "=", or quoted) save under the home folder, and the answers name the
// expanded path.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;

TEST_F(Executable, OutputPathsUnderTheHomeFolderAreSavedThere) {
  // The executable runs with HOME set to this test's private folder.
  const std::string home = dir_;
  struct Case {
    std::vector<std::string> args;
    std::string saved;  // under the home folder
    // Where the answer names the file: a JSON pointer, or the text the
    // human answer holds.
    std::string json_pointer;
    std::string human_text;
  };
  const Case cases[] = {
      {{"--json", "capture", "--output=~/shots/{seq}.png"}, "shots/0001.png", "/result/files/0", ""},
      {{"capture", "-o", "~/shots/a.png"}, "shots/a.png", "", "Saved " + home + "/shots/a.png · "},
      {{"record", "--output=~/rec/r.mkv", "--duration", "1s"}, "rec/r.mkv", "", "→ " + home + "/rec/r.mkv\n"},
      {{"--json", "forward", "-o", "~/rec/f.mkv", "--duration", "1s"}, "rec/f.mkv", "/result/path", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--direct", "-c", "sim:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = run(args);
    SCOPED_TRACE(c.saved);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const fs::path saved = fs::path(home) / c.saved;
    EXPECT_TRUE(fs::is_regular_file(saved)) << saved;
    EXPECT_GT(fs::file_size(saved), 0u);
    if (!c.json_pointer.empty()) {
      EXPECT_EQ(json::parse(r.out).at(json::Value::json_pointer(c.json_pointer)), saved.string()) << r.out;
    } else {
      EXPECT_NE(r.out.find(c.human_text), std::string::npos) << r.out;
    }
  }
  // Nothing went into a folder named "~" where the commands ran.
  EXPECT_FALSE(fs::exists(fs::current_path() / "~"));
}

}  // namespace
}  // namespace rudivedava
