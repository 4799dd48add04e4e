// The register reads one camera operation keeps: made once between writes,
// forgotten where a write may have changed them (a selector write keeps
// the banks at addresses of their own and what it has nothing to do with)
// and at the operation's end, never kept for registers the device declares
// volatile, and never for command polls.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "genicam/node_map.hpp"

using namespace rudivedava;
using genicam::NodeMap;
using namespace std::chrono_literals;

namespace {

// A selector over four banks of one value register (0x100 + 4 * bank), the
// selector register declared WriteThrough, a NoCache status register and a
// value register without a declaration.
std::string banked(std::string status_cachable = "NoCache") {
  std::string b =
      "<Enumeration Name=\"GainSelector\"><pSelected>Gain</pSelected>"
      "<EnumEntry Name=\"GainSelector_A\"><Value>0</Value><Symbolic>A</Symbolic></EnumEntry>"
      "<EnumEntry Name=\"GainSelector_B\"><Value>1</Value><Symbolic>B</Symbolic></EnumEntry>"
      "<EnumEntry Name=\"GainSelector_C\"><Value>2</Value><Symbolic>C</Symbolic></EnumEntry>"
      "<EnumEntry Name=\"GainSelector_D\"><Value>3</Value><Symbolic>D</Symbolic></EnumEntry>"
      "<pValue>SelectorReg</pValue></Enumeration>"
      "<IntReg Name=\"SelectorReg\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<Cachable>WriteThrough</Cachable><pPort>Device</pPort><Sign>Unsigned</Sign>"
      "<Endianess>LittleEndian</Endianess></IntReg>"
      "<Integer Name=\"Gain\"><pValue>GainReg</pValue><Min>0</Min><Max>1000</Max></Integer>"
      "<IntReg Name=\"GainReg\"><Address>0x100</Address><pIndex Offset=\"4\">GainSelector</pIndex>"
      "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
      "<Endianess>LittleEndian</Endianess></IntReg>"
      "<IntReg Name=\"Width\"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
      "<IntReg Name=\"Status\"><Address>0x30</Address><Length>4</Length><AccessMode>RO</AccessMode>"
      "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>";
  if (!status_cachable.empty()) b += "<Cachable>" + status_cachable + "</Cachable>";
  b += "</IntReg>";
  return rdv_test::description(b);
}

// Keeps only even widths, as a device that rounds to its increment.
class RoundingIo : public rdv_test::FakeIo {
 public:
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override {
    std::vector<std::uint8_t> kept = bytes;
    if (address == 0x20) kept[0] &= 0xfe;
    FakeIo::write_memory(address, kept);
  }
};

// A command register that reads busy for its first polls, then done.
class SlowCommandIo : public rdv_test::FakeIo {
 public:
  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    if (address == 0x40 && ++polls == 3) poke_le(0x40, 0, 4);
    return FakeIo::read_memory(address, length);
  }
  int polls = 0;
};

}  // namespace

TEST(OperationReads, BankReadsAreMadeOnceBetweenWritesAndForgottenAtTheEnd) {
  NodeMap map = NodeMap::parse(banked());
  rdv_test::FakeIo io;
  for (std::uint64_t bank = 0; bank < 4; ++bank) io.poke_le(0x100 + 4 * bank, 10 + bank, 4);
  {
    const auto reads = map.cache_reads(io);
    // Selector and value register: two reads, then none for the same values.
    EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{10}));
    EXPECT_EQ(map.value(io, "GainSelector"), json::Value("A"));
    EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{10}));
    EXPECT_EQ(io.reads, 2u);
    // A declared WriteThrough selector is known after its write; the bank's
    // value register is read once.
    map.set(io, "GainSelector", "C");
    io.reads = 0;
    EXPECT_EQ(map.value(io, "GainSelector"), json::Value("C"));
    EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{12}));
    EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{12}));
    EXPECT_EQ(io.reads, 1u);
    map.set(io, "GainSelector", "A");
    EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{10}));
    // A change the device makes on its own is not seen inside the operation...
    io.poke_le(0x100, 99, 4);
    EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{10}));
    // ...but any write forgets what was read, also a write to elsewhere.
    map.set(io, "Width", "8");
    EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{99}));
    // Reads through another access are not cached.
    rdv_test::FakeIo other;
    map.value(other, "Gain");
    map.value(other, "Gain");
    EXPECT_EQ(other.reads, 4u);
    // A nested operation joins: its end keeps the outer one's reads.
    { const auto inner = map.cache_reads(io); }
    io.reads = 0;
    map.value(io, "Gain");
    EXPECT_EQ(io.reads, 0u);
  }
  // The next operation sees what the device did in between.
  io.poke_le(0x100, 7, 4);
  EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{7}));
  const auto next = map.cache_reads(io);
  io.reads = 0;
  map.value(io, "Gain");
  map.value(io, "Gain");
  EXPECT_EQ(io.reads, 2u);
}

