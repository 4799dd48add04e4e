#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "genicam/evaluator.hpp"

using namespace rudivedava;
using genicam::Availability;
using genicam::Evaluator;
using rdv_test::FakeIo;
using rdv_test::failure;
using rdv_test::map_of;
using rdv_test::read;

namespace {

std::string int_reg(const std::string& name, const std::string& address, int length, const std::string& extra = "") {
  return "<IntReg Name=\"" + name + "\"><Address>" + address + "</Address><Length>" + std::to_string(length) +
         "</Length><pPort>Device</pPort>" + extra + "</IntReg>";
}

struct ReadCase {
  std::string body;
  std::vector<std::uint8_t> bytes;  // poked at 0x100
  std::string feature;
  std::string result;  // JSON of the value, or the error text
};

void run(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    auto map = map_of(c.body);
    FakeIo io;
    io.poke(0x100, c.bytes);
    EXPECT_EQ(read(map, io, c.feature), c.result) << c.body;
  }
}

}  // namespace

TEST(NodeMapRead, IntegerRegisters) {
  run({
      {int_reg("R", "0x100", 2), {0x01, 0x02}, "R", "513"},
      {int_reg("R", "0x100", 2, "<Endianess>BigEndian</Endianess>"), {0x01, 0x02}, "R", "258"},
      {int_reg("R", "0x100", 2, "<Endianess>bigendian</Endianess>"), {0x01, 0x02}, "R", "513"},
      {int_reg("R", "0x100", 1), {0xFF}, "R", "255"},
      {int_reg("R", "0x100", 1, "<Sign>Signed</Sign>"), {0xFF}, "R", "-1"},
      {int_reg("R", "0x100", 1, "<Sign>signed</Sign>"), {0xFF}, "R", "255"},
      {int_reg("R", "0x100", 8, "<Sign>Signed</Sign>"), std::vector<std::uint8_t>(8, 0xFF), "R", "-1"},
      {int_reg("R", "0x100", 8), std::vector<std::uint8_t>(8, 0xFF), "R", "18446744073709551615"},
      {int_reg("R", "0x100", 3), {}, "R", "integer register length 3 is unsupported"},
      {"<MaskedIntReg Name=\"M\"><Address>0x100</Address><Length>4</Length><pPort>Device</pPort>"
       "<LSB>4</LSB><MSB>11</MSB></MaskedIntReg>",
       {0xCD, 0xAB, 0, 0}, "M", "188"},
      {"<MaskedIntReg Name=\"M\"><Address>0x100</Address><Length>1</Length><pPort>Device</pPort>"
       "<LSB>4</LSB><MSB>7</MSB><Sign>Signed</Sign></MaskedIntReg>",
       {0x80}, "M", "-8"},
      {"<MaskedIntReg Name=\"M\"><Address>0x100</Address><Length>1</Length><pPort>Device</pPort>"
       "<Bit>9</Bit></MaskedIntReg>",
       {0x80}, "M", "register mask out of range"},
  });
  // The unsupported length is refused before the device is read.
  auto map = map_of(int_reg("R", "0x100", 3));
  FakeIo io;
  read(map, io, "R");
  EXPECT_EQ(io.reads, 0u);
}

