// The node map's public surface: what callers outside the module use.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "genicam/node_map.hpp"

using namespace rudivedava;
using genicam::Availability;
using genicam::NodeMap;

TEST(NodeMapSurface, FactsAndEntryAvailability) {
  const NodeMap map = NodeMap::parse(rdv_test::description(
      "<Category Name=\"Root\"><pFeature>Mode</pFeature></Category>"
      "<Integer Name=\"Zero\"><Value>0</Value><Visibility>Invisible</Visibility></Integer>"
      "<Enumeration Name=\"Mode\"><DisplayName>Acquisition mode</DisplayName><Unit>-</Unit>"
      "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>"
      "<EnumEntry Name=\"Off\"><Value>0</Value><pIsAvailable>Zero</pIsAvailable></EnumEntry>"
      "<EnumEntry Name=\"Gone\"><Value>2</Value><pIsImplemented>Zero</pIsImplemented></EnumEntry>"
      "<Value>1</Value></Enumeration>"));
  EXPECT_TRUE(map.contains("Mode"));
  EXPECT_FALSE(map.contains("Ghost"));
  std::vector<std::string> rows;
  for (const auto& f : map.facts()) {
    rows.push_back(std::string(f.name) + "|" + std::string(f.kind) + "|" + std::string(f.display_name) + "|" +
                   std::string(f.unit.value_or("(none)")) + "|" + (f.invisible ? "invisible" : "visible") + "|" +
                   (f.reachable ? "reached" : "apart"));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Device|Port|Device|(none)|visible|apart",
                      "Mode|Enumeration|Acquisition mode|-|visible|reached",
                      "Root|Category|Root|(none)|visible|reached",
                      "Zero|Integer|Zero|(none)|invisible|apart",
                      "__enum::Mode::Gone|EnumEntry|__enum::Mode::Gone|(none)|visible|apart",
                      "__enum::Mode::Off|EnumEntry|__enum::Mode::Off|(none)|visible|apart",
                      "__enum::Mode::On|EnumEntry|__enum::Mode::On|(none)|visible|apart",
                  }));
  rdv_test::FakeIo io;
  EXPECT_EQ(map.entry_availability(io, "Mode", "On"), Availability::available);
  EXPECT_EQ(map.entry_availability(io, "Mode", "Off"), Availability::unavailable);
  EXPECT_EQ(map.entry_availability(io, "Mode", "Gone"), Availability::not_implemented);
  EXPECT_EQ(map.entry_availability(io, "Mode", "Fast"), Availability::not_implemented);
  EXPECT_EQ(map.entry_availability(io, "Ghost", "On"), Availability::not_implemented);
}