TEST(OperationReads, WhatTheDeviceMayChangeIsReadFromTheDevice) {
  // Status: NoCache is read every time; without a declaration it is kept.
  for (const auto& [declared, device_reads] : {std::pair{"NoCache", 3u}, std::pair{"", 1u}}) {
    const NodeMap map = NodeMap::parse(banked(declared));
    rdv_test::FakeIo io;
    const auto reads = map.cache_reads(io);
    for (int i = 0; i < 3; ++i) map.value(io, "Status");
    EXPECT_EQ(io.reads, device_reads) << declared;
  }
  // A write the device rounds reads back as the device kept it.
  NodeMap map = NodeMap::parse(banked());
  RoundingIo rounding;
  {
    const auto reads = map.cache_reads(rounding);
    EXPECT_EQ(map.value(rounding, "Width"), json::Value(std::uint64_t{0}));
    map.set(rounding, "Width", "7");
    EXPECT_EQ(map.value(rounding, "Width"), json::Value(std::uint64_t{6}));
  }
  // A failed write may have reached the device: nothing read before is kept.
  rdv_test::FakeIo io;
  const auto reads = map.cache_reads(io);
  EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{0}));
  io.poke_le(0x100, 4, 4);
  io.fail_writes_at = 0x20;
  EXPECT_THROW(map.set(io, "Width", "8"), Error);
  EXPECT_EQ(map.value(io, "Gain"), json::Value(std::uint64_t{4}));
}

namespace {

// GainSelector (WriteThrough, at 0x10) selects Banked, one register per bank
// at 0x100 + 4 * bank, and Shared, one address whose content the device
// banks. SharedAlias is another name of Shared's register, Follower declares
// the selector in a pInvalidator, Other has nothing to do with it.
std::string selecting() {
  const std::string tail =
      "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
      "<Endianess>LittleEndian</Endianess></IntReg>";
  return rdv_test::description(
      "<Enumeration Name=\"GainSelector\"><pSelected>Banked</pSelected><pSelected>Shared</pSelected>"
      "<EnumEntry Name=\"GainSelector_A\"><Value>0</Value><Symbolic>A</Symbolic>"
      "</EnumEntry>"
      "<EnumEntry Name=\"GainSelector_B\"><Value>1</Value><Symbolic>B</Symbolic>"
      "</EnumEntry>"
      "<EnumEntry Name=\"GainSelector_C\"><Value>2</Value><Symbolic>C</Symbolic>"
      "</EnumEntry>"
      "<pValue>SelectorReg</pValue></Enumeration>"
      "<IntReg Name=\"SelectorReg\"><Address>0x10</Address><Cachable>WriteThrough</Cachable>" + tail +
      "<Integer Name=\"Banked\"><pValue>BankedReg</pValue></Integer>"
      "<IntReg Name=\"BankedReg\"><Address>0x100</Address><pIndex Offset=\"4\">GainSelector</pIndex>" + tail +
      "<Integer Name=\"Shared\"><pValue>SharedReg</pValue></Integer>"
      "<IntReg Name=\"SharedReg\"><Address>0x20</Address>" + tail +
      "<IntReg Name=\"SharedAlias\"><Address>0x20</Address>" + tail +
      "<IntReg Name=\"Follower\"><pInvalidator>GainSelector</pInvalidator><Address>0x30</Address>" + tail +
      "<IntReg Name=\"Other\"><Address>0x40</Address>" + tail);
}

// Banks 0x20 (100 + bank) and 0x30 (200 + bank) by the selector at 0x10.
class BankingIo : public rdv_test::FakeIo {
 public:
  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    auto bytes = FakeIo::read_memory(address, length);
    const std::uint64_t bank = FakeIo::peek(0x10, 1)[0];
    if (address == 0x20 || address == 0x30) bytes = {static_cast<std::uint8_t>((address == 0x20 ? 100 : 200) + bank), 0, 0, 0};
    return bytes;
  }
};

}  // namespace

