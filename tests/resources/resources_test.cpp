// Resource limits: the limits file, the rules in force and the host
// sampler's pressure levels.
#include "resources/limits.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "frame/kernels.hpp"

using namespace rudivedava;
using namespace rudivedava::resources;
using rdv_fixtures::error_of;

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20, GiB = std::uint64_t{1} << 30;

TEST(LimitsFile, ReadsChecksAndRefuses) {
  rdv_fixtures::TempDir tmp;
  const auto file = tmp / "resources.json";
  // A file that doesn't exist is no error and gives the default limits.
  EXPECT_EQ(load_path(file), Policy{});
  // 67108864 is 64 MiB and 68719476736 is 64 GiB. Both ends are allowed, and one byte beyond
  // either is refused. The key upload_bytes_per_second is known but its value is ignored, even a
  // string, whereas an unknown key is an error.
  struct Case {
    std::string text;
    std::string result;  // error text prefix, or "threads/bytes"
  } cases[] = {
      {R"({"cpu_threads":4,"buffer_bytes":67108864})", "4/67108864"},
      {R"({"cpu_threads":null})", "-/-"},
      {R"({"upload_bytes_per_second":"anything"})", "-/-"},
      {"[64,68719476736,5]", "64/68719476736"},
      {R"({"cpu_threads":0})", "Choose 1 to 64 processing threads, or Automatic."},
      {R"({"buffer_bytes":67108863})", "Choose a camera-buffer budget from 64 MiB to 64 GiB, or Automatic."},
      {R"({"buffer_bytes":68719476737})", "Choose a camera-buffer budget from 64 MiB to 64 GiB, or Automatic."},
      {R"({"other":1})",
       "read resource limits: unknown field `other`, expected one of `cpu_threads`, `buffer_bytes`, "
       "`upload_bytes_per_second` at line 1 column 8"},
      {R"({"cpu_threads":1,"cpu_threads":2})",
       "read resource limits: duplicate field `cpu_threads` at line 1 column 30"},
      {R"({"cpu_threads":"4"})", "read resource limits: invalid type: string \"4\", expected u32 at line 1 column 18"},
      {R"({} x)", "read resource limits: trailing characters at line 1 column 4"},
      {std::string(16'385, ' '), "Resource limits file is too large."},
  };
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it's loaded.
    std::ofstream(file, std::ios::trunc) << c.text;
    std::string got;
    std::string err = error_of([&] {
      Policy p = load_path(file);
      // Flattens both limits into one string, with a dash for an unset one: 4 threads and no
      // budget would read "4/-".
      got = (p.cpu_threads ? std::to_string(*p.cpu_threads) : "-") + "/" +
            (p.buffer_bytes ? std::to_string(*p.buffer_bytes) : "-");
    }, "");
    EXPECT_EQ(err.empty() ? got : err, c.result) << c.text.substr(0, 60);
  }
  std::filesystem::remove(file);
  // The link points at nothing, yet it's refused as not being a regular file and not taken for a
  // missing one.
  std::filesystem::create_symlink(tmp / "elsewhere", file);
  EXPECT_EQ(error_of([&] { load_path(file); }), "Resource limits must be a regular file.");
}

// The session directory doesn't exist at first, so reading must cope without it and the first
// configure has to create it.
TEST(LimitsFile, ConfigureWritesAndCurrentFollowsAtOnce) {
  rdv_fixtures::TempDir tmp;
  rdv_fixtures::ScopedEnv env("RUDIVEDAVA_SESSION_DIR", (tmp / "state").string());
  Monitor monitor;
  EXPECT_EQ(monitor.current(), Policy{});
  EXPECT_EQ(monitor.configure(Policy{3, 128 * MiB}), (Policy{3, 128 * MiB}));
  EXPECT_EQ(monitor.current(), (Policy{3, 128 * MiB}));
  monitor.configure(Policy{});
  std::ifstream in(tmp / "state" / "resources.json");
  std::stringstream text;
  text << in.rdbuf();
  // Unset limits are written as null instead of being left out, and the file ends with a newline.
  EXPECT_EQ(text.str(), "{\n  \"cpu_threads\": null,\n  \"buffer_bytes\": null\n}\n");
  EXPECT_EQ(monitor.current(), Policy{});
  EXPECT_EQ(error_of([&] { monitor.configure(Policy{65, std::nullopt}); }), "Choose 1 to 64 processing threads, or Automatic.");
  // A damaged file never stops anyone: the last good limits stay.
  monitor.configure(Policy{2, std::nullopt});
  std::ofstream(tmp / "state" / "resources.json", std::ios::trunc) << "{";
  // This monitor has already seen good limits and falls back on them. A new monitor has none to
  // fall back on and gives the defaults, as the next test shows.
  EXPECT_EQ(monitor.current(), (Policy{2, std::nullopt}));
}

// A damaged file is renamed aside with one warning naming both paths, so
// later readers get the defaults; a change made meanwhile starts from them.
TEST(LimitsFile, ADamagedFileIsKeptAsideAndSaidOnce) {
  rdv_fixtures::TempDir tmp;
  rdv_fixtures::ScopedEnv env("RUDIVEDAVA_SESSION_DIR", tmp.path().string());
  const auto file = tmp / "resources.json";
  // Lists the directory afresh on each call, so it can be compared before and after a monitor
  // reads the file.
  const auto aside_of = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
      if (e.path().filename().string().starts_with("resources.json.damaged-")) found.push_back(e.path());
    }
    return found;
  };
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"{", "read resource limits: EOF while parsing an object at line 1 column 1"},
      {R"({"cpu_threads":65})", "Choose 1 to 64 processing threads, or Automatic."},
      {std::string(16'385, ' '), "Resource limits file is too large."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // Clears what the previous case set aside, so that exactly one file can be expected for this
    // one.
    for (const auto& old : aside_of()) std::filesystem::remove(old);
    std::ofstream(file, std::ios::trunc) << c.text;
    std::vector<std::string> said;
    // A new monitor for each case has no earlier limits to return. Its warnings are collected here
    // instead of being printed.
    Monitor monitor([&](std::string_view line) { said.emplace_back(line); });
    // Reading the limits is itself what moves the damaged file away, so the directory is listed
    // only afterwards.
    EXPECT_EQ(monitor.current(), Policy{});
    const auto aside = aside_of();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The size matches the text that was written, so the user's file was kept and not cut short or
    // replaced.
    EXPECT_EQ(std::filesystem::file_size(aside[0]), c.text.size());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "rudivedava: the resource limits file " + file.string() + " was damaged (" + c.reason +
                           "); it is kept as " + aside[0].string() + " and automatic limits apply until new ones are saved");
  }
  std::ofstream(file, std::ios::trunc) << R"({"buffer_bytes":1})";
  Monitor monitor([](std::string_view) {});
  // The file held a budget of 1 byte, which is out of range. The update starts from the defaults,
  // so only the new thread count is set and the bad budget isn't carried along.
  EXPECT_EQ(monitor.update([](Policy& p) { p.cpu_threads = 2; }), (Policy{2, std::nullopt}));
  EXPECT_EQ(load_path(file), (Policy{2, std::nullopt}));
  // A file that cannot be reached is no damage: it stays where it is.
  std::filesystem::remove(file);
  std::filesystem::create_symlink(tmp / "elsewhere", file);
  // Counted beforehand because the update above has already set one file aside.
  const auto before = aside_of().size();
  std::vector<std::string> said;
  Monitor fresh([&](std::string_view line) { said.emplace_back(line); });
  EXPECT_EQ(fresh.current(), Policy{});
  EXPECT_TRUE(said.empty());
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(aside_of().size(), before);
}