TEST(NodeMapRead, FloatAndStringRegisters) {
  auto float_reg = [](int length, const std::string& extra = "") {
    return "<FloatReg Name=\"F\"><Address>0x100</Address><Length>" + std::to_string(length) +
           "</Length><pPort>Device</pPort>" + extra + "</FloatReg>";
  };
  auto string_reg = [](int length) {
    return "<StringReg Name=\"S\"><Address>0x100</Address><Length>" + std::to_string(length) +
           "</Length><pPort>Device</pPort></StringReg>";
  };
  run({
      {float_reg(4), {0x00, 0x00, 0xC0, 0x3F}, "F", "1.5"},
      {float_reg(4, "<Endianess>BigEndian</Endianess>"), {0x3F, 0xC0, 0x00, 0x00}, "F", "1.5"},
      {float_reg(8), {0, 0, 0, 0, 0, 0, 0x04, 0x40}, "F", "2.5"},
      {float_reg(4), {0x00, 0x00, 0xC0, 0x7F}, "F", "register contains non-finite floating point value"},
      {float_reg(2), {}, "F", "float register length 2 is unsupported"},
      {string_reg(8), {0x41, 0x42, 0x00, 0x43, 0x44, 0, 0, 0}, "S", "\"AB\""},
      {string_reg(4), {0x61, 0x62, 0x63, 0x64}, "S", "\"abcd\""},
      {string_reg(4), {0x61, 0xC3, 0x28, 0x00}, "S", "non-UTF8 string register"},
  });
  // A float register is read before its length is judged.
  auto map = map_of(float_reg(2));
  FakeIo io;
  read(map, io, "F");
  EXPECT_EQ(io.reads, 1u);
}

TEST(NodeMapRead, DeviceFailuresPassThrough) {
  auto map = map_of(int_reg("R", "0x100", 4) + int_reg("Q", "0x200", 4));
  FakeIo io;
  io.fail_reads_at = 0x100;
  io.short_reads_at = 0x200;
  try {
    map.value(io, "R");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "device read failed at 256");
    EXPECT_EQ(e.category(), Category::unavailable);
  }
  EXPECT_EQ(read(map, io, "Q"), "short register read");
}

TEST(NodeMapRead, FormulasAndConverters) {
  const std::string width = int_reg("WidthReg", "0x100", 4) +
                            "<Integer Name=\"Width\"><pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max>"
                            "<Inc>16</Inc></Integer>";
  run({
      {width + "<SwissKnife Name=\"K\"><pVariable Name=\"W\">Width</pVariable><Formula>W / 2</Formula></SwissKnife>",
       {0x40, 0, 0, 0}, "K", "32.0"},
      {width + "<SwissKnife Name=\"K\"><pVariable Name=\"W.Max\">Width</pVariable><Formula>W.Max</Formula>"
               "</SwissKnife>",
       {}, "K", "4096.0"},
      {width + "<SwissKnife Name=\"K\"><pVariable Name=\"W.Foo\">Width</pVariable><Formula>W.Foo</Formula></SwissKnife>",
       {}, "K", "unsupported formula variable W.Foo"},
      {width + "<SwissKnife Name=\"K\"><pVariable Name=\"S.Entry.Off\">Width</pVariable><Formula>S.Entry.Off</Formula>"
               "</SwissKnife>",
       {}, "K", "formula variable S.Entry.Off needs an enumeration"},
      {width + "<SwissKnife Name=\"K\"><pVariable Name=\"W.Max\">WidthReg</pVariable><Formula>W.Max</Formula>"
               "</SwissKnife>",
       {}, "K", "WidthReg has no Max"},
      // Later children win; an extra variable beats both; variables hide expressions.
      {"<SwissKnife Name=\"K\"><Constant Name=\"A\">1</Constant><pVariable Name=\"A\">Two</pVariable>"
       "<Expression Name=\"A\">100</Expression><Formula>A</Formula></SwissKnife>"
       "<Integer Name=\"Two\"><Value>2</Value></Integer>",
       {}, "K", "2.0"},
      {"<IntSwissKnife Name=\"K\"><Constant Name=\"A\">2.5</Constant><Formula>A</Formula></IntSwissKnife>", {}, "K",
       "integer formula cannot use fractional literal 2.5"},
      {"<IntSwissKnife Name=\"K\"><Constant>2</Constant><Formula>1</Formula></IntSwissKnife>", {}, "K",
       "formula variable missing Name"},
      {"<IntSwissKnife Name=\"K\"><Constant Name=\"A\">2</Constant></IntSwissKnife>", {}, "K",
       "node missing Formula"},
      {"<IntSwissKnife Name=\"K\"><Formula>0 - 5</Formula></IntSwissKnife>", {}, "K", "-5"},
      {"<SwissKnife Name=\"K\"><Formula>SQRT(0 - 1)</Formula></SwissKnife>", {}, "K", "null"},
      {"<SwissKnife Name=\"K\"><Expression Name=\"A\">B</Expression><Expression Name=\"B\">1</Expression>"
       "<Formula>A</Formula></SwissKnife>",
       {}, "K", "formula expression A: unknown formula variable B"},
      {width + "<Converter Name=\"C\"><pValue>Width</pValue><FormulaFrom>TO * 2</FormulaFrom>"
               "<FormulaTo>FROM / 2</FormulaTo></Converter>",
       {0x10, 0, 0, 0}, "C", "32.0"},
      {width + "<IntConverter Name=\"C\"><pValue>Width</pValue><FormulaFrom>TO - 20</FormulaFrom>"
               "<FormulaTo>FROM + 20</FormulaTo></IntConverter>",
       {0x10, 0, 0, 0}, "C", "-4"},
      {"<Converter Name=\"C\"><pValue>S</pValue><FormulaFrom>TO</FormulaFrom><FormulaTo>FROM</FormulaTo></Converter>"
       "<String Name=\"S\"><Value>x</Value></String>",
       {}, "C", "expected numeric value"},
      // Enumerations give their entry's number to formulas.
      {"<Enumeration Name=\"Mode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
       "<EnumEntry Name=\"On\"><Value>7</Value></EnumEntry><Value>7</Value></Enumeration>"
       "<IntSwissKnife Name=\"K\"><pVariable Name=\"M\">Mode</pVariable><pVariable Name=\"X.Entry.Off\">Mode"
       "</pVariable><Formula>M + X.Entry.Off</Formula></IntSwissKnife>",
       {}, "K", "7"},
      {"<Enumeration Name=\"Mode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry><Value>0</Value></Enumeration>"
       "<IntSwissKnife Name=\"K\"><pVariable Name=\"X.Entry.Fast\">Mode</pVariable><Formula>X.Entry.Fast</Formula>"
       "</IntSwissKnife>",
       {}, "K", "Mode has no entry Fast"},
  });
}