TEST(OperationReads, ASelectorWriteForgetsOnlyWhatItCanChange) {
  NodeMap map = NodeMap::parse(selecting());
  BankingIo io;
  io.poke_le(0x100, 1, 4);
  io.poke_le(0x40, 7, 4);
  const auto reads = map.cache_reads(io);
  for (const char* name : {"Banked", "SharedAlias", "Follower", "Other"}) map.value(io, name);
  // Changes the device makes on its own, unseen within the operation.
  io.poke_le(0x100, 2, 4);
  io.poke_le(0x40, 8, 4);
  map.set(io, "GainSelector", "B");
  struct Row {
    const char* feature;
    json::Value value;
    std::size_t reads;
  };
  for (const auto& row : {Row{"SharedAlias", json::Value(std::uint64_t{101}), 1},  // same address, bank B
                          Row{"Shared", json::Value(std::uint64_t{101}), 0},       // the read just made
                          Row{"Follower", json::Value(std::uint64_t{201}), 1},
                          Row{"Other", json::Value(std::uint64_t{7}), 0},
                          Row{"GainSelector", json::Value("B"), 0}}) {
    io.reads = 0;
    EXPECT_EQ(map.value(io, row.feature), row.value) << row.feature;
    EXPECT_EQ(io.reads, row.reads) << row.feature;
  }
  // Bank A's own address still holds what was read there.
  map.set(io, "GainSelector", "A");
  io.reads = 0;
  EXPECT_EQ(map.value(io, "Banked"), json::Value(std::uint64_t{1}));
  EXPECT_EQ(io.reads, 0u);
  // A value write forgets everything.
  map.set(io, "Other", "9");
  EXPECT_EQ(map.value(io, "Banked"), json::Value(std::uint64_t{2}));
  // A selector write that fails may have reached the device.
  EXPECT_EQ(map.value(io, "Shared"), json::Value(std::uint64_t{100}));
  io.poke_le(0x10, 2, 4);
  io.fail_writes_at = 0x10;
  EXPECT_THROW(map.set(io, "GainSelector", "B"), Error);
  EXPECT_EQ(map.value(io, "GainSelector"), json::Value("C"));
  EXPECT_EQ(map.value(io, "Shared"), json::Value(std::uint64_t{102}));
}


TEST(OperationReads, CommandPollsReachTheDevice) {
  const NodeMap map = NodeMap::parse(rdv_test::description(
      "<Command Name=\"Go\"><pValue>GoReg</pValue><CommandValue>1</CommandValue></Command>"
      "<IntReg Name=\"GoReg\"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"));
  SlowCommandIo io;
  const auto reads = map.cache_reads(io);
  io.poke_le(0x40, 1, 4);
  EXPECT_EQ(map.value(io, "GoReg"), json::Value(std::uint64_t{1}));
  EXPECT_TRUE(map.wait_done(io, "Go", 2s));
  EXPECT_GE(io.polls, 3);
}

