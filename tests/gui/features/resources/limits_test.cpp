// One change of the saved resource limits, saved as a read-modify-write
// under the limits lock in a scratch state folder, and the resource sample
// taken beside it.
#include "gui/features/resources/resources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::gui::features::resources {
namespace {

// Saves limit changes and takes resource samples against a real resources.json in a temporary
// folder, then checks what is returned, what the monitor has in force and what the file holds.
// StateFolder ties these together: it points RUDIVEDAVA_SESSION_DIR at its folder and carries the
// Monitor handed to save and sample. The monitor and the file are set separately, so a result
// shows which of the two it came from. The last test needs only a State and made-up instants.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20, GiB = std::uint64_t{1} << 30;
constexpr std::string_view kThreads = "Choose 1 to 64 processing threads, or Automatic.";
constexpr std::string_view kBuffer = "Choose a camera-buffer budget from 64 MiB to 64 GiB, or Automatic.";

// The order of the members matters: env needs tmp's path, and monitor is built once the variable
// is set. They are destroyed in reverse, so the folder outlasts both.
struct StateFolder {
  rdv_fixtures::TempDir tmp{"rdv-gui-resources"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", tmp.path().string()};
  limits::Monitor monitor;
  std::filesystem::path file() const { return tmp.path() / "resources.json"; }
  // What another process leaves in the file.
  void write(std::string_view text) const { std::ofstream(file(), std::ios::trunc) << text; }
  std::string text() const {
    std::ifstream in(file());
    std::stringstream s;
    // A file that cannot be opened gives an empty string here, not an error.
    s << in.rdbuf();
    return s.str();
  }
};

TEST(ResourceLimits, EachChangeIsCheckedAndKeepsTheOtherLimitAsSaved) {
  struct Case {
    LimitsChange change;
    // Holds the whole resulting policy when the change is saved, or the full text of the refusal.
    SaveOutcome outcome;
  } cases[] = {
      {Cpu{64}, limits::Policy{64, 256 * MiB}},
      {Cpu{std::nullopt}, limits::Policy{std::nullopt, 256 * MiB}},
      {Cpu{65}, std::string(kThreads)},
      {Cpu{0}, std::string(kThreads)},
      {Buffers{64 * MiB}, limits::Policy{2, 64 * MiB}},
      {Buffers{64 * GiB}, limits::Policy{2, 64 * GiB}},
      {Buffers{64 * MiB - 1}, std::string(kBuffer)},
      {Buffers{64 * GiB + 1}, std::string(kBuffer)},
      {Buffers{std::nullopt}, limits::Policy{2, std::nullopt}},
      {ResetAll{}, limits::Policy{}},
  };
  for (const auto& c : cases) {
    StateFolder f;
    // Saved by another process after this one last read the limits.
    f.monitor.configure({2, 128 * MiB});
    // 268435456 is 256 MiB, while the monitor holds 128 MiB. Cpu{64} must give 64 threads with 256
    // MiB, which shows that the untouched limit is taken from the file at the time of saving.
    f.write("{\"cpu_threads\": 2, \"buffer_bytes\": 268435456}");
    const std::string before = f.text();
    const SaveOutcome got = save(f.monitor, c.change);
    EXPECT_EQ(got, c.outcome) << c.change.index();
    if (const auto* policy = std::get_if<limits::Policy>(&got)) EXPECT_EQ(f.monitor.current(), *policy) << "in force at once";
    else EXPECT_EQ(f.text(), before) << "a refused change leaves the file";
  }
}

TEST(ResourceLimits, ResetWritesBothAsNullAndADamagedFileIsKeptAsideByAChange) {
  StateFolder f;
  f.monitor.configure({4, 1 * GiB});
  EXPECT_EQ(save(f.monitor, ResetAll{}), SaveOutcome(limits::Policy{}));
  EXPECT_EQ(f.text(), "{\n  \"cpu_threads\": null,\n  \"buffer_bytes\": null\n}\n");

  // The damaged file is moved aside, never overwritten: the change starts
  // from the automatic limits.
  f.write("{\"cpu_threads\": ");
  EXPECT_EQ(save(f.monitor, Cpu{3}), SaveOutcome(limits::Policy{3, std::nullopt}));
  EXPECT_EQ(f.text(), "{\n  \"cpu_threads\": 3,\n  \"buffer_bytes\": null\n}\n");
  int kept = 0;
  // Goes through everything left in the folder: one damaged copy with its bytes unchanged, the
  // lock and the new file. Another name fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(f.tmp.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("resources.json.damaged-")) {
      ++kept;
      std::ifstream in(entry.path());
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"cpu_threads\": ");
      continue;
    }
    EXPECT_TRUE(name == "resources.lock" || name == "resources.json") << "no temporary file is left: " << entry.path();
  }
  EXPECT_EQ(kept, 1);
}

TEST(ResourceSample, CarriesTheHostAndTheLimitsInForceWhateverFailsToRead) {
  StateFolder f;
  f.monitor.configure({1, 96 * MiB});
  // There is no file yet, and saved is expected to equal the configured policy. The 7 comes back
  // as the generation.
  Sample s = sample(f.monitor, 7);
  EXPECT_EQ(s.generation, 7u);
  EXPECT_EQ(s.saved, (std::variant<limits::Policy, std::string>(limits::Policy{1, 96 * MiB})));
  EXPECT_EQ(s.threads_per_camera, 1u);
  EXPECT_EQ(s.buffer_budget, 96 * MiB);
  EXPECT_GE(s.host.cpu_cores, 1u);
  EXPECT_EQ(s.buffers, (std::variant<BufferUsage, std::string>(BufferUsage{})))
      << "no camera buffers folder yet: nothing reserved";

  f.write("[");
  s = sample(f.monitor, 8);
  // An assert, because std::get below would throw if saved held a policy.
  ASSERT_TRUE(std::holds_alternative<std::string>(s.saved));
  EXPECT_NE(std::get<std::string>(s.saved).find("read resource limits"), std::string::npos);
  EXPECT_GE(s.threads_per_camera, 1u) << "the limits in force are still there";
  EXPECT_GE(s.buffer_budget, 64 * MiB);
}

TEST(ResourceSample, StartsOnlyWhenNothingIsOutstandingOrBeingSavedAndASecondHasPassed) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point(1000s);
  State s;
  EXPECT_TRUE(sampling_due(s, t0)) << "never started";
  // The second counts from the request and its end is included: 999 ms is too early, 1 s is due.
  s.requested_at = t0;
  EXPECT_FALSE(sampling_due(s, t0 + 999ms));
  EXPECT_TRUE(sampling_due(s, t0 + 1s));
  s.applying = true;
  EXPECT_FALSE(sampling_due(s, t0 + 5s));
  // Cleared so that pending alone has to hold the next sample back.
  s.applying = false;
  s.pending = true;
  EXPECT_FALSE(sampling_due(s, t0 + 5s));
}

}  // namespace
}  // namespace rudivedava::gui::features::resources
