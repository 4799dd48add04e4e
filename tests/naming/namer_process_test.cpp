// Two processes naming files in one folder at once: each has its own
// allocator, exclusive creation decides, and no name is handed out twice.

#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "naming/namer.hpp"
#include "naming/scratch.hpp"
#include "naming/writer.hpp"

using namespace rudivedava;
namespace fs = std::filesystem;

// Forks two processes that save into one folder through three kinds of output: a fixed name that
// is already taken, a {seq} template and a folder. Each child builds its own allocator after the
// fork, so the file system is all that the two have in common. The parent reaps both children
// before it counts files and compares contents.
TEST(NamerProcesses, TwoWritersNeverShareANameOrOverwrite) {
  constexpr int kWriters = 2, kEach = 150;
  scratch::TempDir dir;
  scratch::touch(dir / "shot.png", "first");
  fs::create_directory(dir / "folder");
  const std::vector<std::string> outputs = {(dir / "shot.png").string(), (dir / "seq-{seq}.png").string(),
                                            (dir / "folder/").string()};
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        naming::Namer namer;
        std::mutex mutex;
        for (const std::string& output : outputs) {
          naming::Plan plan(output, 1, "png");
          for (int i = 0; i < kEach; ++i) {
            // The content names writer, output and round, so it is unique to each save and an
            // overwritten file would shrink the set checked below.
            scratch::save_next(namer, mutex, plan, naming::Values{"cam", naming::NamingTime::now(), {}, 0},
                               std::to_string(w) + ":" + output + ":" + std::to_string(i),
                               naming::OnExists::number);
          }
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer %d: %s\n", w, e.what());
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> contents;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    ++files;
    contents.insert(scratch::slurp(e.path()));
  }
  // One seeded file plus 2 * 150 * 3 saves makes 901; a leftover temporary file would be counted
  // too and break the match.
  EXPECT_EQ(files, 1u + kWriters * kEach * outputs.size());
  EXPECT_EQ(contents.size(), files);
  EXPECT_EQ(scratch::slurp(dir / "shot.png"), "first");
}