// The host's processor count narrows the general range of 1 to 64 but never widens it. Automatic
// passes on any host, 0 gets the general message, and a single processor gets its own wording.
TEST(Rules, ANewThreadLimitMustFitTheHost) {
  struct Case {
    std::optional<std::uint32_t> limit;
    std::uint32_t cores;
    std::string failure;
  } cases[] = {
      {std::nullopt, 4, ""},
      {4, 4, ""},
      {5, 4, "This host has 4 processors: choose 1 to 4 processing threads, or Automatic."},
      {2, 1, "This host has 1 processor: choose 1 processing thread, or Automatic."},
      {64, 128, ""},
      {0, 4, "Choose 1 to 64 processing threads, or Automatic."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { check_for_host(Policy{c.limit, std::nullopt}, c.cores); }, ""), c.failure)
        << c.cores << " cores";
  }
}

TEST(Rules, BudgetsAndThreads) {
  // The results fit a quarter of memory kept between 512 MiB and 2 GiB: 16 GiB would give 4 GiB
  // and gets 2, and 1 GiB would give 256 MiB and gets 512. Unknown memory gets the smallest
  // budget.
  EXPECT_EQ(automatic_buffer_budget(16 * GiB), 2 * GiB);
  EXPECT_EQ(automatic_buffer_budget(4 * GiB), 1 * GiB);
  EXPECT_EQ(automatic_buffer_budget(1 * GiB), 512 * MiB);
  EXPECT_EQ(automatic_buffer_budget(std::nullopt), 512 * MiB);
  // Automatic leaves part of the host free: 8 threads of 12 cores, 3 of 4, but at least 1. A
  // chosen limit is capped by the cores, so 64 becomes 12. Pressure cuts the automatic figure to 2
  // when busy and 1 when critical.
  struct Case {
    std::optional<std::uint32_t> limit;
    std::uint32_t cores;
    Pressure pressure;
    std::uint32_t threads;
  } cases[] = {
      {std::nullopt, 12, Pressure::normal, 8}, {64, 12, Pressure::normal, 12}, {std::nullopt, 12, Pressure::busy, 2},
      {std::nullopt, 12, Pressure::critical, 1}, {std::nullopt, 1, Pressure::normal, 1}, {3, 12, Pressure::normal, 3},
      {std::nullopt, 4, Pressure::normal, 3},
  };
  for (const auto& c : cases) {
    host::Sample s;
    s.cpu_cores = c.cores;
    s.pressure = c.pressure;
    EXPECT_EQ(effective_threads(Policy{c.limit, std::nullopt}, s), c.threads) << c.cores;
  }
}

