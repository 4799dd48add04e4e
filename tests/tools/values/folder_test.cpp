/*
 * Checks which folders may receive captures and where paths really lead once symbolic links are
 * followed. folder_path judges the typed text, folder_path_live repeats the judgement against the
 * file system, and contain_path checks that an output stays inside its capture folder. The fixture
 * gives each of its tests a fresh temporary folder to build real directories and links in. The
 * last test joins a file name to a folder and needs no fixture.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tools/values/values.hpp"

namespace rudivedava::tools::values {
namespace {

namespace fs = std::filesystem;

const std::string kChoose = "Choose a folder for captures, such as ~/Captures/line-1.";

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder named by XDG_DATA_HOME is refused, as StaticRules shows, so values inherited from
    // the user's environment could change the results.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/rdv-folders-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // Resolved, since /tmp may itself be a link.
    root_ = fs::canonical(pattern).string();
  }
  // remove_all deletes a symbolic link itself and does not follow it, which matters because a test
  // here links to /etc.
  void TearDown() override { fs::remove_all(root_); }
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }
  std::string root_;
};

// Also checks that a refusal names the path field, so the tables need to compare only the message.
std::string outcome(const Result<std::string, Issue>& r) {
  if (r) return *r;
  EXPECT_EQ(r.error().field, "path");
  return "refused: " + r.error().message;
}

TEST_F(Folders, StaticRules) {
  const std::string home = "/home/ana", state = "/run/user/1000/rudivedava";
  // Prefixes are compared by whole components: /home/ana2/x is accepted although it begins with
  // the text of the home folder. /run/media is open while /run/x is not, and repeated or trailing
  // slashes do not disguise the home folder itself.
  const std::pair<const char*, std::string> rows[] = {
      {"~/Captures/line-1", "/home/ana/Captures/line-1"},
      {"  ~/Captures/line-1  ", "/home/ana/Captures/line-1"},
      {"~/Librarian", "/home/ana/Librarian"},
      {"~/Library/Captures", "/home/ana/Library/Captures"},
      {"/srv/captures", "/srv/captures"},
      {"/mnt/usb/captures", "/mnt/usb/captures"},
      {"/run/media/ana/USB/captures", "/run/media/ana/USB/captures"},
      {"/home/ana2/x", "/home/ana2/x"},
      {"~", "refused"},
      {"/", "refused"},
      {"/home/ana/", "refused"},
      {"//home//ana", "refused"},
      {"Captures/line-1", "refused"},
      {"~user/x", "refused"},
      {"~/.captures", "refused"},
      {"~/Captures/../x", "refused"},
      {"~/./x", "refused"},
      {"", "refused"},
      {"~/a\tb", "refused"},
      {"~/a\nb", "refused"},
      {"/run/user/1000/rudivedava", "refused"},
      {"/run/user/1000/rudivedava/captures", "refused"},
      {"/etc/captures", "refused"},
      {"/usr/local/captures", "refused"},
      {"/lib64/x", "refused"},
      {"/proc/self", "refused"},
      {"/run/x", "refused"},
      {"/sys", "refused"},
  };
  for (const auto& [typed, want] : rows) {
    const std::string got = outcome(folder_path(typed, home, state, state));
    // The word "refused" in a row stands for the full refusal with kChoose.
    EXPECT_EQ(got, want == "refused" ? "refused: " + kChoose : want) << '"' << typed << '"';
  }
  ::setenv("XDG_DATA_HOME", "/data/ana/share", 1);
  EXPECT_EQ(outcome(folder_path("/data/ana/share/captures", home, state, state)), "refused: " + kChoose);
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(Folders, LiveRulesSeeALinkSwappedAfterReview) {
  const std::string home = at("home"), state = at("state");
  fs::create_directories(home + "/Captures");
  fs::create_directories(state);
  // Approved while Captures is an ordinary folder. The same string is checked again below after
  // the folder has become a link, so only the live check can notice the change.
  const auto reviewed = folder_path("~/Captures/line-1", home, state, state);
  ASSERT_TRUE(reviewed);
  EXPECT_FALSE(folder_path_live(*reviewed, home, state, state));

  // The link leads in turn to the state folder, a system folder and a hidden folder under home,
  // places that are also refused when typed directly.
  for (const std::string& target : {state + "/captures", std::string("/etc"), home + "/.config"}) {
    fs::remove_all(home + "/Captures");
    // Does nothing for /etc, which already exists.
    fs::create_directories(target);
    fs::create_directory_symlink(target, home + "/Captures");
    const auto live = folder_path_live(*reviewed, home, state, state);
    ASSERT_TRUE(live) << target;
    EXPECT_EQ(live->message, kChoose) << target;
    // Removes the link only, so its target stays and the next round can create a new link.
    fs::remove(home + "/Captures");
  }
  // The explicit length keeps the NUL and the y after it; built from the bare literal, the string
  // would end at /x.
  const auto nul = folder_path_live(std::string("/x\0y", 4), home, state, state);
  ASSERT_TRUE(nul);
  EXPECT_EQ(*nul, (Issue{IssueCode::unavailable, Severity::error, std::string("path"),
                         "The capture folder cannot be inspected: file name contained an unexpected NUL byte."}));
  // A link to nothing is an inspection error, unlike a folder that does not exist yet, which is
  // accepted.
  fs::create_symlink(at("gone"), home + "/dangling");
  EXPECT_EQ(folder_path_live(home + "/dangling", home, state, state)->message,
            "The capture folder cannot be inspected: No such file or directory (os error 2).");
}

TEST_F(Folders, ContainmentResolvesWhatExists) {
  const std::string cap = at("cap");
  fs::create_directories(cap + "/sub");
  fs::create_directories(at("elsewhere"));
  fs::create_directory_symlink(at("elsewhere"), cap + "/out");
  EXPECT_FALSE(contain_path(cap, cap + "/sub/new.png"));
  // Neither missing nor deeper exists. The existing part is resolved and the rest is appended, so
  // the path still lies under cap.
  EXPECT_FALSE(contain_path(cap, cap + "/missing/deeper/new.png"));
  const auto out = contain_path(cap, cap + "/out/new.png");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (Issue{IssueCode::usage, Severity::error, std::string("file_name"),
                         "The output leaves its capture folder through a symbolic link. Choose another file name."}));
  // A .. after a missing component has no real parent to resolve against, so it is refused
  // although the text would lead back to cap.
  EXPECT_EQ(contain_path(cap, cap + "/missing/..")->message, "The capture folder cannot be inspected: invalid capture folder.");
  // A capture folder reached through a link is the folder it names.
  fs::create_directory_symlink(cap, at("cap-link"));
  EXPECT_EQ(*canonical_root(at("cap-link")), cap);
  // Both sides are resolved before they are compared; a plain text comparison would place cap
  // outside cap-link.
  EXPECT_FALSE(contain_path(at("cap-link"), cap + "/sub/x.png"));
  // A folder still to be made resolves as typed; a link to nothing cannot be inspected.
  EXPECT_EQ(*canonical_root(at("nothing/here")), at("nothing/here"));
  fs::create_symlink(at("gone"), at("dangling"));
  const auto dangling = canonical_root(at("dangling"));
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().message, "The capture folder cannot be inspected: No such file or directory (os error 2).");
}

TEST_F(Folders, ResolvingKeepsTheMissingTail) {
  fs::create_directories(at("a"));
  fs::create_directory_symlink(at("a"), at("l"));
  EXPECT_EQ(*resolve_path(at("l/new/file.png")), at("a/new/file.png"));
  EXPECT_EQ(*resolve_path(at("l/")), at("a"));
  EXPECT_EQ(resolve_path("").error().os_error, ENOENT);
  // A missing tail is kept for an absolute path, but a relative path that does not exist fails
  // with ENOENT.
  EXPECT_EQ(resolve_path("relative-missing").error().os_error, ENOENT);
}

TEST(CapturePath, NamesInsideAnAbsoluteCaptureFolder) {
  EXPECT_EQ(*capture_path("/srv/cap", "data.duckdb"), "/srv/cap/data.duckdb");
  EXPECT_EQ(*capture_path("/srv/cap/", "export-1"), "/srv/cap/export-1");
  const Issue settings{IssueCode::unavailable, Severity::error, std::string("destination"), "Choose an absolute capture folder in Settings."};
  EXPECT_EQ(capture_path("cap", "data.duckdb").error(), settings);
  EXPECT_EQ(capture_path("", "data.duckdb").error(), settings);
  EXPECT_EQ(capture_path("/srv/../cap", "data.duckdb").error(), settings);
  // Both arguments are bad here, and the file name is reported first.
  EXPECT_EQ(capture_path("cap", "../x").error().message, "Enter a file name. Choose a folder destination to save somewhere else.");
}

}  // namespace
}  // namespace rudivedava::tools::values