TEST(NodeMapRead, BooleansAndEnumerations) {
  const std::string reg = int_reg("Reg", "0x100", 1);
  const std::string avail = "<Integer Name=\"Zero\"><Value>0</Value></Integer>";
  run({
      {reg + "<Boolean Name=\"B\"><pValue>Reg</pValue></Boolean>", {1}, "B", "true"},
      {reg + "<Boolean Name=\"B\"><pValue>Reg</pValue></Boolean>", {0}, "B", "false"},
      {reg + "<Boolean Name=\"B\"><pValue>Reg</pValue></Boolean>", {2}, "B", "B contains an undefined boolean value"},
      {reg + "<Boolean Name=\"B\"><pValue>Reg</pValue><OnValue>5</OnValue><OffValue>5</OffValue></Boolean>", {5},
       "B", "B has identical OnValue and OffValue"},
      {reg + "<Boolean Name=\"B\"><pValue>Reg</pValue><OnValue>5</OnValue><OffValue>3</OffValue></Boolean>", {3},
       "B", "false"},
      {"<Boolean Name=\"B\"><pValue>T</pValue><OnValue>5</OnValue><OffValue>5</OffValue></Boolean>"
       "<Boolean Name=\"T\"><Value>true</Value></Boolean>",
       {}, "B", "true"},
      // Two entries of value 3: the available one wins, else the first.
      {reg + avail +
           "<Enumeration Name=\"E\"><EnumEntry Name=\"A\"><Value>3</Value><pIsAvailable>Zero</pIsAvailable>"
           "</EnumEntry><EnumEntry Name=\"B\"><Value>3</Value></EnumEntry><pValue>Reg</pValue></Enumeration>",
       {3}, "E", "\"B\""},
      {reg + avail +
           "<Enumeration Name=\"E\"><EnumEntry Name=\"A\"><Value>3</Value><pIsAvailable>Zero</pIsAvailable>"
           "</EnumEntry><EnumEntry Name=\"B\"><Value>3</Value><pIsAvailable>Zero</pIsAvailable></EnumEntry>"
           "<pValue>Reg</pValue></Enumeration>",
       {3}, "E", "\"A\""},
      {reg + "<Enumeration Name=\"PixelFormat\"><pEnumEntry>PixelFormat_Mono8</pEnumEntry><pValue>Reg</pValue>"
             "</Enumeration><EnumEntry Name=\"PixelFormat_Mono8\"><Value>1</Value></EnumEntry>",
       {1}, "PixelFormat", "\"Mono8\""},
      {reg + "<Enumeration Name=\"E\"><EnumEntry Name=\"A\"><Value>1</Value></EnumEntry><pValue>Reg</pValue>"
             "</Enumeration>",
       {9}, "E", "E contains unknown enumeration value 9"},
      {reg + "<Enumeration Name=\"E\"><pEnumEntry>Missing</pEnumEntry><pValue>Reg</pValue></Enumeration>", {9}, "E",
       "unknown GenICam feature Missing"},
      {"<Command Name=\"C\"><CommandValue>1</CommandValue></Command>", {}, "C", "null"},
      {"<Port Name=\"P2\"/>", {}, "P2", "unsupported GenApi node type Port (P2)"},
  });
}

