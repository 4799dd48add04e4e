/*
 * Checks, on real temporary directories, how an export folder is planned, created and later
 * rechecked. anchor_root turns a path and an optional root into a plan that holds an anchor
 * directory and the names still to be made; create_folder consumes the plan and returns the
 * finished folder with its open directory. verify_anchor and open_child then work from that
 * directory. Several tests change the disk between these calls, since a plan or an open folder
 * must notice when the path no longer leads to the same place.
 */
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "statefile/test_support.hpp"
#include "storage/output_directory/output_directory.hpp"

using namespace rudivedava;
using namespace rudivedava::storage::output_directory;
namespace fs = std::filesystem;
using rdv_fixtures::error_of;

namespace {

// Gives each test a canonical root with an existing exports folder. Results are compared with
// resolved paths, so a link in the temporary path would break the comparisons.
class Anchored : public ::testing::Test {
 protected:
  Anchored() : root_(fs::canonical(tmp_.path())) { fs::create_directory(root_ / "exports"); }
  // Must come before root_, which is initialised from it.
  rdv_test::TempDir tmp_;
  fs::path root_;
};

}  // namespace

TEST(AnchoredNames, OneOrdinaryComponent) {
  // A trailing slash still leaves one component, so "dir/" passes while "/" alone does not.
  for (const char* ok : {"a", "run-1", "x.png", "dir/"}) EXPECT_EQ(error_of([&] { check_component(ok); }), "(no error)") << ok;
  // Tab and the DEL character are refused along with separators and dot names. The last literal is
  // split because "\x7fb" would be read as one longer hex escape.
  for (const char* bad : {"", ".", "..", "/", "a/b", "/a", "a\tb", "a\x7f" "b"}) {
    try {
      check_component(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "export requires one ordinary path component");
      EXPECT_EQ(e.os_error(), EINVAL);
    }
  }
}

TEST_F(Anchored, PlansAndCreatesANewFolderInsideItsRoot) {
  // The root exists, so it becomes the anchor itself and only run1 is left to create.
  PlannedFolder plan = anchor_root(root_ / "exports" / "run1", root_ / "exports");
  EXPECT_EQ(plan.pending, std::vector<std::string>{"run1"});
  EXPECT_EQ(plan.anchor->path(), root_ / "exports");
  OutputDirectory out = create_folder(std::move(plan));
  EXPECT_EQ(out->path, root_ / "exports" / "run1");
  EXPECT_EQ(rdv_test::mode_of(root_ / "exports" / "run1"), 0700u);
  verify_anchor(*out->directory);

  // A root that does not exist yet is created, each level 0700.
  OutputDirectory deep = create_folder(anchor_root(root_ / "new-root" / "a" / "run", root_ / "new-root"));
  EXPECT_EQ(rdv_test::mode_of(root_ / "new-root"), 0700u);
  EXPECT_EQ(rdv_test::mode_of(root_ / "new-root" / "a"), 0700u);
  EXPECT_EQ(deep->path, root_ / "new-root" / "a" / "run");

  // Without a root, the parent is the root.
  EXPECT_EQ(anchor_root(root_ / "exports" / "run2", std::nullopt).anchor->path(), root_ / "exports");
}

