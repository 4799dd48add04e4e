// The setup store: saves, listings with damaged files, lookups, removal
// and the lock.

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "naming/scratch.hpp"
#include "setup/sample.hpp"
#include "setup/store.hpp"

using namespace rudivedava;
using scratch::sample_setup;
namespace fs = std::filesystem;

namespace {

class StoreTest : public ::testing::Test {
 protected:
  scratch::TempDir dir;
  fs::path folder = dir / "state/setups";
  setup::Store store{folder};

  void put(const std::string& file, const std::string& text) { scratch::touch(folder / file, text); }

  template <class Fn>
  static Error failure(Fn&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e;
    }
    return Error("(accepted)");
  }
};

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

TEST_F(StoreTest, SavesPrivatelyAndReadsBack) {
  EXPECT_TRUE(store.list().empty());  // a missing folder lists as empty
  fs::path written = store.save(sample_setup(), false);
  EXPECT_EQ(written, folder / "line-2.json");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(written), 0600u);
  EXPECT_EQ(scratch::slurp(written), setup::encode_pretty(sample_setup()));
  EXPECT_EQ(store.get("LINE-2"), sample_setup());
  EXPECT_FALSE(fs::exists(folder / (".line-2.json." + std::to_string(::getpid()) + ".tmp")));
  EXPECT_TRUE(fs::exists(folder / "setups.lock"));

  auto summaries = store.list();
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].name, "line-2");
  EXPECT_EQ(summaries[0].values, 4u);
  EXPECT_EQ(summaries[0].serial, "7");
  EXPECT_FALSE(summaries[0].status);
}

TEST_F(StoreTest, NamesAreUniqueIgnoringCase) {
  store.save(sample_setup(), false);
  EXPECT_EQ(failure([&] { store.save(sample_setup("Line-2"), false); }).text(),
            "A setup named Line-2 exists; pass --replace to overwrite it");
  store.save(sample_setup("Line-2"), true);
  EXPECT_EQ(store.get("line-2").name, "Line-2");
  EXPECT_EQ(store.list().size(), 1u);
}

TEST_F(StoreTest, AtMost128Setups) {
  for (int i = 0; i < 128; ++i) store.save(sample_setup("s" + std::to_string(i)), false);
  // Entries that are not setups do not count.
  for (const char* other : {".line-2.json.88.tmp", "notes.txt", "con.json", ".json"}) put(other, "x");
  EXPECT_EQ(failure([&] { store.save(sample_setup("new"), false); }).text(),
            "128 setups are saved; delete one first (rudivedava setup delete NAME)");
  store.save(sample_setup("s5"), true);
  EXPECT_EQ(store.list().size(), 128u);
}