TEST(OperationReads, OnlyBanksAtAnAddressOfTheirOwnOutliveASelectorWrite) {
  const std::string reg =
      "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
      "<Endianess>LittleEndian</Endianess></IntReg>";
  // How the selected value's register is addressed, and the reads of bank
  // A's value after a switch to B and back: none where its read outlives
  // the switch.
  for (const auto& [index, again] : {std::pair{"<pIndex Offset=\"4\">GainSelector</pIndex>", 0u},
                                     {"<pIndex>GainSelector</pIndex>", 0u},  // at its length
                                     {"<pIndex Offset=\"4\">GainIndex</pIndex>", 0u},
                                     {"<pIndex Offset=\"0\">GainSelector</pIndex>", 1u},
                                     {"<pIndex pOffset=\"Stride\">GainSelector</pIndex>", 1u},
                                     // Line's register too is one the selected feature reads.
                                     {"<pIndex Offset=\"4\">Line</pIndex>", 2u}}) {
    NodeMap map = NodeMap::parse(rdv_test::description(
        "<Enumeration Name=\"GainSelector\"><pSelected>Value</pSelected>"
        "<EnumEntry Name=\"GainSelector_A\"><Value>0</Value><Symbolic>A</Symbolic></EnumEntry>"
        "<EnumEntry Name=\"GainSelector_B\"><Value>1</Value><Symbolic>B</Symbolic></EnumEntry>"
        "<pValue>SelectorReg</pValue></Enumeration>"
        "<IntReg Name=\"SelectorReg\"><Address>0x10</Address><Cachable>WriteThrough</Cachable>" + reg +
        "<IntSwissKnife Name=\"GainIndex\"><pVariable Name=\"S\">SelectorReg</pVariable><Formula>S</Formula>"
        "</IntSwissKnife>"
        "<Integer Name=\"Stride\"><Value>4</Value></Integer>"
        "<IntReg Name=\"Line\"><Address>0x14</Address>" + reg +
        "<Integer Name=\"Value\"><pValue>ValueReg</pValue></Integer>"
        "<IntReg Name=\"ValueReg\"><Address>0x100</Address>" + index + reg));
    rdv_test::FakeIo io;
    const auto reads = map.cache_reads(io);
    map.value(io, "Value");
    map.set(io, "GainSelector", "B");
    map.set(io, "GainSelector", "A");
    io.reads = 0;
    map.value(io, "Value");
    EXPECT_EQ(io.reads, again) << index;
  }
}

namespace {

// GainSelector over four banks, declared WriteThrough or not, selecting
// three values at addresses of their own per bank (0x100 + 0x10 * feature
// + 4 * bank) and Shared, one address whose content the device banks.
std::string three_banked(bool write_through) {
  const std::string tail =
      "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
      "<Endianess>LittleEndian</Endianess></IntReg>";
  std::string b =
      "<Enumeration Name=\"GainSelector\"><pSelected>V0</pSelected><pSelected>V1</pSelected>"
      "<pSelected>V2</pSelected><pSelected>Shared</pSelected>";
  for (int i = 0; i < 4; ++i) {
    b += "<EnumEntry Name=\"GainSelector_B" + std::to_string(i) + "\"><Value>" + std::to_string(i) +
         "</Value><Symbolic>B" + std::to_string(i) + "</Symbolic></EnumEntry>";
  }
  b += "<pValue>SelectorReg</pValue></Enumeration><IntReg Name=\"SelectorReg\"><Address>0x10</Address>";
  if (write_through) b += "<Cachable>WriteThrough</Cachable>";
  b += tail;
  for (int f = 0; f < 3; ++f) {
    const std::string n = "V" + std::to_string(f);
    b += "<Integer Name=\"" + n + "\"><pValue>" + n + "Reg</pValue></Integer><IntReg Name=\"" + n +
         "Reg\"><Address>" + std::to_string(0x100 + 0x10 * f) + "</Address><pIndex Offset=\"4\">GainSelector</pIndex>" +
         tail;
  }
  b += "<Integer Name=\"Shared\"><pValue>SharedReg</pValue></Integer><IntReg Name=\"SharedReg\"><Address>0x20</Address>" +
       tail + "<IntReg Name=\"Other\"><Address>0x40</Address>" + tail;
  return rdv_test::description(b);
}

// Value after value, as a setup is read, planned and checked: select its
// bank, read it, put the selector back.
void walk_banks(NodeMap& map, rdv_test::FakeIo& io) {
  for (int bank = 0; bank < 4; ++bank) {
    for (int f = 0; f < 3; ++f) {
      const std::string choice = "B" + std::to_string(bank);
      const json::Value before = map.value(io, "GainSelector");
      if (before != json::Value(choice)) map.set(io, "GainSelector", choice);
      EXPECT_EQ(map.value(io, "V" + std::to_string(f)), json::Value(std::uint64_t(10 * f + bank)));
      if (before != json::Value(choice)) map.set(io, "GainSelector", before.get<std::string>());
    }
  }
}

// Keeps bank B3 unselectable: a write of 3 leaves 2.
class NoBankThreeIo : public BankingIo {
 public:
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override {
    std::vector<std::uint8_t> kept = bytes;
    if (address == 0x10 && kept[0] == 3) kept[0] = 2;
    BankingIo::write_memory(address, kept);
  }
};

}  // namespace