TEST(NodeMapRead, ValueNodesLiteralsAndIndexes) {
  const std::string idx = "<Integer Name=\"Idx\"><Value>1</Value></Integer>"
                          "<Float Name=\"Half\"><Value>2.5</Value></Float>"
                          "<Integer Name=\"Seven\"><Value>7</Value></Integer>";
  run({
      {"<Integer Name=\"A\"><pValue>A</pValue></Integer>", {}, "A",
       "GenICam dependency cycle or excessive nesting at A"},
      {"<Float Name=\"F\"><pValue>R</pValue></Float>" + int_reg("R", "0x100", 1), {9}, "F", "9"},
      {"<String Name=\"S\"><pValue>SR</pValue></String><StringReg Name=\"SR\"><Address>0x100</Address>"
       "<Length>2</Length><pPort>Device</pPort></StringReg>",
       {0x68, 0x69}, "S", "\"hi\""},
      {"<Integer Name=\"I\"><Description>x</Description></Integer>", {}, "I", "I has no supported pValue or Value"},
      {idx + "<Integer Name=\"V\"><pIndex>Idx</pIndex><ValueIndexed Index=\"0\">10</ValueIndexed>"
             "<ValueIndexed Index=\"1\">11</ValueIndexed><ValueDefault>99</ValueDefault></Integer>",
       {}, "V", "11"},
      {idx + "<Integer Name=\"V\"><pIndex>Seven</pIndex><ValueIndexed Index=\"0\">10</ValueIndexed>"
             "<pValueDefault>Idx</pValueDefault></Integer>",
       {}, "V", "1"},
      {idx + "<Integer Name=\"V\"><pIndex>Half</pIndex><ValueIndexed Index=\"0\">10</ValueIndexed></Integer>", {},
       "V", "indexed value selector is not an exact integer"},
      {idx + "<Integer Name=\"V\"><pIndex>Idx</pIndex><ValueIndexed Index=\"1\">10</ValueIndexed>"
             "<ValueIndexed Index=\"1\">11</ValueIndexed></Integer>",
       {}, "V", "duplicate indexed value branch for index 1"},
      {idx + "<Integer Name=\"V\"><pIndex>Seven</pIndex><ValueIndexed Index=\"0\">10</ValueIndexed></Integer>", {},
       "V", "indexed value has no branch or default for index 7"},
      {idx + "<Integer Name=\"V\"><ValueIndexed Index=\"0\">10</ValueIndexed></Integer>", {}, "V",
       "indexed value node has no pIndex"},
      {idx + "<Integer Name=\"V\"><pIndex>Idx</pIndex><ValueIndexed>10</ValueIndexed></Integer>", {}, "V",
       "ValueIndexed has no Index"},
      {idx + "<Integer Name=\"V\"><pIndex>Idx</pIndex><pValueIndexed Index=\"0.5\">Idx</pValueIndexed></Integer>",
       {}, "V", "pValueIndexed Index is not an exact integer"},
  });
}

