#include "cli/resources_command.hpp"

#include <gtest/gtest.h>

#include "cli/host_output.hpp"

namespace rudivedava::cli {
namespace {

namespace res = rudivedava::resources;

TEST(ResourcesLimits, OptionsReadIntoThePolicy) {
  struct Case {
    std::optional<std::string> threads, buffers;
    std::optional<std::uint32_t> want_threads;
    std::optional<std::uint64_t> want_buffers;
    std::string failure;
  };
  const std::string form = "CPU thread limit must be auto or 1..64", range = "Choose 1 to 64 processing threads, or Automatic.",
                    budget = "Choose a camera-buffer budget from 64 MiB to 64 GiB, or Automatic.";
  const res::Policy saved{4, 1ull << 30};
  const Case cases[] = {
      {"8", {}, 8, 1ull << 30, ""},
      {"AUTO", {}, std::nullopt, 1ull << 30, ""},
      {"+8", {}, 8, 1ull << 30, ""},
      {"auto ", {}, {}, {}, form + ": invalid digit found in string"},
      {"automatic", {}, {}, {}, form + ": invalid digit found in string"},
      {"-1", {}, {}, {}, form + ": invalid digit found in string"},
      {"", {}, {}, {}, form + ": cannot parse integer from empty string"},
      {"0", {}, {}, {}, range},
      {"65", {}, {}, {}, range},
      {{}, "64MiB", 4, 64ull << 20, ""},
      {{}, "64GB", 4, 64'000'000'000ull, ""},
      {{}, "auto", 4, std::nullopt, ""},
      {{}, "64MB", {}, {}, budget},
      {{}, "65GiB", {}, {}, budget},
      // The size is read before the thread range is tested.
      {"0", "lots", {}, {}, "storage size must start with an integer: cannot parse integer from empty string"},
      {{}, {}, {}, {}, "Choose --cpu-threads, --camera-buffers, or use resources reset."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads.value_or("-") + " / " + c.buffers.value_or("-"));
    ResourcesCommand command{ResourcesCommand::Configure{c.threads, c.buffers}};
    res::Policy p = saved;
    if (c.failure.empty()) {
      resources::parse_limits(command, p);
      EXPECT_EQ(p.cpu_threads, c.want_threads);
      EXPECT_EQ(p.buffer_bytes, c.want_buffers);
    } else {
      try {
        resources::parse_limits(command, p);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.text(), c.failure);
      }
      EXPECT_EQ(p, saved);  // a refused change leaves the policy alone
    }
  }
  res::Policy p = saved;
  resources::parse_limits({ResourcesCommand::Reset{}}, p);
  EXPECT_EQ(p, res::Policy{});
  p = saved;
  resources::parse_limits({ResourcesCommand::Status{}}, p);
  EXPECT_EQ(p, saved);
}

TEST(ResourcesText, LinesForPeople) {
  struct Case {
    const char* name;
    res::Snapshot report;
    const char* text;
  };
  const Case cases[] = {
      {"full report",
       {.cpu_threads = 4,
        .buffer_bytes = 1073741824,
        .cpu_percent = 37.6,
        .memory_available = 3221225472,
        .buffers = res::Snapshot::Buffers{1572864, 2000000000, 1071644672},
        .storage = res::Snapshot::Disk{21474836480, 10737418240, 107374182400}},
       "Rudivedava resources\n"
       "CPU: Device load 38% · 62% CPU headroom; up to 4 image/codec threads per camera\n"
       "Camera buffers: 1 / 1024 MiB; 1022 MiB headroom\n"
       "Device memory available: 3072 MiB\n"
       "Disk: 20.00 / 100.00 GiB reserved; 9.50 GiB headroom\n"},
      {"no system memory or disk free space",
       {.cpu_threads = 2,
        .cpu_percent = 130,
        .buffers = res::Snapshot::Buffers{0, std::nullopt, 0},
        .storage = res::Snapshot::Disk{21474836480, std::nullopt, 107374182400}},
       "Rudivedava resources\n"
       "CPU: Device load 130% · 0% CPU headroom; up to 2 image/codec threads per camera\n"
       "Camera buffers: 0 / 0 MiB; 0 MiB budget room (system memory unavailable)\n"
       "Disk: 20.00 / 100.00 GiB reserved; 80.00 GiB budget room (disk free space unavailable)\n"},
      {"over the disk budget, no load figure yet",
       {.cpu_threads = 1, .storage = res::Snapshot::Disk{3, 0, 2}},
       "Rudivedava resources\n"
       "CPU: Checking device load; up to 1 image/codec threads per camera\n"
       "Camera buffers: usage unavailable\n"
       "Disk: 0.00 / 0.00 GiB reserved; 0.00 GiB headroom\n"},
      {"leases and store unreadable",
       {.cpu_threads = 4, .buffer_bytes = 1073741824, .cpu_percent = 37.6, .memory_available = 3221225472},
       "Rudivedava resources\n"
       "CPU: Device load 38% · 62% CPU headroom; up to 4 image/codec threads per camera\n"
       "Camera buffers: usage unavailable\n"
       "Device memory available: 3072 MiB\n"
       "Disk: usage unavailable; see rudivedava storage\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(human::resources_text(c.report), c.text) << c.name;
}

}  // namespace
}  // namespace rudivedava::cli
