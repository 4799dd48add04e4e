// The node map's public surface: what callers outside the module use.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "genicam/node_map.hpp"

using namespace rudivedava;
using genicam::Availability;
using genicam::NodeMap;

// Visibility, reachability and entry availability are separate facts here. Mode is reached through
// Root's pFeature. Zero stays apart although an entry's pIsAvailable names it, and the entries
// stay apart although their parent is reached.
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
    // A missing unit is written as "(none)" so that it can't be confused with the declared unit
    // "-". A node without a DisplayName reports its own name.
    rows.push_back(std::string(f.name) + "|" + f.kind.word() + "|" + std::string(f.display_name) + "|" +
                   std::string(f.unit.value_or("(none)")) + "|" + (f.invisible ? "invisible" : "visible") + "|" +
                   (f.reachable ? "reached" : "apart"));
  }
  // The rows come in byte order, which puts the "__enum::" names last: '_' is 0x5F, above the
  // capital letters.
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
  // Off and Gone both point at Zero, whose literal 0 makes the predicate false. Which predicate it
  // is decides the answer.
  EXPECT_EQ(map.entry_availability(io, "Mode", "Off"), Availability::unavailable);
  EXPECT_EQ(map.entry_availability(io, "Mode", "Gone"), Availability::not_implemented);
  // An undeclared entry and an unknown node both answer not_implemented instead of throwing.
  EXPECT_EQ(map.entry_availability(io, "Mode", "Fast"), Availability::not_implemented);
  EXPECT_EQ(map.entry_availability(io, "Ghost", "On"), Availability::not_implemented);
}

TEST(NodeMapSurface, NodesAreInByteOrderOfTheirNames) {
  // Families longer than the sort's prefix and larger than its small
  // buckets, names that begin others, bytes beyond ASCII, in shuffled order.
  std::vector<std::string> names = {"A", "AB", "A_", "a", "Z", "Device", "\xC3\xA9t\xC3\xA9", "\xC3\xA9", "0",
                                    "ChunkExposureTimeSelectorEntry", "ChunkExposureTimeSelectorEntr"};
  for (int i = 0; i < 300; ++i) {
    names.push_back(fmt::format("ChunkExposureTimeSelectorEntry{}", i));
    names.push_back(fmt::format("Gain{}Raw", i));
    // 7919 shares no factor with 1000, so the 300 remainders all differ: 0, 919, 838 and so on.
    names.push_back(fmt::format("G{}", i * 7919 % 1000));
  }
  // std::string compares bytes as unsigned, so names starting with 0xC3 sort after the ASCII ones.
  // The parser has to agree with this order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::string body;
  for (const auto& n : shuffled) {
    // Device is skipped because description() already supplies that node, and a second one would
    // be refused as a duplicate. It stays in names because the listing includes it.
    if (n != "Device") body += "<Integer Name=\"" + n + "\"><Value>1</Value></Integer>";
  }
  const NodeMap map = NodeMap::parse(rdv_test::description(body));
  std::vector<std::string> listed;
  for (const auto& f : map.facts()) listed.emplace_back(f.name);
  EXPECT_EQ(listed, names);
  // Lookup by name is checked as well, since names that begin others could be confused there even
  // when the listing is right.
  for (const auto& n : names) EXPECT_TRUE(map.contains(n)) << n;
}
