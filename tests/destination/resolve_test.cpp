// Outputs relative to destinations and the containment check through
// symbolic links, including a link swapped in between check and creation.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "destination/resolve.hpp"
#include "naming/scratch.hpp"
#include "storage/output_directory/output_directory.hpp"

using namespace rudivedava;
using scratch::refusal;
using destination::Destination;
using destination::Resolved;
namespace fs = std::filesystem;

namespace {


const std::string kLimits = "capture output needs a path without control characters (maximum 16384 bytes)";
const std::string kRelative =
    "with a destination, the output must be a relative name inside it, such as captures/run-1 or shot-{frame}.png";
const std::string kEscapes =
    "destination output escapes its folder through a symbolic link; choose a path inside the destination";

class ResolveTest : public ::testing::Test {
 protected:
  scratch::TempDir dir;
  fs::path cap = dir / "data/cap";
  fs::path outside = dir / "outside";
  Destination dest{"cap", cap};
  void SetUp() override {
    fs::create_directories(cap);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, cap / "out");
    fs::create_directory(cap / "real");
    fs::create_directory_symlink(cap / "real", cap / "in");
  }
};

}  // namespace

TEST(DestinationOutput, Limits) {
  EXPECT_EQ(refusal([] { destination::validate_output(std::nullopt, std::string(16384, 'a')); }), "(accepted)");
  EXPECT_EQ(refusal([] { destination::validate_output(std::nullopt, "/tmp/../anything.png"); }), "(accepted)");
  for (std::string bad : {std::string(16385, 'a'), std::string("a\tb"), std::string("a\xC2\x85"), std::string("   "),
                          std::string()}) {
    EXPECT_EQ(refusal([&] { destination::validate_output(std::nullopt, bad); }), kLimits) << bad.size();
  }
  for (const char* good : {"captures/run-1", "./shot.png", "{date}/shot-{seq}.png", "a//b.png"}) {
    EXPECT_EQ(refusal([&] { destination::validate_output("cap", good); }), "(accepted)") << good;
  }
  for (const char* bad : {"/tmp/x.png", "../x.png", "a/../b.png", "file:x.png", "rtsp://h/x", "x/.."}) {
    EXPECT_EQ(refusal([&] { destination::validate_output("cap", bad); }), kRelative) << bad;
  }
  EXPECT_EQ(refusal([] { destination::validate_output(".cap", "x.png"); }),
            "destination names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'");
}

TEST_F(ResolveTest, ResolutionThroughLinks) {
  Resolved r = destination::resolve_with(dest, "captures/{date}/shot-{seq}.png");
  EXPECT_EQ(r.path, (cap / "captures/{date}/shot-{seq}.png").string());
  EXPECT_EQ(r.destination, "cap");
  EXPECT_EQ(r.folder, cap);
  EXPECT_EQ(refusal([&] { destination::resolve_with(dest, "out/x.png"); }), kEscapes);
  EXPECT_EQ(refusal([&] { destination::resolve_with(dest, "in/x.png"); }), "(accepted)");
  EXPECT_EQ(refusal([&] { destination::resolve_with(dest, "../x.png"); }), kRelative);
  // A folder that is itself a link resolves, both sides being canonical.
  fs::create_directory_symlink(cap, dir / "alias");
  EXPECT_EQ(refusal([&] { destination::resolve_with(Destination{"alias", dir / "alias"}, "in/x.png"); }), "(accepted)");
  // A missing folder on the system disk is accepted.
  EXPECT_EQ(refusal([&] { destination::resolve_with(Destination{"new", dir / "not/yet"}, "x.png"); }), "(accepted)");
  fs::create_symlink(dir / "nowhere", cap / "dangling");
  EXPECT_EQ(refusal([&] { destination::resolve_with(dest, "dangling/x.png"); }),
            "cannot resolve destination path " + (cap / "dangling").string() + ": No such file or directory");
  // The output is resolved before the folder: its failure is the one reported.
  fs::create_symlink(cap / "loop", cap / "loop");
  EXPECT_EQ(refusal([&] { destination::resolve_with(Destination{"loop", cap / "loop"}, "x.png"); }),
            "cannot inspect destination path " + (cap / "loop/x.png").string() + ": Too many levels of symbolic links");
  // Without a destination nothing is restricted.
  Resolved free = destination::resolve(std::nullopt, "/anywhere/x.png");
  EXPECT_EQ(free.path, "/anywhere/x.png");
  EXPECT_FALSE(free.folder);
  free.contain("/etc/x.png");
}