TEST_F(Anchored, RefusesFoldersOutsideOrEqualToTheirRoot) {
  struct Case {
    fs::path path;
    std::optional<fs::path> root;
    std::string error;
  };
  fs::create_directory(root_ / "other");
  // The last case ends in "..", which names no new folder, so it fails for want of a file name and
  // not for leaving the root.
  const Case cases[] = {
      {root_ / "exports", root_ / "exports", "export requires a new folder inside its capture root"},
      {root_ / "other" / "run1", root_ / "exports", "export folder leaves its approved capture root"},
      {"exports/run1", root_ / "exports", "export folder must be absolute"},
      {root_ / "exports" / "run1", fs::path("exports"), "approved export root must be absolute"},
      {root_ / "exports" / "missing" / "..", root_ / "exports", "export path needs a file name"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { anchor_root(c.path, c.root); }), c.error) << c.path;

  // The first call takes the name; the second must fail with EEXIST, since an existing folder is
  // never adopted as a new export.
  create_folder(anchor_root(root_ / "exports" / "taken", root_ / "exports"));
  try {
    create_folder(anchor_root(root_ / "exports" / "taken", root_ / "exports"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "cannot create a new anchored export folder");
    EXPECT_EQ(e.os_error(), EEXIST);
  }
}

TEST_F(Anchored, ARootReachedThroughALinkIsResolvedFirst) {
  fs::create_directory_symlink(root_ / "exports", root_ / "via-link");
  PlannedFolder plan = anchor_root(root_ / "via-link" / "run", root_ / "via-link");
  // A link in the root is followed while planning, so the plan holds the real location,
  // exports/run. Links that appear after planning are refused instead, as the next test shows.
  EXPECT_EQ(plan.path, root_ / "exports" / "run");
  EXPECT_EQ(plan.anchor->path(), root_ / "exports");
}

TEST_F(Anchored, ALinkSwappedInBeforeCreationIsRefused) {
  // The race: between planning and creating, an intermediate folder is
  // replaced by a link to somewhere else.
  fs::create_directory(root_ / "elsewhere");
  // The folder mid does not exist yet, so it is one of the names the plan still has to create.
  PlannedFolder plan = anchor_root(root_ / "exports" / "mid" / "run", root_ / "exports");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "exports" / "mid");
  std::string err = error_of([&] { create_folder(std::move(plan)); });
  // The prefix is exactly 50 characters long and ends at the colon; the detail after it is not
  // compared.
  EXPECT_EQ(err.substr(0, 50), "export parent changed; symbolic links are refused:");
  // Refusing is not enough: nothing may have been created through the link either.
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(Anchored, RenamedOrReplacedChainsAreCaughtBeforeEachStep) {
  OutputDirectory out = create_folder(anchor_root(root_ / "exports" / "run", root_ / "exports"));
  // Swap the root for another directory of the same name: the held
  // descriptors still point at the original.
  fs::rename(root_ / "exports", root_ / "exports-moved");
  // The path is the same but the directory is another one, so a check by name alone would pass
  // here.
  fs::create_directory(root_ / "exports");
  EXPECT_EQ(error_of([&] { verify_anchor(*out->directory); }),
            "export folder changed; review its location before continuing: " + (root_ / "exports").string());
  // Replaced by a link to the moved original: still refused.
  fs::remove(root_ / "exports");
  // Following this link would reach the very directory that is held open, so the check has to look
  // at the link itself.
  fs::create_directory_symlink(root_ / "exports-moved", root_ / "exports");
  EXPECT_EQ(error_of([&] { verify_anchor(*out->directory); }),
            "export folder changed; review its location before continuing: " + (root_ / "exports").string());
  // Removed: the cause keeps its kind.
  fs::remove(root_ / "exports");
  try {
    verify_anchor(*out->directory);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "export folder changed: " + (root_ / "exports").string());
    EXPECT_EQ(e.os_error(), ENOENT);
  }
}

TEST_F(Anchored, ChildrenOpenOnlyAsRealDirectories) {
  OutputDirectory out = create_folder(anchor_root(root_ / "exports" / "run", root_ / "exports"));
  // The link leads to a real directory, so the refusal is due to the link and not to a bad target.
  fs::create_directory_symlink(root_, root_ / "exports" / "run" / "link");
  try {
    open_child(out->directory, "link");
    FAIL();
  } catch (const Error& e) {
    // Which of the two codes a link gives depends on how the system combines its no-follow and
    // directory-only checks.
    EXPECT_TRUE(e.os_error() == ELOOP || e.os_error() == ENOTDIR) << e.text();
  }
  fs::create_directory(root_ / "exports" / "run" / "sub");
  EXPECT_EQ(open_child(out->directory, "sub")->path(), root_ / "exports" / "run" / "sub");
}

TEST(AnchoredPaths, ResolveNewPath) {
  rdv_test::TempDir tmp;
  fs::path root = fs::canonical(tmp.path());
  // Neither a nor b exists: resolving must not need the final components on disk.
  EXPECT_EQ(resolve_new_path(root / "a" / "b"), root / "a" / "b");
  EXPECT_EQ(resolve_new_path(root / "." / "x"), root / "x");
  // The explicit length of 8 keeps the NUL and the b after it; without it the string would end at
  // "/tmp/a".
  EXPECT_EQ(error_of([&] { resolve_new_path(fs::path(std::string("/tmp/a\0b", 8))); }),
            "file name contained an unexpected NUL byte");
}