// Ticks are running totals, so a percentage needs two readings: 95 more busy ticks out of 100 more
// in total is 95 %.
host::Reading reading(std::uint64_t busy, std::uint64_t total, std::optional<std::uint64_t> avail,
                      std::uint64_t mem = 16 * GiB) {
  host::Reading r;
  r.busy_ticks = busy;
  r.total_ticks = total;
  r.memory_total = mem;
  r.memory_available = avail;
  r.cpu_cores = 8;
  return r;
}

TEST(HostSampler, FirstSampleIsNotBusyAndLevelsFallOnlyAfterThreeCalmSamples) {
  host::Sampler s;
  auto first = s.next(reading(100, 1000, 8 * GiB));
  // There is no earlier reading to compare with, so the percentage is absent, and that alone
  // doesn't raise the level.
  EXPECT_FALSE(first.cpu_percent);
  EXPECT_EQ(first.pressure, Pressure::normal);
  // 95 % busy: critical at once.
  auto hot = s.next(reading(100 + 95, 1000 + 100, 8 * GiB));
  ASSERT_TRUE(hot.cpu_percent);
  EXPECT_FLOAT_EQ(*hot.cpu_percent, 95.f);
  EXPECT_EQ(hot.pressure, Pressure::critical);
  // 10 % with plenty of memory is calm: three of them end the critical level.
  std::uint64_t busy = 195, total = 1100;
  // Each step adds 100 ticks in total, so the busy ticks passed in are directly the percentage.
  // The starting totals continue from the reading above.
  auto step = [&](std::uint64_t b, std::optional<std::uint64_t> avail = 8 * GiB) {
    busy += b;
    total += 100;
    return s.next(reading(busy, total, avail)).pressure;
  };
  EXPECT_EQ(step(10), Pressure::critical);
  EXPECT_EQ(step(10), Pressure::critical);
  EXPECT_EQ(step(10), Pressure::normal);  // two steps down at once
  // A missing measurement counts as busy after the first sample.
  EXPECT_EQ(step(10, std::nullopt), Pressure::busy);
  // A sample that is not calm restarts the count.
  EXPECT_EQ(step(10), Pressure::busy);
  // 75 % is not critical but not calm either. The calm sample before it no longer counts, so three
  // more are needed to get back to normal.
  EXPECT_EQ(step(75), Pressure::busy);
  EXPECT_EQ(step(10), Pressure::busy);
  EXPECT_EQ(step(10), Pressure::busy);
  EXPECT_EQ(step(10), Pressure::normal);
}

// Each case uses a new sampler and its first reading, where no CPU percentage exists, so memory
// alone decides. Of 16 GiB, 700 MiB is about 4 %, 1229 MiB about 7.5 % and 2 GiB 12.5 %.
TEST(HostSampler, MemoryLevels) {
  struct Case {
    std::uint64_t available;
    Pressure level;
  } cases[] = {{700 * MiB, Pressure::critical}, {1229 * MiB, Pressure::busy}, {2 * GiB, Pressure::normal}};
  for (const auto& c : cases) {
    host::Sampler s;
    EXPECT_EQ(s.next(reading(0, 100, c.available)).pressure, c.level) << c.available;
  }
  host::Sampler unknown;
  host::Reading r;
  // Unknown memory makes even the first sample busy, unlike a CPU percentage that is merely not
  // available yet.
  EXPECT_EQ(unknown.next(r).pressure, Pressure::busy);
}

// Reads the machine the test runs on, so it checks only that figures are there, not what they are.
TEST(HostSampler, TheRealHostAnswers) {
  Monitor monitor;
  auto s = monitor.sample();
  EXPECT_GE(s.cpu_cores, 1u);
  EXPECT_TRUE(s.memory_total);
}

// The limits reach conversion through the process's settings.
TEST(Apply, ConversionWorkFollowsLimitsAndPressure) {
  rdv_fixtures::TempDir tmp;
  rdv_fixtures::ScopedEnv env("RUDIVEDAVA_SESSION_DIR", tmp.path().string());
  Monitor monitor;
  monitor.configure(Policy{2, std::nullopt});
  // The facts are made up, so the thread counts below don't depend on the machine running the
  // test.
  efficiency::HostFacts facts;
  facts.cpu_cores = 16;
  facts.memory_total = 64 * GiB;
  runtime::Settings settings(facts, efficiency::Mode::Smooth);
  monitor.apply(settings);
  EXPECT_EQ(settings.cpu_threads(), 2u);
  EXPECT_EQ(frame::worker_threads(4'000'000, frame::work_of(settings)), 2u);
  // With the limit removed, the pressure level alone has to bring a host of 16 cores down to one
  // thread.
  settings.set_cpu_threads(std::nullopt);
  settings.set_pressure(2);
  EXPECT_EQ(frame::worker_threads(4'000'000, frame::work_of(settings)), 1u);
}

}  // namespace
