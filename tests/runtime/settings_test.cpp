#include <gtest/gtest.h>

#include "runtime/settings.hpp"

using namespace rudivedava;

// The decision reads the inputs the settings were made with, not the real
// host or environment; the thread budget is clamped to 1..64.
TEST(Settings, DecideFromTheirOwnInputs) {
  efficiency::HostFacts small;
  small.cpu_cores = 2;
  efficiency::HostFacts large;
  large.cpu_cores = 16;
  large.memory_total = std::uint64_t{32} << 30;

  runtime::Settings a(small, std::nullopt), b(large, std::nullopt), c(small, efficiency::Mode::Smooth);
  EXPECT_TRUE(a.efficient());
  EXPECT_EQ(a.efficiency().current().reasons, std::vector<std::string>{"2 CPU cores"});
  EXPECT_FALSE(b.efficient());
  EXPECT_FALSE(c.efficient());
  b.efficiency().configure(efficiency::Mode::Efficient);
  EXPECT_TRUE(b.efficient());
  EXPECT_FALSE(runtime::Settings(large, std::nullopt).efficient()) << "one settings object changed another";

  EXPECT_EQ(a.cpu_threads(), std::nullopt);
  for (auto [asked, kept] : {std::pair<std::uint32_t, std::uint32_t>{0, 1}, {3, 3}, {64, 64}, {500, 64}}) {
    a.set_cpu_threads(asked);
    EXPECT_EQ(a.cpu_threads(), kept) << asked;
  }
  a.set_cpu_threads(std::nullopt);
  EXPECT_EQ(a.cpu_threads(), std::nullopt);
}
