// The action log and its reader on temporary directories: privacy of
// directories and files, run ids, records and their ceilings, the
// sanitizer, retention with a live run, and reading back.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "assistant/log/log.hpp"
#include "assistant/log/reader.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "scrub/scrub.hpp"

namespace rudivedava::assistant::log {
namespace {

namespace fs = std::filesystem;
using rdv_fixtures::error_of;
using rdv_fixtures::TempDir;

constexpr std::uint64_t kNow = 1'798'437'600'000;  // 2026-12-28T06:00:00Z

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The inner scope closes the stream, and so flushes it, before the mode is set. The explicit chmod
// makes the mode exact whatever the umask; tests that need a readable log rely on the 0600
// default.
void write_file(const fs::path& path, std::string_view bytes, mode_t mode = 0600) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ::chmod(path.c_str(), mode);
}

// Uses lstat so that a link would report its own mode, not its target's. The mask leaves just the
// permission bits.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The n-th run id of one day, oldest first.
std::string nth_id(int n) {
  // The number appears in decimal as the time and in hex as the suffix, so 10 gives
  // r-20261228-000010-000a. Zero padding makes name order equal numeric order, which the retention
  // tests depend on.
  char id[32];
  std::snprintf(id, sizeof id, "r-20261228-%06d-%04x", n, n);
  return id;
}

// One log line as the writer forms it.
std::string line(const std::string& id, int seq, std::string_view kind, std::string_view extra = "") {
  // `extra` is pasted in as raw JSON members and must end with a comma when not empty. The time is
  // 1000 plus the sequence number, so a first record has t = 1001.
  return "{" + std::string(extra) + "\"kind\":\"" + std::string(kind) + "\",\"run\":\"" + id + "\",\"seq\":" +
         std::to_string(seq) + ",\"t\":" + std::to_string(1000 + seq) + ",\"v\":1}\n";
}

// Both `assistant` and `runs` are set to 0700 because the log code refuses either one when it is
// open to others. `tmp` is declared before `dir`, whose initializer uses it.
struct RunsDir {
  TempDir tmp{"rdv-runs"};
  fs::path dir = tmp.path() / "assistant" / "runs";
  RunsDir() {
    fs::create_directories(dir);
    ::chmod((tmp.path() / "assistant").c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
  }
};

TEST(ActionLog, CreatesPrivateDirectoriesAndFiles) {
  TempDir tmp("rdv-log");
  {
    rdv_fixtures::ScopedEnv env("RUDIVEDAVA_SESSION_DIR", tmp.path().string());
    EXPECT_EQ(directory(), tmp.path() / "assistant" / "runs");
  }
  const fs::path dir = tmp.path() / "state" / "assistant" / "runs";
  // None of `state`, `assistant` or `runs` exists yet, so this call has to create the whole chain.
  ActionLog log = ActionLog::create(dir, kNow);
  EXPECT_EQ(mode_of(tmp.path() / "state"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(log.path()), 0600u);
  EXPECT_TRUE(log.run_id().starts_with("r-20261228-060000-")) << log.run_id();
  EXPECT_TRUE(valid_run_id(log.run_id()));
  // The log reports its resolved path, so the expected directory is canonicalized too; a temporary
  // directory reached through a link would otherwise compare unequal.
  EXPECT_EQ(log.path(), fs::canonical(dir) / (log.run_id() + ".jsonl"));
  EXPECT_EQ(read_file(log.path()), "");

  // An open "assistant" parent or a runs directory that is a link is refused.
  ::chmod((tmp.path() / "state" / "assistant").c_str(), 0750);
  // Group access on the parent is enough to refuse, even while the runs directory itself is still
  // 0700. Listing applies the same check as creating.
  EXPECT_EQ(error_of([&] { ActionLog::create(dir, kNow); }), kOpenDirectory);
  EXPECT_EQ(error_of([&] { list_logs(dir); }), kOpenDirectory);
  ::chmod((tmp.path() / "state" / "assistant").c_str(), 0700);
  ::chmod(dir.c_str(), 0740);
  EXPECT_EQ(error_of([&] { ActionLog::create(dir, kNow); }), kOpenDirectory);
  EXPECT_EQ(error_of([&] { read_records(dir, log.run_id()); }), kOpenDirectory);
  ::chmod(dir.c_str(), 0700);
  // The link points to a directory that is private again, so the refusal comes from the link
  // itself, and it has its own error text.
  const fs::path link = tmp.path() / "state" / "assistant" / "linked";
  fs::create_directory_symlink(dir, link);
  EXPECT_EQ(error_of([&] { ActionLog::create(link, kNow); }), kNotDirectory);
  EXPECT_EQ(error_of([&] { list_logs(link); }), kNotDirectory);
}

// The id check covers shape, not meaning: 99999999-999999 passes although it is no real date. The
// suffix is exactly four hex digits in either case.
TEST(ActionLog, RunIdsHaveOneShape) {
  struct Case {
    const char* id;
    bool valid;
  };
  const Case cases[] = {
      {"r-20261228-060000-0a9F", true}, {"r-99999999-999999-ffff", true}, {"r-20261228-060000-0a9", false},
      {"r-20261228-060000-0a9ff", false}, {"x-20261228-060000-0a9f", false}, {"r-2026122a-060000-0a9f", false},
      {"r-20261228_060000-0a9f", false}, {"r-20261228-06000x-0a9f", false}, {"r-20261228-060000-0a9g", false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_run_id(c.id), c.valid) << c.id;

  RunsDir runs;
  // Stands in for the random source: it fills the two suffix bytes and returns whether it
  // succeeded. Zeros give the suffix 0000.
  auto zeros = [](std::uint8_t (&b)[2]) {
    b[0] = b[1] = 0;
    return true;
  };
  // With that name taken and a source that keeps repeating itself, creation must give up with an
  // error, not loop forever.
  write_file(runs.dir / "r-20261228-060000-0000.jsonl", "");
  EXPECT_EQ(error_of([&] { ActionLog::create(runs.dir, kNow, zeros); }), "Could not allocate a unique assistant run ID.");
  int calls = 0;
  // The first draw collides with the existing 0000 file and the second gives 0001, so one
  // collision costs a retry and not the run.
  auto second_free = [&](std::uint8_t (&b)[2]) {
    b[0] = 0;
    b[1] = calls++ == 0 ? 0 : 1;
    return true;
  };
  EXPECT_EQ(ActionLog::create(runs.dir, kNow, second_free).run_id(), "r-20261228-060000-0001");
  // This is the first millisecond of the year 10000, whose date would no longer fit the eight
  // digits of a run id.
  EXPECT_EQ(error_of([&] { ActionLog::create(runs.dir, 253'402'300'800'000); }),
            "Use an action-log timestamp before the year 10000.");
  // A source that fails is reported differently from one that keeps colliding.
  EXPECT_EQ(error_of([&] { ActionLog::create(runs.dir, kNow, [](std::uint8_t (&)[2]) { return false; }); }),
            "Could not allocate an assistant run ID.");
}

TEST(ActionLog, RecordsCarryTheEnvelopeAndOnlyTheKindsFields) {
  RunsDir runs;
  ActionLog log = ActionLog::create(runs.dir, kNow);
  // `bogus` is not a field of this kind and is dropped. The caller's seq of 99 loses to the log's
  // own counter, so a payload can't forge the envelope.
  const json::Value first = log.record("start", {{"goal", "inspect"}, {"bogus", 1}, {"seq", 99}}, kNow + 1);
  EXPECT_EQ(first, (json::Value{{"goal", "inspect"}, {"kind", "start"}, {"run", log.run_id()}, {"seq", 1},
                                {"t", kNow + 1}, {"v", 1}}));
  // A payload that is not an object adds nothing, leaving the five envelope fields: kind, run,
  // seq, t and v.
  EXPECT_EQ(log.record("limit", json::Value::array({1, 2}), kNow + 2).size(), 5u);
  // A refused kind uses up no sequence number: start, limit and end still count to 3 below.
  EXPECT_EQ(error_of([&] { log.record("chat", {}, kNow); }), "Use a documented assistant action-log event.");
  // An end record closes the log for good. Both later attempts must leave the file byte for byte
  // as it was.
  log.record("end", {{"outcome", "done"}}, kNow + 3);
  const std::string written = read_file(log.path());
  EXPECT_EQ(error_of([&] { log.record("end", {}, kNow); }), "The assistant action log already has an end record.");
  EXPECT_EQ(error_of([&] { log.record("text", {}, kNow); }), "The assistant action log already has an end record.");
  EXPECT_EQ(read_file(log.path()), written);
  EXPECT_EQ(log.seq(), 3u);
  EXPECT_EQ(log.bytes(), written.size());
  // The returned value is what was written: its dump plus a newline equals the file's first line.
  EXPECT_EQ(written.substr(0, written.find('\n') + 1), json::dump(first) + "\n");

  const RunRecords back = read_records(runs.dir, log.run_id());
  ASSERT_EQ(back.records.size(), 3u);
  EXPECT_FALSE(back.incomplete);
  EXPECT_EQ(back.records[0], first);
}

TEST(ActionLog, SanitizerKeepsSecretsImagesAndBulkOut) {
  auto clean = [](json::Value v, std::string_view key = "text") { return sanitize_log_value(v, key, 0); };
  const std::string prose = repeat("lorem ipsum ", 6000);  // 72,000 bytes
  // The ellipsis takes three bytes, so 4,093 + 3 = 4,096 in all. Under the key `goal` the bound is
  // 16,381 + 3 = 16,384.
  EXPECT_EQ(clean(prose), prose.substr(0, 4093) + "\xE2\x80\xA6");
  EXPECT_EQ(clean(prose, "goal"), prose.substr(0, 16'381) + "\xE2\x80\xA6");
  // Each é is two bytes, so a cut at 4,093 would split one. Backing up to 4,092 leaves 2,046 whole
  // characters.
  EXPECT_EQ(clean(repeat("é", 3000)), repeat("é", 2046) + "\xE2\x80\xA6") << "cut at a character start";
  // Here just the token is replaced and the spacing before it survives, whereas the key and the
  // URL with a password further down replace the entire string.
  EXPECT_EQ(clean("Authorization: Bearer   abc.def and more"), "Authorization: Bearer   <redacted> and more");
  EXPECT_EQ(clean("see data:image/png;base64,AAAA now"), "see <binary omitted> now");
  // The run is 4 × 32 = 128 base64 characters with no break, while ordinary prose with spaces
  // passes through above.
  EXPECT_EQ(clean("blob " + repeat("QUJD", 32)), "blob <binary omitted>");
  EXPECT_EQ(clean("bell\x07 ok\ttab"), "bell ok\ttab");
  EXPECT_EQ(clean("key sk-" + repeat("x", 24)), "<redacted>");
  EXPECT_EQ(clean("rtsp://admin:pw@cam/stream"), "<redacted>");

  // An array of 40 small integers is taken for raw bytes and omitted, while one of 31 is kept
  // whole. Other arrays are cut to 64 elements.
  std::vector<int> bytes40(40, 255), bytes31(31, 7);
  EXPECT_EQ(clean(bytes40), "<binary omitted>");
  EXPECT_EQ(clean(bytes31).size(), 31u);
  EXPECT_EQ(clean(std::vector<std::string>(100, "s")).size(), 64u);

  // Key matching ignores case and hyphens. Credential names go whatever their value, so `password`
  // is dropped even with a number. Image and reasoning names lose text but keep numbers, which
  // lets counts such as `image_count` through.
  const json::Value object = clean(json::Value{{"API-Key", "k"},      {"Session-Token", "t"}, {"image_count", 3},
                                               {"reasoning", 120},    {"reasoning_text", 1}, {"Reasoning", "why"},
                                               {"thumbnail_image", "x"}, {"label", "ok"},    {"password", 5}});
  EXPECT_EQ(object, (json::Value{{"image_count", 3}, {"reasoning", 120}, {"reasoning_text", 1}, {"label", "ok"}}));

  // Thirteen arrays are wrapped around the string. The arrays themselves survive, but the value
  // inside the innermost one is beyond the depth allowed and is replaced.
  json::Value deep = "bottom";
  for (int i = 0; i < 13; ++i) deep = json::Value::array({deep});
  json::Value at = clean(deep);
  for (int i = 0; i < 13; ++i) at = at[0];
  EXPECT_EQ(at, "<omitted>");

  RunsDir runs;
  ActionLog log = ActionLog::create(runs.dir, kNow);
  // Each string is 5 × 800 = 4,000 bytes, short enough to escape the text cut, but three together
  // pass 8 KiB. The whole field is then replaced by a marker and its neighbours stay untouched.
  json::Value many = json::Value::array();
  for (int i = 0; i < 3; ++i) many.push_back(repeat("word ", 800));
  const json::Value rec = log.record("tool", {{"args", many}, {"summary", "fine"}}, kNow);
  EXPECT_EQ(rec["args"], (json::Value{{"summary", "Log field exceeded 8 KiB."}, {"truncated", true}}));
  EXPECT_EQ(rec["summary"], "fine");
  // At 5 × 3,000 = 15,000 bytes the goal is over 8 KiB yet kept in full, because it follows its
  // own larger bound.
  const json::Value start = log.record("start", {{"goal", repeat("goal ", 3000)}}, kNow);
  EXPECT_EQ(start["goal"].get<std::string>().size(), 15'000u);
}

TEST(ActionLog, NeitherRunCredentialsNorPlantedKeysReachTheFile) {
  RunsDir runs;
  ActionLog log = ActionLog::create(runs.dir, kNow);
  log.add_secret("pQ7zX");  // shorter than anything the process scrubber takes
  // Registered with the process scrubber and not on this log, so its removal shows that records
  // pass through both.
  const std::string registered = "hub-secret-1234567";
  scrub::register_secret(registered);
  const std::string planted = "sk-proj-" + repeat("A1b2", 8);
  // This key is registered nowhere and has to be recognized by its form alone. The short secret
  // also appears twice in a row inside a nested issue, so redaction must reach below the top-level
  // fields.
  log.record("tool",
             {{"name", "read_status"},
              {"outcome", "ok"},
              {"summary", "reply pQ7zX and " + registered + " and " + planted},
              {"issues", json::Value::array({{{"message", "pQ7zXpQ7zX"}}})}},
             kNow);
  const std::string file = read_file(log.path());
  EXPECT_EQ(file.find("pQ7zX"), std::string::npos) << file;
  EXPECT_EQ(file.find(registered), std::string::npos) << file;
  EXPECT_EQ(file.find(planted), std::string::npos) << file;
  // Without this check the test would also pass if the record had been dropped or its text lost.
  EXPECT_NE(file.find("<redacted>"), std::string::npos);
}

TEST(ActionLog, CeilingsLeaveRoomForStopAndEnd) {
  RunsDir runs;
  ActionLog log = ActionLog::create(runs.dir, kNow);
  // The sizes stay just under the text cuts: 9 × 1,800 = 16,200 for the goal and 9 × 450 = 4,050
  // for each other field. One record is then about 40,500 bytes at most, less than the 60,000 left
  // free, so the filling loop can't overshoot the ceiling.
  json::Value big = {{"goal", repeat("abcdefgh ", 1800)}};
  for (const char* f : {"mode", "model", "provider", "effort", "app_version", "actor"}) big[f] = repeat("ijklmnop ", 450);
  while (log.bytes() < 16'580'608 - 60'000) log.record("start", big, kNow);
  const json::Value small = {{"summary", repeat("x", 600)}};
  // Holds the size before each attempt, so after the refusal it is the size the log must still
  // have. Small records cross the remaining gap long before 1,000 tries.
  std::uint64_t before = 0;
  for (int i = 0; i < 1000; ++i) {
    before = log.bytes();
    try {
      log.record("tool", small, kNow);
    } catch (const Error& e) {
      EXPECT_TRUE(e.has(LogFull::code));
      EXPECT_EQ(e.text(), kLogFullText);
      break;
    }
  }
  EXPECT_EQ(log.bytes(), before);
  EXPECT_EQ(fs::file_size(log.path()), before);
  // One more record of under 700 bytes would have crossed the ceiling, so the log really filled up
  // and did not stop early.
  EXPECT_GT(before + 700, 16'580'608u);
  // The refused record must not use up a number, so the end record takes the very next one. It is
  // accepted past the point where a tool record was turned away.
  const std::uint64_t seq = log.seq();
  EXPECT_EQ(log.record("end", small, kNow)["seq"], seq + 1) << "the end record still fits";
  EXPECT_EQ(fs::file_size(log.path()), log.bytes());
}

TEST(LogRetention, KeepsAHundredAndNeverALockedLog) {
  RunsDir runs;
  for (int i = 0; i < 101; ++i) write_file(runs.dir / (nth_id(i) + ".jsonl"), line(nth_id(i), 1, "start"));
  // `ready` tells the parent that the lock is held, and `release` tells the child to let go.
  // Together they replace sleeps and make the order certain.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  // A second process plays another live run that owns the oldest log.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The lock lasts as long as this descriptor stays open, and so until the child exits.
    const int fd = ::open((runs.dir / (nth_id(0) + ".jsonl")).c_str(), O_RDONLY);
    const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    // Blocks until the parent writes. The child then leaves through `_exit`, which skips the
    // destructors and test reporting it inherited from the parent.
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char ok = 0;
  // Nothing may be pruned before the child has its lock, so the parent waits here.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  // Creating the 102nd log triggers retention, and two must go to reach 100. The oldest is locked
  // and passed over, so numbers 1 and 2 are removed instead.
  ActionLog log = ActionLog::create(runs.dir, kNow);
  const auto logs = list_logs(runs.dir);
  EXPECT_EQ(logs.size(), 100u);
  // Lists run newest first. The new id carries the time 060000, later than any of the numbered
  // files, so it leads.
  EXPECT_EQ(logs.front().run_id, log.run_id());
  EXPECT_EQ(logs.back().run_id, nth_id(0)) << "the live oldest run stays";
  EXPECT_FALSE(fs::exists(runs.dir / (nth_id(1) + ".jsonl")));
  EXPECT_FALSE(fs::exists(runs.dir / (nth_id(2) + ".jsonl")));
  EXPECT_TRUE(fs::exists(runs.dir / (nth_id(3) + ".jsonl")));

  const auto summaries = runs_in(runs.dir);
  ASSERT_EQ(summaries.size(), 100u);
  EXPECT_TRUE(summaries.back().active);
  EXPECT_TRUE(summaries.front().active) << "this process's own open log";
  EXPECT_FALSE(summaries[1].active);

  (void)!::write(release[1], "x", 1);
  // The child must be gone before the last check, since its exit is what frees the lock. The
  // oldest run then no longer counts as active.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_FALSE(runs_in(runs.dir).back().active);
}

TEST(LogRetention, NeverFollowsALink) {
  RunsDir runs;
  TempDir outside("rdv-outside");
  const fs::path target = outside.path() / "precious.jsonl";
  write_file(target, "keep");
  // There are 101 regular logs, one over the limit, plus a link whose name sorts as the oldest and
  // so is first in line for removal.
  for (int i = 1; i <= 101; ++i) write_file(runs.dir / (nth_id(i) + ".jsonl"), "");
  fs::create_symlink(target, runs.dir / (nth_id(0) + ".jsonl"));
  prune_logs(runs.dir, "");
  // Whatever happens to the link, the file it points to outside the directory must survive with
  // its content.
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_EQ(list_logs(runs.dir).size(), 100u);
}

TEST(LogReader, ListsOnlyPrivateLogsNamedByRunIds) {
  RunsDir runs;
  // A missing directory means no runs yet, so it gives an empty list and not an error.
  EXPECT_TRUE(list_logs(runs.tmp.path() / "missing").empty());
  EXPECT_TRUE(runs_in(runs.tmp.path() / "missing").empty());
  const std::string good = nth_id(5), open = nth_id(6), linked = nth_id(7);
  write_file(runs.dir / (good + ".jsonl"), line(good, 1, "start", R"("goal":"look",)"));
  // The three entries differ in one respect each: a private file, a file others can read, and a
  // link. The link's target is the private log, so being a link is its sole defect.
  write_file(runs.dir / (open + ".jsonl"), line(open, 1, "start"), 0644);
  fs::create_symlink(runs.dir / (good + ".jsonl"), runs.dir / (linked + ".jsonl"));
  write_file(runs.dir / "notes.jsonl", "");
  write_file(runs.dir / "r-2026122x-000000-0000.jsonl", "");
  const auto logs = list_logs(runs.dir);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].run_id, good);
  // Listing skips unsuitable entries silently, but asking for one by id explains why. `notes`
  // exists as a file and is still refused, because the id is checked for shape.
  EXPECT_EQ(error_of([&] { read_records(runs.dir, open); }), kOpenLogFile);
  EXPECT_EQ(error_of([&] { read_records(runs.dir, linked); }), kNotLogFile);
  EXPECT_EQ(error_of([&] { read_records(runs.dir, "notes"); }), "Choose an assistant run ID from the recent tasks list.");
  const auto summary = runs_in(runs.dir);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].goal, "look");
  // Goal and start time come from the start record, whose t is 1001. With no end record the run is
  // not complete, and with no lock it is not active.
  EXPECT_EQ(summary[0].started_ms, 1001u);
  EXPECT_FALSE(summary[0].complete);
  EXPECT_FALSE(summary[0].active);
}

TEST(LogReader, ChecksEveryLine) {
  RunsDir runs;
  const std::string id = nth_id(1);
  const fs::path path = runs.dir / (id + ".jsonl");
  const std::string start = line(id, 1, "start");
  const std::string end = line(id, 2, "end", R"("outcome":"done","summary":"ok",)");
  struct Case {
    std::string content;
    std::string error;  // empty: reads
  };
  // A line that parses but breaks a rule is invalid: a record after the end, a gap from 1 to 3,
  // another version, an unknown kind, a foreign run id or a non-object. One that doesn't parse, or
  // repeats a key, is unreadable. The last two cases mark the line limit: 65,535 spaces plus the
  // newline still reach the parser, and one more byte is a size error.
  const Case cases[] = {
      {start + end + line(id, 3, "end"), "The assistant action log has an invalid record."},
      {start + end + line(id, 3, "text"), "The assistant action log has an invalid record."},
      {start + line(id, 3, "text"), "The assistant action log has an invalid record."},
      {R"({"kind":"start","run":")" + id + R"(","seq":1,"t":1,"v":2})" + "\n", "The assistant action log has an invalid record."},
      {R"({"kind":"chat","run":")" + id + R"(","seq":1,"t":1,"v":1})" + "\n", "The assistant action log has an invalid record."},
      {R"({"kind":"start","run":"r-20261228-000000-ffff","seq":1,"t":1,"v":1})" "\n", "The assistant action log has an invalid record."},
      {"[1]\n", "The assistant action log has an invalid record."},
      {start + "\n", "The assistant action log has an unreadable record."},
      {start + R"({"v":1,"v":1})" + "\n", "The assistant action log has an unreadable record."},
      {std::string(65'536, ' ') + "\n", "The assistant action log exceeds its size limit."},
      {std::string(65'535, ' ') + "\n", "The assistant action log has an unreadable record."},
  };
  for (const Case& c : cases) {
    write_file(path, c.content);
    EXPECT_EQ(error_of([&] { read_records(runs.dir, id); }), c.error.empty() ? "(no error)" : c.error)
        << c.content.substr(0, 80);
  }

  // Malformed text anywhere in a long record is unreadable, however fast
  // its plain runs are passed over.
  for (const std::string fault : {"\xFF", "\xE2\x82", "\xED\xA0\x80"}) {
    // 0xFF never occurs in UTF-8, E2 82 lacks its third byte, and ED A0 80 encodes a surrogate.
    // The offsets put each fault at the start, on both sides of positions 16 and 64, and deep in
    // the text.
    for (const std::size_t at : {0, 15, 16, 63, 64, 3000}) {
      write_file(path, start + line(id, 2, "text", "\"text\":\"" + std::string(at, 'a') + fault + "b\","));
      EXPECT_EQ(error_of([&] { read_records(runs.dir, id); }), "The assistant action log has an unreadable record.")
          << at << " " << testing::PrintToString(fault);
    }
  }

  // A cut last line is not an error, and the run is not complete.
  write_file(path, start + end + R"({"kind":"te)");
  // The two whole records are still returned. The summary takes its outcome from the end record,
  // yet the torn tail keeps the run from counting as complete.
  const RunRecords cut = read_records(runs.dir, id);
  EXPECT_TRUE(cut.incomplete);
  EXPECT_EQ(cut.records.size(), 2u);
  const auto summary = runs_in(runs.dir);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_FALSE(summary[0].complete);
  EXPECT_EQ(summary[0].outcome, "done");

  // Keys outside the kind are dropped on reading, and values sanitized again.
  write_file(path, line(id, 1, "text", R"("extra":1,"text":"Bearer abc",)") + end);
  // A file may hold text that never went through the writer, so the reader can't rely on it having
  // been redacted.
  const RunRecords read = read_records(runs.dir, id);
  EXPECT_EQ(read.records[0], (json::Value{{"kind", "text"}, {"run", id}, {"seq", 1}, {"t", 1001}, {"text", "Bearer <redacted>"}, {"v", 1}}));
  EXPECT_TRUE(runs_in(runs.dir)[0].complete);
}

}  // namespace
}  // namespace rudivedava::assistant::log
