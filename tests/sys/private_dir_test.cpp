/*
 * Exercises the checks and makers of directories that only their owner may enter, on real
 * directories under a temporary tree. Most cases turn a refusal into its text and compare it
 * whole, with "(accepted)" for a call that returned normally. Where the system error matters, the
 * code is compared as well: as a return value from the functions that make levels, and through
 * os_error() from those that throw.
 */
#include <cerrno>

#include <gtest/gtest.h>
#include <unistd.h>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "statefile/test_support.hpp"
#include "sys/private_dir.hpp"

using namespace rudivedava;

namespace {

// One string covers both outcomes, so a wrongly accepted directory shows up as "(accepted)" in the
// failed comparison.
std::string refusal(const std::filesystem::path& dir) {
  return rdv_fixtures::error_of([&] { sys::check_private_dir(dir); }, "(accepted)");
}

}  // namespace

TEST(PrivateDir, AcceptsOnlyAPrivateRealDirectory) {
  rdv_test::TempDir tmp;
  auto dir = tmp / "state";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  EXPECT_EQ(refusal(dir), "(accepted)");

  ::chmod(dir.c_str(), 0750);
  EXPECT_EQ(refusal(dir), "session directory must be private (chmod 700 " + dir.string() + ")");
  ::chmod(dir.c_str(), 0701);
  // 0701 gives others nothing but search permission, and that single bit is enough to refuse.
  EXPECT_EQ(refusal(dir), "session directory must be private (chmod 700 " + dir.string() + ")");
  ::chmod(dir.c_str(), 0700);

  // A link to the right directory is still refused: its target could change.
  auto link = tmp / "link";
  ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_EQ(refusal(link), "session directory must be a real directory");

  auto file = tmp / "file";
  rdv_test::write_file(file, "");
  EXPECT_EQ(refusal(file), "session directory must be a real directory");
}

TEST(PrivateDir, MissingDirectoryIsTheSystemError) {
  rdv_test::TempDir tmp;
  try {
    sys::check_private_dir(tmp / "absent");
    FAIL() << "accepted a missing directory";
  } catch (const Error& e) {
    EXPECT_EQ(e.os_error(), ENOENT);
    EXPECT_TRUE(e.has(OsError::code));
  }
}

TEST(PrivateDir, RefusesADirectoryOfAnotherUser) {
  rdv_test::TempDir tmp;
  std::filesystem::path dir;
  // Only a privileged process can give a directory away, so root makes a foreign one and other
  // users borrow the root directory.
  if (::geteuid() == 0) {
    dir = tmp / "theirs";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  } else {
    dir = "/";  // owned by root
  }
  // Ownership is checked before permissions, so the mode does not matter here.
  EXPECT_EQ(refusal(dir), "session directory " + dir.string() + " belongs to another user");
}

TEST(PrivateDir, MakesEveryMissingLevelClosedAndNamesTheOneItCouldNotMake) {
  rdv_test::TempDir tmp;
  const auto dir = tmp / "a/b/c";
  sys::ensure_private_dir(dir);
  // The levels in between are checked too, since a closed leaf says nothing about "a" and "a/b".
  for (const auto& level : {tmp / "a", tmp / "a/b", dir}) EXPECT_EQ(rdv_test::mode_of(level), 0700u) << level;
  // An existing directory is left as it is, and refused when open.
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(rdv_fixtures::error_of([&] { sys::ensure_private_dir(dir); }, "(accepted)"),
            "session directory must be private (chmod 700 " + dir.string() + ")");
  // The mode is still 0755, so the refusal did not tighten the directory on its way out.
  EXPECT_EQ(rdv_test::mode_of(dir), 0755u);

  rdv_test::write_file(tmp / "file", "");
  std::filesystem::path failed;
  EXPECT_EQ(sys::make_private_levels(tmp / "file/x/y", &failed), ENOTDIR);
  // Of file/x/y, the level reported is file/x: the first that could not be made, not the whole
  // path asked for.
  EXPECT_EQ(failed, tmp / "file/x");
  try {
    sys::ensure_private_dir(tmp / "file/x");
    FAIL() << "made a directory under a file";
  } catch (const Error& e) {
    EXPECT_EQ(e.os_error(), ENOTDIR);
  }
}

TEST(PrivateDir, CacheDirectoriesAreMadePrivateRatherThanRefused) {
  rdv_test::TempDir tmp;
  sys::ensure_private_cache_dir(tmp / "c/ffmpeg-1");
  EXPECT_EQ(rdv_test::mode_of(tmp / "c"), 0700u);
  EXPECT_EQ(rdv_test::mode_of(tmp / "c/ffmpeg-1"), 0700u);
  ::chmod((tmp / "c").c_str(), 0755);
  // Unlike the session directory above, an open cache directory is closed to 0700 and accepted.
  sys::ensure_private_cache_dir(tmp / "c");
  EXPECT_EQ(rdv_test::mode_of(tmp / "c"), 0700u);
  ASSERT_EQ(::symlink((tmp / "c").c_str(), (tmp / "link").c_str()), 0);
  // The link's target has just been accepted, so the link itself is the only cause of this
  // refusal.
  EXPECT_EQ(rdv_fixtures::error_of([&] { sys::ensure_private_cache_dir(tmp / "link"); }, "(accepted)"),
            (tmp / "link").string() + " is not a directory");
}

TEST(PrivateDir, NewDirectoryIsClosedAndNeverOneThatExists) {
  rdv_test::TempDir tmp;
  const auto dir = tmp / "one-use";
  EXPECT_EQ(sys::make_new_private_dir(dir), 0);
  EXPECT_EQ(rdv_test::mode_of(dir), 0700u);
  // Whoever made the name first, and however open they left it, it is not taken.
  ::chmod(dir.c_str(), 0777);
  EXPECT_EQ(sys::make_new_private_dir(dir), EEXIST);
  EXPECT_EQ(rdv_test::mode_of(dir), 0777u);
}
