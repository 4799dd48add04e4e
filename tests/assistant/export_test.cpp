// Exporting a run's action log: the lines as the log holds them, a new
// private file, an existing name refused, and no partial file left behind.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "assistant/log/export.hpp"
#include "assistant/log/log.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "scrub/scrub.hpp"

namespace rudivedava::assistant::log {
namespace {

namespace fs = std::filesystem;
using rdv_fixtures::error_of;

// A fixed start time in milliseconds keeps the record times independent of the real clock.
constexpr std::uint64_t kNow = 1'798'437'600'000;

// Binary mode and a raw buffer copy keep the bytes unchanged, so comparing two files compares
// their exact content.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat describes the name itself and does not follow a symbolic link. The mask keeps the nine
// permission bits and drops the file type.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Member order matters: env and out are both built from tmp, so tmp has to be declared first. The
// variable must be set before directory() is used to create or find a log.
struct Runs {
  rdv_fixtures::TempDir tmp{"rdv-export"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", tmp.path().string()};
  fs::path out = tmp.path() / "out";
  Runs() { fs::create_directory(out); }

  // A closed log with the given records, its run id returned.
  std::string run(const std::vector<std::pair<std::string, json::Value>>& records) {
    // The log is a local object, so it is closed when the function returns and the export reads a
    // finished file. Times start at kNow + 1 and rise by one per record.
    ActionLog log = ActionLog::create(directory(), kNow);
    std::uint64_t t = kNow;
    for (const auto& [kind, fields] : records) log.record(kind, fields, ++t);
    return log.run_id();
  }
};

TEST(ExportLog, WritesTheLogsLinesInOrderIntoAPrivateNewFile) {
  Runs runs;
  const std::string id = runs.run({{"start", {{"goal", "inspect"}}},
                                   {"text", {{"round", 1}, {"segment", 1}, {"text", "Looks sharp."}}},
                                   {"end", {{"outcome", "done"}}}});
  const std::string log_text = read_file(directory() / (id + ".jsonl"));

  // With this mask the mode passed to open would end up as 0, so finding 0600 below shows that the
  // export does not depend on the mask. The mask belongs to the whole process and is put back
  // right after the call.
  const mode_t old_mask = ::umask(0777);  // even a mask that takes every bit
  const fs::path target = runs.out / (id + ".jsonl");
  const fs::path written = export_log(id, target);
  ::umask(old_mask);

  EXPECT_EQ(written, target);
  const std::string text = read_file(target);
  EXPECT_EQ(text, log_text);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  // Searching from size - 2 skips the final newline and finds the one before the last line; adding
  // one gives that line's start.
  EXPECT_TRUE(text.substr(text.rfind('\n', text.size() - 2) + 1).starts_with("{\"kind\":\"end\"")) << text;
  EXPECT_EQ(mode_of(target), 0600u);

  // A run without records still exports, as an empty file.
  const std::string empty = runs.run({});
  export_log(empty, runs.out / "empty.jsonl");
  EXPECT_EQ(read_file(runs.out / "empty.jsonl"), "");
}

TEST(ExportLog, RefusesExistingNamesBadNamesAndUnreadableLogs) {
  Runs runs;
  const std::string id = runs.run({{"start", {{"goal", "inspect"}}}});
  const fs::path existing = runs.out / "kept.jsonl";
  { std::ofstream(existing) << "keep me"; }
  // The name is already taken, so the export fails, and the next check shows that the old content
  // survived.
  EXPECT_EQ(error_of([&] { export_log(id, existing); }), existing.string() + ": File exists");
  EXPECT_EQ(read_file(existing), "keep me");

  // The length of 3 keeps the NUL between the letters. Passed on as a C string, the path would be
  // cut to "a" and name a different file.
  EXPECT_EQ(error_of([&] { export_log(id, fs::path(std::string("a\0b", 3))); }),
            "file name contained an unexpected NUL byte");

  // The reader's refusal comes first: nothing is created for a log it cannot read.
  ::chmod((directory() / (id + ".jsonl")).c_str(), 0644);
  EXPECT_EQ(error_of([&] { export_log(id, runs.out / "open.jsonl"); }), kOpenLogFile);
  EXPECT_FALSE(fs::exists(runs.out / "open.jsonl"));
}

TEST(ExportLog, LinesPassTheProcessScrubber) {
  Runs runs;
  // Registered before the run is recorded, so the scrubber knows the value by the time the text is
  // written.
  scrub::register_secret("hub-secret-4711");
  const std::string id = runs.run({{"text", {{"round", 1}, {"segment", 1}, {"text", "the hub said hub-secret-4711"}}}});
  export_log(id, runs.out / "x.jsonl");
  const std::string text = read_file(runs.out / "x.jsonl");
  EXPECT_EQ(text.find("hub-secret-4711"), std::string::npos) << text;
  EXPECT_NE(text.find("<redacted>"), std::string::npos) << text;
}

TEST(ExportLog, AFailedWriteLeavesNoFile) {
  Runs runs;
  const std::string id = runs.run({{"start", {{"goal", std::string(4000, 'g')}}}});
  const fs::path target = runs.out / "cut.jsonl";
  // A file-size limit below the export makes the write fail with EFBIG.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit is set in a child process because it would otherwise apply to the rest of the test
  // program.
  if (child == 0) {
    // By default SIGXFSZ ends the process; ignoring it lets the write return an error that the
    // export can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // The goal alone is 4000 characters, so a limit of 100 bytes cuts the export partway.
    const rlimit small{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const std::string error = error_of([&] { export_log(id, target); });
    // The child reports through its exit code, since a failed expectation there would not reach
    // the parent. Leaving with _exit skips destructors, so the child does not remove the temporary
    // directory the parent still inspects.
    if (error != target.string() + ": File too large") std::fprintf(stderr, "%s\n", error.c_str());
    ::_exit(error == target.string() + ": File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Checked in the parent after the child has ended, so what it sees is the final state on disk.
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace rudivedava::assistant::log