TEST_F(ResolveTest, ContainmentOfEveryFile) {
  Resolved r = destination::resolve_with(dest, "{date}/shot.png");
  r.contain(cap / "2024-03-05/deeper/shot.png");  // missing levels join the canonical ancestor
  r.contain(cap / "in/shot.png");
  EXPECT_EQ(refusal([&] { r.contain(cap / "out/shot.png"); }), kEscapes);
  EXPECT_EQ(refusal([&] { r.contain(cap / "real/../../x.png"); }), kEscapes);
  EXPECT_EQ(refusal([&] { r.contain(cap / "missing/../../x.png"); }), "invalid destination output path");
  EXPECT_EQ(refusal([&] { r.contain(dir / "data/capture/x.png"); }), kEscapes);  // a prefix of bytes is not enough
  EXPECT_EQ(refusal([] { destination::canonical_path("no/such/relative"); }), "destination path has no existing ancestor");
  EXPECT_EQ(destination::canonical_path(cap / "in/a/b"), cap / "real/a/b");
  // Some two thousand missing folders: walked up to the existing ancestor
  // without running out of stack.
  std::string deep;
  while ((cap / deep).native().size() < 4000) deep += "a/";
  deep += "x.png";
  EXPECT_EQ(destination::canonical_path(cap / deep), cap / deep);
  EXPECT_EQ(refusal([&] { destination::resolve_with(dest, deep); }), "(accepted)");
}

TEST_F(ResolveTest, ALinkSwappedAfterTheCheckCannotRedirectTheFile) {
  Resolved r = destination::resolve_with(dest, "run/x.png");
  const fs::path file = cap / "run/x.png";
  fs::create_directory(cap / "run");
  r.contain(file);

  // Swapped between the check and the anchoring that precedes creation:
  // anchoring checks again on the path it then walks without links.
  fs::rename(cap / "run", cap / "run-moved");
  fs::create_directory_symlink(outside, cap / "run");
  EXPECT_EQ(refusal([&] { r.anchor(file); }), kEscapes);

  // Swapped after anchoring: every folder is held open, and the chain check
  // made before the file is created sees the swap.
  fs::remove(cap / "run");
  fs::rename(cap / "run-moved", cap / "run");
  auto anchored = r.anchor(file);
  ASSERT_TRUE(anchored);
  EXPECT_EQ(anchored->path, fs::canonical(cap / "run"));
  fs::rename(cap / "run", cap / "run-moved");
  fs::create_directory_symlink(outside, cap / "run");
  EXPECT_EQ(refusal([&] { storage::output_directory::verify_anchor(*anchored->directory); }),
            "export folder changed; review its location before continuing: " + (cap / "run").string());
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(Resolved{}.anchor("/x"));
}

TEST_F(ResolveTest, AnchoringCreatesMissingFoldersInside) {
  Resolved r = destination::resolve_with(dest, "a/b/x.png");
  auto anchored = r.anchor(cap / "in/a/b/x.png");
  ASSERT_TRUE(anchored);
  EXPECT_TRUE(fs::is_directory(cap / "real/a/b"));
  storage::output_directory::verify_anchor(*anchored->directory);
  int fd = ::openat(anchored->directory->fd(), "x.png", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(fs::exists(cap / "real/a/b/x.png"));
  EXPECT_EQ(refusal([&] { r.anchor(cap); }), "capture output must name a file");
}