TEST(OperationReads, EachBankOfASelectorIsReadOnceWhetherItIsDeclaredOrNot) {
  // Twelve values and the selector once; undeclared, the selector once more
  // in each bank it is switched to for the first time, as the device may
  // refuse a choice. Walked again, everything is known.
  for (const auto& [write_through, first_walk] : {std::pair{true, 13u}, std::pair{false, 16u}}) {
    NodeMap map = NodeMap::parse(three_banked(write_through));
    BankingIo io;
    for (int f = 0; f < 3; ++f) {
      for (int bank = 0; bank < 4; ++bank) io.poke_le(0x100 + 0x10 * f + 4 * bank, 10 * f + bank, 4);
    }
    const auto reads = map.cache_reads(io);
    walk_banks(map, io);
    EXPECT_EQ(io.reads, first_walk) << write_through;
    io.reads = 0;
    walk_banks(map, io);
    EXPECT_EQ(io.reads, 0u) << write_through;
    EXPECT_EQ(map.value(io, "GainSelector"), json::Value("B0"));
  }
}

TEST(OperationReads, ASwitchedSelectorIsReadAgainWhereItsDeviceMayDiffer) {
  NodeMap map = NodeMap::parse(three_banked(false));
  NoBankThreeIo io;
  const auto reads = map.cache_reads(io);
  EXPECT_EQ(map.value(io, "GainSelector"), json::Value("B0"));
  map.set(io, "GainSelector", "B1");
  EXPECT_EQ(map.value(io, "GainSelector"), json::Value("B1"));
  map.set(io, "GainSelector", "B0");
  struct Step {
    const char* choice;  // written before the reads, none for none
    const char* feature;
    json::Value value;
    std::size_t reads;
  };
  for (const auto& s : {// Back in a choice the device showed: known.
                        Step{"B1", "GainSelector", json::Value("B1"), 0},
                        // A value the device banks at one address is read in every bank.
                        Step{nullptr, "Shared", json::Value(std::uint64_t{101}), 1},
                        Step{"B0", "Shared", json::Value(std::uint64_t{100}), 1},
                        // A choice the device turns down reads as what it kept, every time.
                        Step{"B3", "GainSelector", json::Value("B2"), 1},
                        Step{"B0", "GainSelector", json::Value("B0"), 0},
                        Step{"B3", "GainSelector", json::Value("B2"), 1}}) {
    if (s.choice) map.set(io, "GainSelector", s.choice);
    io.reads = 0;
    EXPECT_EQ(map.value(io, s.feature), s.value) << (s.choice ? s.choice : "") << " " << s.feature;
    EXPECT_EQ(io.reads, s.reads) << (s.choice ? s.choice : "") << " " << s.feature;
  }
  // A write elsewhere, or a failed selector write, leaves what the device
  // showed unknown: the selector is read again.
  for (const bool failing : {false, true}) {
    map.set(io, "GainSelector", "B0");
    if (failing) {
      io.fail_writes_at = 0x10;
      EXPECT_THROW(map.set(io, "GainSelector", "B1"), Error);
      io.fail_writes_at.reset();
    } else {
      map.set(io, "Other", "5");
    }
    map.value(io, "GainSelector");
    map.set(io, "GainSelector", "B1");
    io.reads = 0;
    EXPECT_EQ(map.value(io, "GainSelector"), json::Value("B1")) << failing;
    EXPECT_EQ(io.reads, 1u) << failing;
  }
}