TEST(NodeMapRead, AccessModesAndAvailability) {
  const std::string flags = "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
                            "<Integer Name=\"One\"><Value>1</Value></Integer>";
  run({
      {"<Integer Name=\"A\"><Value>1</Value><AccessMode>WO</AccessMode></Integer>", {}, "A", "A is write-only"},
      {"<Integer Name=\"A\"><Value>1</Value><AccessMode>NA</AccessMode></Integer>", {}, "A",
       "A has unsupported or unavailable access mode NA"},
      {"<Integer Name=\"A\"><Value>1</Value><AccessMode>RW</AccessMode><ImposedAccessMode>WO</ImposedAccessMode>"
       "</Integer>",
       {}, "A", "A is write-only"},
      {"<Integer Name=\"A\"><Value>1</Value><AccessMode>RO</AccessMode></Integer>", {}, "A", "1"},
      {flags + "<Integer Name=\"A\"><Value>1</Value><pIsImplemented>Zero</pIsImplemented></Integer>", {}, "A",
       "feature is not implemented"},
      {flags + "<Integer Name=\"A\"><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>", {}, "A",
       "feature is unavailable"},
      {flags + "<Integer Name=\"A\"><Value>1</Value><pIsLocked>One</pIsLocked></Integer>", {}, "A", "1"},
      // A referenced node is access-checked too.
      {"<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><Value>1</Value>"
       "<AccessMode>WO</AccessMode></Integer>",
       {}, "A", "B is write-only"},
  });

  auto map = map_of(flags +
                    "<Integer Name=\"NI\"><Value>1</Value><pIsImplemented>Zero</pIsImplemented>"
                    "<pIsAvailable>Broken</pIsAvailable></Integer>"
                    "<Integer Name=\"NA\"><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>"
                    "<Integer Name=\"Bad\"><Value>1</Value><pIsAvailable>Broken</pIsAvailable></Integer>"
                    "<Float Name=\"Dangling\"><pValue>Missing</pValue></Float>"
                    "<Float Name=\"Chain\"><pValue>NA</pValue></Float>"
                    "<Float Name=\"Loop\"><pValue>Loop</pValue></Float>");
  FakeIo io;
  EXPECT_EQ(map.availability(io, map.lookup("NI", 0), 0), Availability::not_implemented);
  EXPECT_EQ(map.availability(io, map.lookup("NA", 0), 0), Availability::unavailable);
  EXPECT_EQ(map.availability(io, map.lookup("Bad", 0), 0), Availability::available);
  EXPECT_EQ(map.chain_availability(io, "Dangling"), Availability::not_implemented);
  EXPECT_EQ(map.chain_availability(io, "Chain"), Availability::unavailable);
  EXPECT_EQ(map.chain_availability(io, "Loop"), Availability::available);  // ends after 65 links
  EXPECT_EQ(map.chain_availability(io, "One"), Availability::available);
}

