// Plans and the allocator: numbering, races between writers, never
// overwriting.

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "naming/namer.hpp"
#include "naming/scratch.hpp"
#include "naming/writer.hpp"

using namespace rudivedava;
using naming::Namer;
using naming::OnExists;
using naming::Plan;
namespace fs = std::filesystem;

namespace {

// Exercises plans and the allocator against real files in a scratch folder. A test turns output
// text into a plan, asks a namer for candidates and compares the paths. Asking creates no file,
// yet a namer remembers the numbers it handed out, so a later call on the same namer moves on; a
// new namer is built where the folder has to be read again. The helpers fix the time to noon on a
// day in March 2024, at zero offset, unless a test overrides it.
naming::NamingTime day(int d, int h = 12) {
  using namespace std::chrono;
  return naming::NamingTime{sys_days{year{2024} / 3 / d} + hours{h}, seconds{0}};
}

naming::Values values(std::string label = "cam", naming::NamingTime t = day(5)) {
  return naming::Values{std::move(label), t, {}, 0};
}

// Discards the name on success, but the call still uses up a number in `n`, so a test that goes on
// with the same namer has to allow for that.
std::string error_of(Namer& n, const Plan& p, const naming::Values& v, OnExists rule = OnExists::fail) {
  return rdv_fixtures::error_of([&] { n.candidate(p, v, rule); }, "(accepted)");
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and
// numbering cannot leak between them.
class NamerTest : public ::testing::Test {
 protected:
  scratch::TempDir dir;
  std::string at(const std::string& rest) const { return (dir.path() / rest).string(); }
};

}  // namespace

// The frame count decides what a bare name means: "shots" is a folder for 5 frames but the file
// shots.jpg for 1, unless a folder of that name already exists. A template ending in a slash gets
// frame-{seq} appended, and an extension that is already there, such as .raw, is kept.
TEST_F(NamerTest, WhatAnOutputTextMeans) {
  fs::create_directory(dir / "existing");
  struct Case {
    std::string output;
    std::uint32_t frames;
    Plan::Kind kind;
    std::string text;
  } cases[] = {
      {"-", 3, Plan::Kind::standard_output, ""},
      {at("shots/"), 1, Plan::Kind::folder, at("shots/")},
      {at("shots"), 5, Plan::Kind::folder, at("shots")},
      {at("shots"), 1, Plan::Kind::single_file, at("shots.jpg")},
      {at("existing"), 1, Plan::Kind::folder, at("existing")},
      {at("a.b/{camera}/"), 1, Plan::Kind::template_text, at("a.b/{camera}/frame-{seq}.jpg")},
      {at("{camera}.raw"), 1, Plan::Kind::template_text, at("{camera}.raw")},
  };
  for (const auto& c : cases) {
    Plan p(c.output, c.frames, "jpeg");
    EXPECT_EQ(p.kind(), c.kind) << c.output;
    EXPECT_EQ(p.text(), c.text) << c.output;
  }
  EXPECT_EQ(Plan("-", 1, "png").describe(), "-");
  EXPECT_TRUE(Plan(at("x.png"), 1, "png").is_static());
  // {frame} comes from the values passed in, so such a name is fixed in advance; {seq} and folder
  // outputs depend on what the allocator finds.
  EXPECT_TRUE(Plan(at("x-{frame}.png"), 1, "png").is_static());
  EXPECT_FALSE(Plan(at("x-{seq}.png"), 1, "png").is_static());
  EXPECT_FALSE(Plan(at("x/"), 1, "png").is_static());
  Namer n;
  EXPECT_EQ(error_of(n, Plan("-", 1, "png"), values()), "stdout output has no file name");
}

TEST_F(NamerTest, FolderNumbersContinueAfterExistingFiles) {
  for (int i = 1; i <= 3; ++i) scratch::touch(dir / ("shots/frame-00000" + std::to_string(i) + ".png"));
  scratch::touch(dir / "shots/frame-000009.jpg");  // another pattern
  Namer n;
  Plan p(at("shots/"), 1, "png");
  EXPECT_EQ(n.candidate(p, values(), OnExists::fail), dir / "shots/frame-000004.png");
  // A folder that does not exist yet is no error; its numbering starts at 1.
  EXPECT_EQ(n.candidate(Plan(at("missing/"), 1, "png"), values(), OnExists::fail), dir / "missing/frame-000001.png");
  // shots and shots/ are one folder for the allocator.
  EXPECT_EQ(n.candidate(Plan(at("shots"), 2, "png"), values(), OnExists::fail), dir / "shots/frame-000005.png");
}

TEST_F(NamerTest, TemplateNumbersComeFromTheFolderOnceThenFromMemory) {
  scratch::touch(dir / "cam-0009.png");
  // Numbers match whatever their padding: 12 beats 0009, and the next name is written with four
  // digits again as 0013.
  scratch::touch(dir / "cam-12.png");
  scratch::touch(dir / "cam-4294967296.png");  // beyond 32 bits: no match
  Namer n;
  Plan p(at("{camera}-{seq}"), 1, "png");
  EXPECT_EQ(p.text(), at("{camera}-{seq}.png"));
  EXPECT_EQ(n.candidate(p, values(), OnExists::fail), dir / "cam-0013.png");
  scratch::touch(dir / "cam-0100.png");  // someone else, later: not listed again
  EXPECT_EQ(n.candidate(p, values(), OnExists::fail), dir / "cam-0014.png");
  Namer fresh;
  EXPECT_EQ(fresh.candidate(p, values(), OnExists::fail), dir / "cam-0101.png");
  // Still 101 although `fresh` was just given that number: peeking reads the folder, and no file
  // cam-0101.png was written.
  EXPECT_EQ(naming::peek_next(at("{camera}-{seq}.png"), "cam", day(5)), 101u);
  // Peeking takes no tag values, so a template with a tag has no answer, and neither has one
  // without {seq}.
  EXPECT_EQ(naming::peek_next(at("{tag:x}-{seq}.png"), "cam", day(5)), std::nullopt);
  EXPECT_EQ(naming::peek_next(at("{camera}.png"), "cam", day(5)), std::nullopt);
}

TEST_F(NamerTest, FilesBeingWrittenAreNotListedButIncompleteOnesKeepTheirNumber) {
  scratch::touch(dir / "cam-0003.png");
  scratch::touch(dir / ".cam-0009.png.writing");  // takes its number by exclusive creation
  Namer n;
  Plan p(at("{camera}-{seq}"), 1, "png");
  EXPECT_EQ(n.candidate(p, values(), OnExists::fail), dir / "cam-0004.png");
  scratch::touch(dir / "cam-0007.png.incomplete");  // a save that never finished
  Namer fresh;
  EXPECT_EQ(fresh.candidate(p, values(), OnExists::fail), dir / "cam-0008.png");
}

// A date in the folder part selects a separate folder with its own count, so day 5 continues at 8
// while day 6 starts at 1. A date in the file name matches any day, so 0041 from March 1 leads to
// 0042 and then 0043 on different days.
TEST_F(NamerTest, StampsMatchAnyDayButFoldersAreTheirOwn) {
  Namer n;
  Plan per_day(at("{date}/{seq}.png"), 1, "png");
  scratch::touch(dir / "2024-03-05/0007.png");
  EXPECT_EQ(n.candidate(per_day, values("cam", day(5)), OnExists::fail), dir / "2024-03-05/0008.png");
  EXPECT_EQ(n.candidate(per_day, values("cam", day(6)), OnExists::fail), dir / "2024-03-06/0001.png");

  Plan across(at("{camera}-{date}-{seq}.png"), 1, "png");
  scratch::touch(dir / "cam-2024-03-01-0041.png");
  Namer m;
  EXPECT_EQ(m.candidate(across, values("cam", day(5)), OnExists::fail), dir / "cam-2024-03-05-0042.png");
  EXPECT_EQ(m.candidate(across, values("cam", day(6)), OnExists::fail), dir / "cam-2024-03-06-0043.png");
}

TEST_F(NamerTest, EveryPlaceholderInOneTemplate) {
  naming::Values v{"cam", day(5, 9), {{"line", " L 1 "}}, 2};
  Plan p(at("{camera}/{date}/{tag:line}_{time}_{datetime}_{frame}_{seq}"), 3, "png");
  // An existing file of another hour counts; one of another frame does not.
  scratch::touch(dir / "cam/2024-03-05/L 1_070000_20240305-070000_000003_0005.png");
  // The frame index 2 is written as 000003, so this file with 000002 belongs to another series and
  // its 50 is ignored; the 0005 above gives 0006.
  scratch::touch(dir / "cam/2024-03-05/L 1_070000_20240305-070000_000002_0050.png");
  Namer n;
  EXPECT_EQ(n.candidate(p, v, OnExists::fail), dir / "cam/2024-03-05/L 1_090000_20240305-090000_000003_0006.png");
  v.context.clear();
  // A refused request must not leave an entry behind, so the count is compared before and after.
  const std::size_t before = n.patterns();
  EXPECT_EQ(error_of(n, p, v),
            "capture output uses {tag:line} but the capture tag 'line' is empty; fill it in (--context line=VALUE) "
            "or change the file name pattern");
  EXPECT_EQ(n.patterns(), before);
  // The plan is built outside the lambda that catches errors, so the refusal has to come from the
  // candidate call and not from construction.
  EXPECT_EQ(error_of(n, Plan::numbered_template(at("{seq}-{seq}")), v), "capture output may use {seq} only once");
}

TEST_F(NamerTest, SingleNamesUnderBothRules) {
  scratch::touch(dir / "shot.png");
  scratch::touch(dir / ".hidden");
  Namer n;
  Plan p(at("shot.png"), 1, "png");
  // Caught by hand because the test needs the Error object itself: adding context must not lose
  // the mark that is_exists looks for.
  try {
    n.candidate(p, values(), OnExists::fail);
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(naming::is_exists(e));
    EXPECT_TRUE(naming::is_exists(e.context("outer")));
    EXPECT_EQ(e.text(), "output already exists: " + at("shot.png") +
                            "; Rudivedava never overwrites files, so choose a new name");
  }
  EXPECT_EQ(n.candidate(p, values(), OnExists::number), dir / "shot-0001.png");
  // No file was written for 0001, so moving on to 0002 shows that numbers for single names are
  // remembered as well.
  EXPECT_EQ(n.candidate(p, values(), OnExists::number), dir / "shot-0002.png");
  // A leading dot does not start an extension: the whole of .hidden is the stem, and the number
  // goes at its end.
  EXPECT_EQ(n.candidate(Plan(at(".hidden"), 1, "png"), values(), OnExists::number), dir / ".hidden-0001");
  EXPECT_EQ(n.candidate(Plan(at("free.png"), 1, "png"), values(), OnExists::number), dir / "free.png");
  // A template without {seq} follows the single-name rule.
  scratch::touch(dir / "cam.png");
  EXPECT_EQ(n.candidate(Plan(at("{camera}"), 1, "png"), values(), OnExists::number), dir / "cam-0001.png");
}

TEST_F(NamerTest, DanglingLinksAndExhaustion) {
  fs::create_directory(dir / "f");
  // The link's target does not exist, so a check that follows links would call this name free; it
  // has to count as taken.
  fs::create_symlink(dir / "nowhere", dir / "f/frame-000001.png");
  Namer n;
  EXPECT_EQ(n.candidate(Plan(at("f/"), 1, "png"), values(), OnExists::fail), dir / "f/frame-000002.png");
  // Eleven nines do not fit in 32 bits, so the file is ignored and numbering starts at 1. The
  // eight nines added below do count and leave no higher number to hand out.
  scratch::touch(dir / "g/frame-99999999999.png");
  EXPECT_EQ(Namer().candidate(Plan(at("g/"), 1, "png"), values(), OnExists::fail), dir / "g/frame-000001.png");
  scratch::touch(dir / "g/frame-99999999.png");
  // A new namer is needed for the folder to be listed again with the file just added.
  Namer m;
  EXPECT_EQ(error_of(m, Plan(at("g/"), 1, "png"), values()),
            "no free file name for " + at("g/") + "; choose another output");
}

TEST_F(NamerTest, UninspectableNamesAreNotTakenForFree) {
  // A name below a plain file cannot be looked up ("not a directory"): that
  // is neither free nor taken.
  scratch::touch(dir / "plain");
  Namer n;
  EXPECT_EQ(error_of(n, Plan(at("plain/x.png"), 1, "png"), values()),
            "capture output cannot be inspected: " + at("plain/x.png") + "; check directory permissions: Not a directory");
  EXPECT_EQ(error_of(n, Plan(at("plain/"), 2, "png"), values()),
            "capture output cannot be inspected: " + at("plain/frame-000001.png") +
                "; check directory permissions: Not a directory");
  // Neither failed lookup may be remembered as a pattern.
  EXPECT_EQ(n.patterns(), 0u);
}

TEST_F(NamerTest, MemoryHoldsAtMost256Patterns) {
  Namer n;
  for (int i = 0; i < 256; ++i) n.candidate(Plan(at("d" + std::to_string(i) + "/"), 2, "png"), values(), OnExists::fail);
  EXPECT_EQ(n.patterns(), 256u);
  n.candidate(Plan(at("d0/"), 2, "png"), values(), OnExists::fail);  // a known pattern keeps the map
  EXPECT_EQ(n.patterns(), 256u);
  // The 257th pattern empties the full map before it is stored, which leaves just this one.
  n.candidate(Plan(at("new/"), 2, "png"), values(), OnExists::fail);
  EXPECT_EQ(n.patterns(), 1u);
}

// Threads 0, 2, 4 and 6 go through one namer, the other four through their own, so both the mutex
// and exclusive creation are put to the test. All together save 8 * 40 = 320 files.
TEST_F(NamerTest, ThreadsSharingOrNotNeverGetTheSameName) {
  constexpr int kThreads = 8, kEach = 40;
  Plan p(at("race/{camera}-{seq}.png"), kEach, "png");
  fs::create_directory(dir / "race");
  Namer shared;
  std::mutex shared_mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half the writers share one allocator, the others each have their
      // own, as separate jobs would.
      Namer own;
      std::mutex own_mutex;
      bool share = t % 2 == 0;
      for (int i = 0; i < kEach; ++i) {
        // Namer and mutex must be picked as a pair: the shared namer under a thread's own mutex
        // would be used by several threads without a common lock.
        scratch::save_next(share ? shared : own, share ? shared_mutex : own_mutex, p, values(),
                           std::to_string(t) + ":" + std::to_string(i));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> contents;
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir / "race")) {
    ++files;
    contents.insert(scratch::slurp(e.path()));
  }
  EXPECT_EQ(files, static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(contents.size(), files);  // every write landed in a file of its own
}

TEST(NamingOnExists, Words) {
  EXPECT_EQ(OnExists::from_name("number"), OnExists::number);
  EXPECT_EQ(OnExists::from_name("fail").word(), "fail");
  EXPECT_EQ(OnExists(OnExists::number).help(), "Write `stem-0001.ext`, `stem-0002.ext`, ... instead");
  try {
    OnExists::from_name("Number");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "unknown variant `Number`, expected `fail` or `number`");
  }
  // Besides plain words, the reader takes a variant written as an object with a null value.
  json::Value v = json::parse(R"({"number":null})");
  EXPECT_EQ(OnExists::deserialize(json::In(v)), OnExists::number);
  v = json::parse(R"("overwrite")");
  EXPECT_THROW(OnExists::deserialize(json::In(v)), Error);
}
