// scripts/rudivedava, the way the README runs the program from a clone, and
// the set-up it runs: a warm call neither sets up nor configures again, and
// a failed fetch shows npm's own reason. Nothing here reaches the network.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>

#include "executable.hpp"
#include "fixtures/closed_port.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

class WrapperScript : public Executable {
 protected:
  Outcome run_program(const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
    process::Command c;
    c.program = program;
    c.args = std::move(args);
    c.env = std::move(env);
    c.out = process::Stdio::pipe;
    c.err = process::Stdio::pipe;
    process::Child child = process::spawn(c);
    Outcome r;
    read_both(child.out, child.err, r);
    r.status = exit_status(child.wait());
    return r;
  }
};

// A clone whose set-up and CMake project only record that they ran: the set-up
// leaves the DuckDB library where the real one would, the project points the
// build at it as the real one does, and the "program" echoes its arguments.
TEST_F(WrapperScript, AWarmCallNeitherSetsUpNorConfiguresAndKeepsTheConfiguredCache) {
  const fs::path root = fs::path(dir_) / "clone", events = fs::path(dir_) / "events";
  fs::create_directories(root / "scripts");
  fs::copy_file(fs::path(RDV_SOURCE_DIR) / "scripts" / "rudivedava", root / "scripts" / "rudivedava");
  const std::string setup =
      "#!/bin/sh\n"
      "deps=\"${RUDIVEDAVA_DEPS:-$HOME/.cache/rudivedava-deps}\"\n"
      "mkdir -p \"$deps/duckdb-1.4.4/lib\" && touch \"$deps/duckdb-1.4.4/lib/libduckdb.so\"\n"
      "echo \"setup $deps\" >>\"$EVENTS\"\n";
  write(root / "scripts" / "setup.sh", setup, true);
  const std::string project =
      "cmake_minimum_required(VERSION 3.25)\n"
      "project(wrapped NONE)\n"
      "if(DEFINED ENV{RUDIVEDAVA_DEPS})\n"
      "  set(deps $ENV{RUDIVEDAVA_DEPS})\n"
      "else()\n"
      "  set(deps $ENV{HOME}/.cache/rudivedava-deps)\n"
      "endif()\n"
      "set(DUCKDB_ROOT ${deps}/duckdb-1.4.4 CACHE PATH \"\")\n"
      "set(DUCKDB_LIBRARY ${DUCKDB_ROOT}/lib/libduckdb.so CACHE FILEPATH \"\")\n"
      "file(APPEND $ENV{EVENTS} \"configure\\n\")\n"
      "file(WRITE ${CMAKE_BINARY_DIR}/src/main/rudivedava \"#!/bin/sh\\necho ran \\\"$@\\\"\\n\")\n"
      "file(CHMOD ${CMAKE_BINARY_DIR}/src/main/rudivedava PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)\n"
      "add_custom_target(rudivedava_installed)\n";
  write(root / "CMakeLists.txt", project);

  const std::string first_home = dir_ + "/home1", other_home = dir_ + "/home2";
  const std::string cache = first_home + "/.cache/rudivedava-deps";
  auto call = [&](const std::string& home) {
    return run_program((root / "scripts" / "rudivedava").string(), {"--version"},
                       {"PATH=/usr/bin:/bin", "HOME=" + home, "EVENTS=" + events.string()});
  };

  Outcome cold = call(first_home);
  ASSERT_EQ(cold.status, 0) << cold.err;
  EXPECT_EQ(cold.out, "ran --version\n");
  EXPECT_EQ(text_of(events), "setup " + cache + "\nconfigure\n");

  // Warm, and from another HOME: nothing but the build step runs.
  Outcome warm = call(other_home);
  ASSERT_EQ(warm.status, 0) << warm.err;
  EXPECT_EQ(warm.out, "ran --version\n");
  EXPECT_EQ(text_of(events), "setup " + cache + "\nconfigure\n");

  struct Step {
    const char* change;
    std::function<void()> make;
    std::string ran;
  };
  const std::vector<Step> steps = {
      // The build regenerates itself when the project changes.
      {"a CMake file changed", [&] { write(root / "CMakeLists.txt", project + "# changed\n"); }, "configure\n"},
      // A changed set-up runs again, into the cache the build was configured with.
      {"the set-up changed", [&] { write(root / "scripts" / "setup.sh", setup + "# changed\n", true); },
       "setup " + cache + "\n"},
      {"the DuckDB library is gone", [&] { fs::remove(cache + "/duckdb-1.4.4/lib/libduckdb.so"); },
       "setup " + cache + "\n"},
  };
  for (const Step& step : steps) {
    fs::remove(events);
    step.make();
    Outcome r = call(other_home);
    EXPECT_EQ(r.status, 0) << step.change << ": " << r.err;
    EXPECT_EQ(text_of(events), step.ran) << step.change;
  }

  // A set-up that fails shows what it said, and the next call tries again.
  write(root / "scripts" / "setup.sh", "#!/bin/sh\necho 'npm error code ECONNREFUSED' >&2\nexit 1\n", true);
  for (int i = 0; i < 2; ++i) {
    Outcome failed = call(other_home);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err,
              "npm error code ECONNREFUSED\n"
              "rudivedava: setting up the build tools failed; the output above says why\n");
  }
}

TEST_F(WrapperScript, AFailedDuckDbFetchShowsNpmsOwnReason) {
  // A registry nobody listens on.
  const std::string registry = "http://127.0.0.1:" + std::to_string(rdv_fixtures::closed_port()) + "/";
  // Every Debian package counts as installed, so nothing reaches apt.
  const fs::path bin = fs::path(dir_) / "bin";
  write(bin / "dpkg-query",
        "#!/bin/sh\nfor a; do case \"$a\" in -*) ;; *) printf '%s\\tinstall ok installed\\n' \"$a\";; esac; done\n",
        true);
  const char* path = std::getenv("PATH");
  Outcome r = run_program((fs::path(RDV_SOURCE_DIR) / "scripts" / "setup.sh").string(), {},
                          {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"), "HOME=" + dir_,
                           "RUDIVEDAVA_DEPS=" + dir_ + "/deps", "npm_config_registry=" + registry,
                           "npm_config_cache=" + dir_ + "/npm-cache", "npm_config_fetch_retries=0",
                           "npm_config_update_notifier=false"});
  if (r.status == 127 || r.err.find("npm: not found") != std::string::npos) GTEST_SKIP() << "npm is not installed";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ECONNREFUSED"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("setup: fetching DuckDB 1.4.4 with npm failed; npm's output above says why\n")) << r.err;
  EXPECT_FALSE(fs::exists(dir_ + "/deps/duckdb-1.4.4/.complete"));
}

}  // namespace
}  // namespace rudivedava