TEST(NodeMapRead, RegisterRanges) {
  struct Case {
    std::string elements;
    std::string result;  // "address/length" or the message
  };
  const std::string three = "<Integer Name=\"Three\"><Value>3</Value></Integer>"
                            "<Integer Name=\"Big\"><Value>0xFFFFFFFFFFFFFFFF</Value></Integer>"
                            "<Float Name=\"Frac\"><Value>1.5</Value></Float>"
                            "<String Name=\"Text\"><Value>x</Value></String>"
                            "<Port Name=\"Chunk\"><ChunkID>1</ChunkID></Port>";
  const Case cases[] = {
      {"<Address>0x1000</Address><Length>4</Length><pIndex Offset=\"4\">Three</pIndex>", "4108/4"},
      {"<Address>0x1000</Address><Length>4</Length><pIndex>Three</pIndex>", "4108/4"},
      {"<Address>0x1000</Address><Length>4</Length><pIndex pOffset=\"Three\">Three</pIndex>", "4105/4"},
      {"<Address>0x10</Address><pAddress>Three</pAddress><Address>1</Address><Length>1</Length>", "20/1"},
      {"<Length>4</Length><pIndex>Three</pIndex>", "register has no address"},
      {"<Address>0</Address>", "register has no length"},
      {"<Address>0</Address><Length>0</Length>", "register length is outside 1..1048576"},
      {"<Address>0</Address><Length>1048577</Length>", "register length is outside 1..1048576"},
      {"<Address>0</Address><Length>1048576</Length>", "0/1048576"},
      {"<Address>0</Address><pLength>Three</pLength>", "0/3"},
      {"<Address>0</Address><pLength>Frac</pLength>", "expected an exactly representable integer"},
      {"<Address>0</Address><pLength>Text</pLength>", "expected an integer"},
      {"<Address>18446744073709551612</Address><Length>4</Length>", "register range overflow"},
      {"<Address>18446744073709551611</Address><Length>4</Length>", "18446744073709551611/4"},
      {"<Address>-8</Address><Length>4</Length>", "register address is out of range"},
      {"<Address>0</Address><Length>4</Length><pIndex pOffset=\"Big\">Big</pIndex>", "register index overflow"},
      {"<pAddress>Big</pAddress><pAddress>Big</pAddress><Length>1</Length>", "register address is out of range"},
      {"<Address>0</Address><Length>1</Length><pPort>Chunk</pPort>",
       "chunk and event ports are not supported for live register access"},
      {"<Address>0</Address><Length>1</Length><pPort>Three</pPort>",
       "chunk and event ports are not supported for live register access"},
      {"<Address>0</Address><Length>1</Length><pPort>Nowhere</pPort>", "unknown GenICam feature Nowhere"},
  };
  for (const auto& c : cases) {
    auto map = map_of(three + "<Register Name=\"R\">" + c.elements + "</Register>");
    FakeIo io;
    std::string got;
    try {
      auto r = map.register_range(io, map.lookup("R", 0), 0);
      got = std::to_string(r.address) + "/" + std::to_string(r.length);
    } catch (const Error& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.result) << c.elements;
  }
}

TEST(NodeMapRead, NumbersAndEnumerationHelpers) {
  auto map = map_of(
      "<Boolean Name=\"B\"><Value>true</Value></Boolean><String Name=\"S\"><Value>x</Value></String>"
      "<Enumeration Name=\"Sel\"><pEnumEntry>Sel_Gain</pEnumEntry>"
      "<EnumEntry Name=\"Other\"><Value>5</Value><Symbolic>Black</Symbolic></EnumEntry>"
      "<pEnumEntry>Ghost</pEnumEntry><Value>5</Value></Enumeration>"
      "<EnumEntry Name=\"Sel_Gain\"><Value>2</Value></EnumEntry>");
  FakeIo io;
  EXPECT_EQ(map.number(io, "B", 0), 1.0);
  EXPECT_EQ(failure([&] { map.number(io, "S", 0); }), "expected numeric value");
  EXPECT_EQ(map.number(io, "Sel", 0), 5.0);
  const auto& sel = map.lookup("Sel", 0).elements;
  EXPECT_EQ(map.entry_symbols(io, "Sel", sel), (std::vector<std::string>{"Gain", "Black"}));
  EXPECT_EQ(map.find_entry("Sel", sel, "Gain"), "Sel_Gain");
  EXPECT_EQ(map.find_entry("Sel", sel, "Sel_Gain"), "Sel_Gain");
  EXPECT_EQ(map.find_entry("Sel", sel, "Black"), "__enum::Sel::Other");
  EXPECT_EQ(map.find_entry("Sel", sel, "Other"), std::nullopt);  // its Symbolic differs
  EXPECT_EQ(map.find_entry("Sel", sel, "Ghost"), std::nullopt);
  EXPECT_EQ(read(map, io, "Sel"), "\"Black\"");
}
