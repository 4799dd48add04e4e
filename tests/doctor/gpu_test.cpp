/*
 * Checks the GPU probe from both ends: the parent side, which runs a program and turns what it
 * prints into JSON, and the answer side, which describes an adapter. The parent tests replace the
 * probed program with small shell scripts written to a temporary directory, so silence, a crash,
 * bad output or a chatty child can be produced on demand. Time limits are checked by measuring the
 * call, with bounds set between the probe's limit and the script's sleep. The answer tests work on
 * hand-made adapter values, and the last one asks the real machine and accepts either an adapter
 * or an error.
 */
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "doctor/gpu.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::doctor {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::TempDir;

// A stand-in for the program: a shell script that ignores "__gpu-probe".
std::filesystem::path script(const TempDir& dir, const std::string& name, const std::string& body) {
  // `name` may hold a subdirectory, as in "bin/rudivedava"; that directory must exist by then,
  // since opening the stream does not create it.
  auto path = dir / name;
  // The stream is a temporary, so the file is closed at the end of this statement. Linux refuses
  // to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string reason(const json::Value& v) { return v.value("reason", std::string("<none>")); }

TEST(GpuProbeParent, FoldsEveryChildFailureIntoAReason) {
  TempDir dir;
  // An empty `reason` means the text is a JSON parse error, recognised by its " at line " position
  // instead of being compared whole.
  struct Case {
    std::string name, body, reason;
  } cases[] = {
      {"silent", "exec sleep 10", "the graphics driver did not answer within 3 s"},
      {"crashing", "exit 1", "the GPU probe stopped without an answer; the graphics driver may have crashed"},
      {"garbage", "echo 'not json'", ""},
      {"huge", "head -c 70000 /dev/zero | tr '\\0' 'x'", ""},
      {"invalid", "printf '\\377\\n'", "the GPU probe stopped without an answer; the graphics driver may have crashed"},
  };
  // The silent script uses exec so that the sleep takes over the shell's process: ending the child
  // ends the sleep too. The "invalid" script prints the byte 0xFF, which never occurs in UTF-8.
  for (const auto& c : cases) {
    auto started = std::chrono::steady_clock::now();
    json::Value v = probe_graphics(script(dir, c.name, c.body), 500ms);
    // Two seconds lies between the 500 ms limit and the script's 10 s sleep, so a probe that
    // waited for the child to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.name;
    EXPECT_EQ(v["available"], false) << c.name;
    if (!c.reason.empty()) {
      EXPECT_EQ(reason(v), c.reason) << c.name;
    } else {
      EXPECT_NE(reason(v).find(" at line "), std::string::npos) << c.name << ": " << reason(v);
    }
  }
  json::Value missing = probe_graphics(dir / "no-such-program", 500ms);
  EXPECT_EQ(missing["available"], false);
  // Only the prefix is fixed; what follows it is left open and shown on failure.
  EXPECT_TRUE(reason(missing).starts_with("launch the GPU probe: ")) << reason(missing);
}

TEST(GpuProbeParent, BelievesTheFirstLineAndEndsAChattyChild) {
  TempDir dir;
  auto chatty = script(dir, "chatty", R"(echo '{"adapter":"X","available":true}'; echo '{"second":1}'; exec sleep 30)");
  auto started = std::chrono::steady_clock::now();
  json::Value v = probe_graphics(chatty, 3s);
  // The bound is below the 3 s limit as well as the 30 s sleep, so the call must return because of
  // the line and not because time ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the child is killed once its line is in";
  EXPECT_EQ(json::dump(v), R"({"adapter":"X","available":true})");
  // A failing exit after a valid answer is still believed; any JSON passes unchanged.
  EXPECT_EQ(probe_graphics(script(dir, "then-fails", "echo 42; exit 3"), 3s), json::Value(42));
}

// The probe is this program: the test hook, else its own executable; only
// where no link names it (no /proc) the bare name on the search path.
TEST(GpuProbeParent, RunsThisProgramAndTheBareNameOnlyWhereNothingNamesIt) {
  TempDir dir;
  // Puts both variables back on every way out of the test, since the environment is shared by the
  // whole test process.
  struct Saved {
    // An empty optional means the variable was not set, which is kept apart from set but empty:
    // the first is unset again, the second is set to "".
    std::optional<std::string> hook, path;
    static std::optional<std::string> get(const char* name) {
      const char* v = std::getenv(name);
      return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void put(const char* name, const std::optional<std::string>& v) {
      if (v) ::setenv(name, v->c_str(), 1);
      else ::unsetenv(name);
    }
    Saved() : hook(get("RUDIVEDAVA_EXECUTABLE")), path(get("PATH")) {}
    ~Saved() {
      put("RUDIVEDAVA_EXECUTABLE", hook);
      put("PATH", path);
    }
  } saved;
  ::unsetenv("RUDIVEDAVA_EXECUTABLE");
  const auto own = script(dir, "own", R"(echo '{"from":"own"}')");
  // The link plays the part of the system's link to the running executable; resolving it must give
  // `own`, not the link's own path.
  std::filesystem::create_symlink(own, dir / "self");
  std::filesystem::create_directories(dir / "bin");
  script(dir, "bin/rudivedava", R"(echo '{"from":"path"}')");
  ::setenv("PATH", ((dir / "bin").string() + ":" + saved.path.value_or("/usr/bin:/bin")).c_str(), 1);

  EXPECT_EQ(probe_executable(dir / "self"), own);
  EXPECT_EQ(json::dump(probe_graphics(probe_executable(dir / "self"), 3s)), R"({"from":"own"})");
  EXPECT_EQ(probe_executable(dir / "no-proc"), "rudivedava");
  // "no-proc" does not exist, so the bare name is looked up on PATH, where the "bin" directory
  // comes first and its script answers "path".
  EXPECT_EQ(json::dump(probe_graphics(probe_executable(dir / "no-proc"), 3s)), R"({"from":"path"})");
  ::setenv("RUDIVEDAVA_EXECUTABLE", own.c_str(), 1);
  EXPECT_EQ(probe_executable(dir / "no-proc"), own) << "the test hook comes first";
}

TEST(GpuProbeAnswer, LimitTiersAndSoftwareNames) {
  AdapterLimits strong{16384, 16384, 2048, 2048, 8, 65536, 1u << 30, 16, 32, 32768, 1024, {1024, 1024, 64}, 65535};
  // The tier is a step and not the adapter's own maximum: these limits give 8192, and lowering
  // max_texture_2d to 4096 gives 2048.
  EXPECT_EQ(limit_tier(strong), 8192u);
  AdapterLimits reduced = strong;
  reduced.max_texture_2d = 4096;
  EXPECT_EQ(limit_tier(reduced), 2048u);
  AdapterLimits weak = strong;
  weak.max_compute_invocations = 128;
  // One limit that is too low leaves no tier at all, even though the texture sizes are still
  // large.
  EXPECT_FALSE(limit_tier(weak));

  // Either sign is enough: the first two are recognised by name under a type that is not "cpu",
  // the third by its type under a name that says nothing.
  EXPECT_TRUE(is_software("Microsoft Basic Render Driver", "integrated"));
  EXPECT_TRUE(is_software("llvmpipe (LLVM 15.0.6, 256 bits)", "other"));
  EXPECT_TRUE(is_software("Anything", "cpu"));
  EXPECT_FALSE(is_software("AMD Radeon", "discrete"));

  // With the weak limits there is no tier, so the answer holds a null texture dimension but still
  // reports the adapter as available.
  Adapter a{"SwiftShader Device", "vulkan", "cpu", "SwiftShader driver", weak};
  EXPECT_EQ(json::dump(answer_for(a)),
            R"({"adapter":"SwiftShader Device","available":true,"backend":"vulkan","device_type":"cpu",)"
            R"("driver":"SwiftShader driver","max_texture_dimension_2d":null,"software":true})");
}

TEST(GpuProbeChild, AnswersForThisMachine) {
  // Whatever the machine has, the answer is one of the two shapes.
  auto adapter = find_adapter();
  if (adapter) {
    json::Value v = answer_for(*adapter);
    EXPECT_FALSE(adapter->name.empty());
    EXPECT_TRUE(adapter->backend == "vulkan" || adapter->backend == "gl") << adapter->backend;
    EXPECT_TRUE(v["software"].is_boolean());
  } else {
    EXPECT_FALSE(adapter.error().empty());
  }
}

}  // namespace
}  // namespace rudivedava::doctor
