// The namespace output guard against real directories: by path, through a
// moved parent, through aliases, and without any file-system access when no
// namespace is reserved.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <unistd.h>

#include "fixtures/error_of.hpp"
#include "statefile/test_support.hpp"
#include "storage/namespaces.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_fixtures::error_of;
namespace fs = std::filesystem;

namespace {

// Compared as a whole string, so a change in the guard's wording fails every refusal case below.
constexpr const char* kRefused =
    "output belongs to a reserved task namespace; ordinary writable dataset and capture operations are refused";

// Follow::no takes the status of the entry itself, so a symbolic link would yield its own identity
// and not that of its target.
Identity identity_of(const fs::path& p) {
  return Identity::from_metadata(statefile::status(p, statefile::Follow::no).value());
}

// Builds the ledger entry for a reserved directory. The directory must already exist, because its
// identity and its parent's are read from the disk at this moment; a later rename leaves the
// recorded paths stale but the identities still true.
Entry namespace_entry(const fs::path& dir, Phase phase) {
  Entry e;
  e.id = std::string(32, 'b');
  e.path = dir.string();
  e.base = dir.parent_path().string();
  e.identity = identity_of(dir);
  e.reserved = 4096;
  e.changed = true;
  e.namespace_ = NamespaceRecord{4096, phase, false, identity_of(dir.parent_path())};
  return e;
}

// Counts the guard's questions and answers them from the real disk.
class CountingProbe final : public namespace_::GuardProbe {
 public:
  Result<std::string> real_path(const std::string& path) const override {
    ++calls;
    return namespace_::system_probe().real_path(path);
  }
  Result<statefile::Status> status(const fs::path& path) const override {
    ++calls;
    return namespace_::system_probe().status(path);
  }
  // Mutable because the probe's overrides are const and still have to count.
  mutable int calls = 0;
};

class Guard : public ::testing::Test {
 protected:
  // The temporary path is made canonical so that recorded paths hold no links from the system's
  // own temporary folder.
  Guard() : root_(fs::canonical(tmp_.path())) {
    fs::create_directories(root_ / "old" / "ns" / "db");
    fs::create_directories(root_ / "other");
  }
  // Must stay declared before root_, whose initialiser reads its path.
  rdv_test::TempDir tmp_;
  fs::path root_;
};

}  // namespace

TEST_F(Guard, RefusesOutputsInsideANamespaceByPathOrByIdentity) {
  const fs::path ns = root_ / "old" / "ns";
  // Both entries describe the same directory and differ only in phase, so any difference in the
  // results comes from the phase.
  std::vector<Entry> retained{namespace_entry(ns, Phase::retained)};
  std::vector<Entry> pending{namespace_entry(ns, Phase::pending)};
  fs::create_symlink(root_ / "old", root_ / "alias");
  fs::create_symlink(root_ / "missing", root_ / "dangling");

  struct Case {
    const char* what;
    fs::path output;
    std::string retained_error;
    std::string pending_error;
  };
  const std::string none = "(no error)";
  std::vector<Case> cases = {
      {"inside", ns / "x.duckdb", kRefused, kRefused},
      {"below a missing subfolder", ns / "new" / "deeper" / "x.png", kRefused, kRefused},
      {"the namespace itself", ns, kRefused, kRefused},
      {"through an alias of its parent", root_ / "alias" / "ns" / "db" / "x", kRefused, kRefused},
      {"a sibling", root_ / "other" / "x.png", none, none},
      {"a sibling whose name extends the namespace's", root_ / "old" / "ns2" / "x", none, none},
      {"a dangling alias", root_ / "dangling", "cannot resolve a dangling task namespace alias",
       "cannot resolve a dangling task namespace alias"},
      {"an empty path", fs::path(), "cannot make an empty path absolute", "cannot make an empty path absolute"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { namespace_::guard_output(retained, c.output); }), c.retained_error) << c.what;
    EXPECT_EQ(error_of([&] { namespace_::guard_output(pending, c.output); }), c.pending_error) << c.what;
  }

  // The parent moved: the old path no longer leads there, but the directory
  // is the same one, so a published namespace still refuses it.
  fs::rename(root_ / "old", root_ / "moved");
  // Only the identity of ns can match here: the recorded path still says old/ns, while the output
  // resolves to moved/ns/db/new.png.
  const fs::path moved = root_ / "moved" / "ns" / "db" / "new.png";
  EXPECT_EQ(error_of([&] { namespace_::guard_output(retained, moved); }), kRefused);
  // A pending entry does not follow the directory through the rename, so the output that the
  // retained entry refuses is let through.
  EXPECT_EQ(error_of([&] { namespace_::guard_output(pending, moved); }), "(no error)");
}

TEST_F(Guard, MakesARelativeOutputAbsoluteAgainstTheWorkingDirectory) {
  std::vector<Entry> entries{namespace_entry(root_ / "old" / "ns", Phase::active)};
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process, so both results are kept as strings and
  // the directory is put back before anything is checked. From old, "ns/relative.png" becomes
  // old/ns/relative.png, which is inside, and "relative.png" becomes old/relative.png, which is
  // beside it.
  fs::current_path(root_ / "old");
  std::string inside = error_of([&] { namespace_::guard_output(entries, "ns/relative.png"); });
  std::string outside = error_of([&] { namespace_::guard_output(entries, "relative.png"); });
  fs::current_path(before);
  EXPECT_EQ(inside, kRefused);
  EXPECT_EQ(outside, "(no error)");
}

TEST_F(Guard, AsksTheDiskNothingWithoutNamespaceEntries) {
  // An ordinary entry: its namespace_ is left unset, so it reserves nothing.
  Entry capture;
  capture.id = std::string(32, 'c');
  capture.path = (root_ / "other" / "a.png").string();
  std::vector<Entry> entries{capture};
  CountingProbe probe;
  namespace_::guard_output(entries, root_ / "other" / "b.png", probe);
  // An empty output is an error once a namespace is reserved, as the table above shows. Here it
  // must pass, which shows that the guard returns before it looks at the path.
  namespace_::guard_output({}, fs::path(), probe);
  EXPECT_EQ(probe.calls, 0);

  // One namespace entry among ordinary ones is enough to make the guard ask. This also proves that
  // the probe is really used, so the zero above means something.
  entries.push_back(namespace_entry(root_ / "old" / "ns", Phase::retained));
  namespace_::guard_output(entries, root_ / "other" / "b.png", probe);
  EXPECT_GT(probe.calls, 0);
}