TEST_F(StoreTest, DamagedFilesAreListedWithTheirReason) {
  store.save(sample_setup("a"), false);
  put("Foo.json", setup::encode_pretty(sample_setup("Foo")));
  std::string misnamed = setup::encode_pretty(sample_setup("a"));
  put("b.json", misnamed);
  put("c.json", R"({"version":2,"name":"c"})");
  put("d.json", "{ not json");
  put("e.json", std::string(setup::kMaxBytes + 1, ' '));
  setup::Setup noted = sample_setup("f");
  noted.note = "tab here";
  std::string with_tab = setup::encode_pretty(noted);
  with_tab.replace(with_tab.find("tab here"), 8, "tab\\there");
  put("f.json", with_tab);

  auto list = store.list();
  ASSERT_EQ(list.size(), 7u);
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "Foo"}));
  auto by = [&](std::string_view n) {
    return *std::find_if(list.begin(), list.end(), [&](const setup::Summary& s) { return s.name == n; });
  };
  EXPECT_EQ(by("Foo").status, setup::SummaryStatus::unreadable);
  EXPECT_EQ(by("Foo").reason,
            "Foo.json has capital letters; Rudivedava names setup files in lower case. Rename it to foo.json");
  EXPECT_EQ(by("b").reason, "b.json holds a setup named a, not b");
  EXPECT_EQ(by("b").values, 0u);
  EXPECT_EQ(by("c").status, setup::SummaryStatus::newer_version);
  EXPECT_EQ(by("e").reason, "e.json is larger than 256 KiB; it is not a setup");
  EXPECT_EQ(by("f").note, "tab here");  // control characters of a note read back as spaces
  EXPECT_FALSE(by("f").status);

  setup::Loaded loaded = store.load();
  EXPECT_EQ(loaded.setups.size(), 2u);
  EXPECT_EQ(loaded.unreadable, (std::vector<std::string>{"Foo.json", "b.json", "c.json", "d.json", "e.json"}));

  Error b = failure([&] { store.get("b"); });
  EXPECT_EQ(b.category(), Category::unavailable);
  EXPECT_EQ(b.text(),
            "Setup b cannot be read: b.json holds a setup named a, not b. Save it under this name with: rudivedava "
            "setup import " + (folder / "b.json").string() + " --name b --replace, or remove the copy with: "
            "rudivedava setup delete b");
  Error c = failure([&] { store.get("c"); });
  EXPECT_EQ(c.category(), Category::unsupported);
  EXPECT_EQ(failure([&] { store.save(sample_setup("c"), false); }).text(),
            "A setup named c exists but was saved by a newer Rudivedava; pass --replace to overwrite it");
  EXPECT_EQ(failure([&] { store.save(sample_setup("d"), false); }).text(),
            "A setup named d exists but cannot be read; pass --replace to overwrite it");

  // Damaged and capital-letter files can always be removed by name.
  EXPECT_EQ(store.remove("d").readable, false);
  EXPECT_EQ(store.remove("Foo").name, "Foo");
  EXPECT_FALSE(fs::exists(folder / "Foo.json"));
  setup::Removed a = store.remove("A");
  EXPECT_EQ(a.name, "a");
  EXPECT_TRUE(a.readable);
}

TEST_F(StoreTest, NotFoundSuggestsTheClosestName) {
  EXPECT_EQ(failure([&] { store.get("line2"); }).text(), "No saved setup named line2. See rudivedava setup list");
  store.save(sample_setup("line-2"), false);
  store.save(sample_setup("line-3"), false);
  Error e = failure([&] { store.get("line2"); });
  EXPECT_EQ(e.category(), Category::unavailable);
  EXPECT_EQ(e.text(), "No saved setup named line2. Did you mean line-2? See rudivedava setup list");
  EXPECT_EQ(failure([&] { store.remove("zzz"); }).text(), "No saved setup named zzz. See rudivedava setup list");
  EXPECT_EQ(failure([&] { store.get("con"); }).text(),
            "Setup names are 1-64 letters, digits, '.', '-' and '_', cannot start or end with '.', and cannot be a "
            "reserved Windows name such as con or nul");
}

TEST_F(StoreTest, ChangesNeedAPrivateFolderButListingsDoNot) {
  store.save(sample_setup(), false);
  fs::permissions(folder, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
  EXPECT_EQ(failure([&] { store.save(sample_setup("x"), false); }).text(),
            "session directory must be private (chmod 700 " + folder.string() + ")");
  EXPECT_EQ(failure([&] { store.remove("line-2"); }).text(),
            "session directory must be private (chmod 700 " + folder.string() + ")");
  EXPECT_EQ(store.list().size(), 1u);
  // A refused document touches nothing.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  setup::Setup bad = sample_setup("y");
  bad.values.clear();
  EXPECT_EQ(failure([&] { store.save(bad, false); }).text(), "setup y has no values to restore");
  EXPECT_FALSE(fs::exists(folder / "y.json"));
}

TEST_F(StoreTest, ConcurrentSavesOfOneNewNameLetOneWin) {
  std::atomic<int> saved{0}, taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      try {
        store.save(sample_setup("race"), false);
        ++saved;
      } catch (const Error& e) {
        if (e.text().starts_with("A setup named race exists")) ++taken;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(saved.load(), 1);
  EXPECT_EQ(taken.load(), 5);
}

TEST(SetupStoreSession, FollowsTheSessionDirectory) {
  scratch::TempDir dir;
  scratch::SessionDir session(dir.path());
  EXPECT_EQ(setup::Store::session().folder(), dir / "setups");
}
