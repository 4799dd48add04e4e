/*
 * Checks how fit_network_budget makes a camera fit a share of the network given in bytes per
 * second. Each test describes a small camera as XML nodes over registers, builds a Rig from it,
 * sets raw register values, runs the fitting, then compares the registers with the returned
 * changes and warnings. The nodes present decide the means used: a throughput limiter, packet
 * pacing, the frame rate, or only a warning. Registers have to be set before the fitting, which
 * works from the link speed, tick frequency and trigger state it finds there.
 */
#include <gtest/gtest.h>

#include "engine/budget.hpp"
#include "fixture.hpp"

namespace rudivedava::engine {
namespace {

using auto_fixture::enumeration;
using auto_fixture::float_feature;
using auto_fixture::int_reg;
using engine_fixture::Rig;

// Gives two nodes, the feature and the register behind it, joined by the Reg suffix. The limits
// sit on the feature, so a test reads the raw register at address to see what was really written.
std::string integer(const std::string& name, std::uint64_t address, std::uint64_t min, std::uint64_t max,
                    std::uint64_t inc = 1) {
  return "<Integer Name=\"" + name + "\"><pValue>" + name + "Reg</pValue><Min>" + std::to_string(min) + "</Min><Max>" +
         std::to_string(max) + "</Max><Inc>" + std::to_string(inc) + "</Inc></Integer>" + int_reg(name + "Reg", address);
}
std::string boolean(const std::string& name, std::uint64_t address) {
  return "<Boolean Name=\"" + name + "\"><pValue>" + name + "Reg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>" +
         int_reg(name + "Reg", address);
}

types::NetworkTuning packets(std::uint32_t size) {
  types::NetworkTuning t;
  t.packet_size = size;
  return t;
}

// Matches a whole message, not a part of one, so a changed word or number in the text fails the
// test.
bool has(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

TEST(NetworkBudget, ASlowLinkShrinksTheBudgetAndTheLimiterHoldsIt) {
  Rig rig(int_reg("DeviceLinkSpeed", 0x20) + integer("DeviceLinkThroughputLimit", 0x24, 0, 4'000'000'000u, 8));
  // The register counts bytes per second: 12'500'000 times 8 bits is 100 Mb/s. The 50'000'000
  // asked for exceeds that, and the budget becomes 80 % of the link, 10'000'000.
  rig.regs->u32(0x20, 12'500'000);
  auto t = fit_network_budget(*rig.camera, 50'000'000);
  EXPECT_TRUE(has(t.changes, "Camera link speed: 100 Mb/s"));
  EXPECT_TRUE(has(t.warnings,
                  "Camera link is below Gigabit speed. Check the camera cable and switch port; bandwidth has been "
                  "reduced to fit this link."));
  EXPECT_EQ(t.throughput_limit_bps, 10'000'000u);
  EXPECT_EQ(rig.camera->network_budget(), 10'000'000u);

  Rig grid(integer("DeviceLinkThroughputLimit", 0x24, 0, 4'000'000'000u, 8));
  // The limiter steps by 8 from 0, so 10'000'003 goes down to 10'000'000, which stays within the
  // budget.
  auto g = fit_network_budget(*grid.camera, 10'000'003);
  EXPECT_EQ(grid.regs->u32(0x24), 10'000'000u);
  EXPECT_EQ(g.changes, std::vector<std::string>{"DeviceLinkThroughputLimit: 10.0 MB/s per camera (shared link budget)"});
}

TEST(NetworkBudget, PacketPacingDelaysEachPacketByWhatTheBudgetNeeds) {
  const std::string body = integer("GevSCPD", 0x30, 0, 1'000'000'000) + int_reg("GevTimestampTickFrequency", 0x34);
  struct Case {
    std::optional<std::uint32_t> link;
    std::uint32_t ticks;
    bool unknown_link_warning;
  };
  // One tick is 1 ns at the 1 GHz set below. The 8192-byte packet counts as 8230 bytes, which take
  // 658'400 ns at 12.5 MB/s. A known link of 125 MB/s spends 65'840 ns of that sending, leaving a
  // delay of 592'560; with an unknown link nothing is subtracted.
  for (const Case& c : {Case{125'000'000, 592'560, false}, Case{std::nullopt, 658'400, true}}) {
    Rig rig(body + (c.link ? int_reg("DeviceLinkSpeed", 0x20) : ""), packets(8192));
    if (c.link) rig.regs->u32(0x20, *c.link);
    rig.regs->u32(0x34, 1'000'000'000);
    auto t = fit_network_budget(*rig.camera, 12'500'000);
    EXPECT_EQ(rig.regs->u32(0x30), c.ticks);
    EXPECT_EQ(t.throughput_limit_bps, 12'500'000u);
    EXPECT_TRUE(has(t.changes, "Packet pacing: " + std::to_string(c.ticks) + " ticks · 12.5 MB/s budget"));
    EXPECT_EQ(has(t.warnings, "Camera link speed is unknown; conservative packet pacing includes extra headroom."),
              c.unknown_link_warning);
  }
}

TEST(NetworkBudget, TheFrameRateLimitNeverRaisesTheRateAndPutsBackWhatFailed) {
  const std::string rate = float_feature("AcquisitionFrameRate", 0x40, 0.1, 1000) +
                           enumeration("AcquisitionFrameRateAuto", 0x48, {"Off", "Continuous"});
  Rig rig(rate + boolean("AcquisitionFrameRateEnable", 0x4c));
  rig.regs->f64(0x40, 5.0);
  rig.regs->u32(0x48, 1);
  // The 32 bytes are the PayloadSize that Rig sets, and 105/100 adds 5 % to them, giving 672 bytes
  // per second, which prints as 0.0 MB/s. The camera's 5 fps is already below 20, so it has to
  // stay.
  auto t = fit_network_budget(*rig.camera, 20 * 32 * 105 / 100);  // room for 20 fps of 32-byte frames
  EXPECT_DOUBLE_EQ(rig.regs->f64(0x40), 5.0);
  EXPECT_EQ(rig.regs->u32(0x48), 0u);
  EXPECT_EQ(rig.regs->u32(0x4c), 1u);
  EXPECT_TRUE(has(t.changes, "Frame-rate limit: 5.00 fps within 0.0 MB/s budget"));
  EXPECT_TRUE(has(t.warnings, "Only average frame rate could be limited; packet bursts can still congest a shared link."));

  Rig stuck(rate + boolean("AcquisitionFrameRateEnable", 0x4c));
  stuck.regs->u32(0x48, 1);
  // With the enable refused the limit cannot take hold, so the automatic mode must end as it began
  // instead of staying Off.
  stuck.regs->refuse.insert(0x4c);
  auto s = fit_network_budget(*stuck.camera, 1'000'000);
  EXPECT_EQ(stuck.regs->u32(0x48), 1u);  // AcquisitionFrameRateAuto back to Continuous
  EXPECT_EQ(s.warnings.front(),
            "Camera has no usable packet pacing or throughput limiter. Reduce the frame rate or trigger rate, or use a "
            "dedicated Ethernet port.");
  EXPECT_TRUE(s.warnings.back().starts_with("AcquisitionFrameRate: ")) << s.warnings.back();
}

TEST(NetworkBudget, ATriggeredCameraWithoutLimitersIsOnlyWarned) {
  Rig rig(enumeration("TriggerMode", 0x50, {"Off", "On"}) + float_feature("AcquisitionFrameRate", 0x40, 0.1, 1000) +
          boolean("AcquisitionFrameRateEnable", 0x4c));
  rig.regs->u32(0x50, 1);
  rig.regs->f64(0x40, 30.0);
  // 100 bytes per second is room for about 3 frames of 32 bytes, far below the 30 fps set, yet the
  // rate is left alone.
  auto t = fit_network_budget(*rig.camera, 100);
  EXPECT_DOUBLE_EQ(rig.regs->f64(0x40), 30.0);
  EXPECT_TRUE(t.changes.empty());
  EXPECT_EQ(t.warnings.size(), 1u);
}

TEST(NetworkBudget, OnlyTheTransportTuningFailsTheFitting) {
  Rig rig("");
  // The scripted optimize_network never throws, so the error comes from the layers above it, which
  // know that the camera is streaming.
  rig.camera->start();
  EXPECT_EQ(engine_fixture::failure([&] { (void)fit_network_budget(*rig.camera, 1000); }),
            "stop acquisition before optimizing the camera network");
}

}  // namespace
}  // namespace rudivedava::engine
