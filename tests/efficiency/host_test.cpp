/*
 * Probes host facts from a made-up proc and sys tree in a temporary directory, so the results do
 * not depend on the machine running the tests. Each test writes just the files it needs and passes
 * the directory as the root, along with a core count. Files left out stand for facts the host does
 * not offer.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "efficiency/host.hpp"
#include "fixtures/temp_dir.hpp"

using namespace rudivedava;
namespace fs = std::filesystem;

namespace {

class HostRoot : public ::testing::Test {
 protected:
  // The path must be relative, since joining an absolute one would drop the root and write to the
  // real system.
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
  // Declared before root, which is initialised from its path.
  rdv_fixtures::TempDir tmp{"rdv-host"};
  fs::path root = tmp.path();
};

}  // namespace

TEST_F(HostRoot, ReadsMemoryPowerAndProfile) {
  write("proc/meminfo", "MemTotal:       16318436 kB\nMemFree:  1 kB\nMemAvailable:    6207568 kB\n");
  write("sys/class/power_supply/AC/type", "Mains\n");
  write("sys/class/power_supply/AC/online", "0\n");
  write("sys/class/power_supply/BAT0/type", "Battery\n");
  write("sys/class/power_supply/BAT0/status", "Discharging\n");
  write("sys/firmware/acpi/platform_profile", "low-power\n");
  auto f = efficiency::probe_host_facts(root, 12);
  // The kernel reports kB in units of 1024 bytes, so 16318436 becomes 16710078464.
  EXPECT_EQ(f.memory_total, std::uint64_t{16318436} * 1024);
  EXPECT_EQ(f.memory_available, std::uint64_t{6207568} * 1024);
  EXPECT_EQ(f.cpu_cores, 12u);
  EXPECT_TRUE(f.on_battery);
  EXPECT_TRUE(f.low_power);
}

TEST_F(HostRoot, MissingFactsAreUnknown) {
  // A charging battery does not provide the power; "balanced" is no low-power profile.
  write("sys/class/power_supply/BAT0/type", "Battery\n");
  write("sys/class/power_supply/BAT0/status", "Charging\n");
  // Nor does the battery of a wireless mouse on a desktop.
  write("sys/class/power_supply/hid-00:1f:20:aa:bb:cc-battery/type", "Battery\n");
  // The Device scope marks a peripheral's battery, which is ignored although it is discharging.
  write("sys/class/power_supply/hid-00:1f:20:aa:bb:cc-battery/scope", "Device\n");
  write("sys/class/power_supply/hid-00:1f:20:aa:bb:cc-battery/status", "Discharging\n");
  write("sys/firmware/acpi/platform_profile", "balanced\n");
  auto f = efficiency::probe_host_facts(root, -1);
  EXPECT_EQ(f.memory_total, std::nullopt);
  EXPECT_EQ(f.memory_available, std::nullopt);
  // An unusable core count of -1 becomes 1.
  EXPECT_EQ(f.cpu_cores, 1u);
  EXPECT_FALSE(f.on_battery);
  EXPECT_FALSE(f.low_power);
}

TEST_F(HostRoot, AvailableNeedsTotal) {
  // The available figure is well formed, yet it is dropped because the total cannot be parsed.
  write("proc/meminfo", "MemAvailable:    6207568 kB\nMemTotal: garbage\n");
  auto f = efficiency::probe_host_facts(root, 4);
  EXPECT_EQ(f.memory_total, std::nullopt);
  EXPECT_EQ(f.memory_available, std::nullopt);
}

