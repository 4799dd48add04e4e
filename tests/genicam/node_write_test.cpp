/*
 * Writes features as text through a node map built from inline XML, then checks the exact refusal
 * message and the register bytes left on a fake device. Encoding cases are rows of a table: reg()
 * builds the XML of a register, map_of() turns it into a map, and failure() reduces a call to its
 * error text or "(accepted)". The later tests keep one map and one device across many steps, so
 * values written early are the starting point of later checks. They cover limits, copies, device
 * error indicators, writability, selector lookup and waiting for commands.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "genicam/evaluator.hpp"

using namespace rudivedava;
using genicam::Evaluator;
using genicam::Value;
using rdv_test::FakeIo;
using rdv_test::failure;
using rdv_test::map_of;
using rdv_test::read;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The default address is the one run() fills and inspects. A second register in the same map needs
// its own address, or both share bytes. `extra` lands inside the element after pPort, so it can
// carry sign, byte order, bit range, access mode or limits.
std::string reg(const std::string& kind, const std::string& name, int length, const std::string& extra = "",
                const std::string& address = "0x100") {
  return "<" + kind + " Name=\"" + name + "\"><Address>" + address + "</Address><Length>" + std::to_string(length) +
         "</Length><pPort>Device</pPort>" + extra + "</" + kind + ">";
}

// One write and its expected outcome. An empty `before` leaves the register at the fake's initial
// zeros, and the size of `after` decides how many bytes are compared, so an empty one would check
// no bytes at all.
struct WriteCase {
  std::string body;
  Bytes before;  // at 0x100
  std::string feature;
  std::string text;
  std::string result;  // error text or "(accepted)"
  Bytes after;         // bytes at 0x100 afterwards (length of `after`)
};

// Each row gets a new map as well as a new device, because a write can change literal values held
// in the map itself. The non-fatal EXPECT macros let the remaining rows run after a mismatch.
void run(const std::vector<WriteCase>& cases) {
  for (const auto& c : cases) {
    auto map = map_of(c.body);
    FakeIo io;
    io.poke(0x100, c.before);
    EXPECT_EQ(failure([&] { map.set(io, c.feature, c.text); }), c.result) << c.body << " <- " << c.text;
    // The bytes are compared after refusals too, which proves that a rejected write left the
    // register as it was.
    EXPECT_EQ(io.peek(0x100, c.after.size()), c.after) << c.body << " <- " << c.text;
  }
}

// Not every refusal carries this prefix. Fractional text for an integer, an unknown feature and a
// command passed to set() are reported without it, so those rows spell out the whole message.
const std::string kCannot = "cannot set ";

}  // namespace

TEST(NodeMapWrite, IntegerEncodings) {
  // A field in the upper half of one byte: it holds 0 to 15, and the lower four bits belong to
  // something else and must survive a write.
  const std::string masked = reg("MaskedIntReg", "M", 1, "<LSB>4</LSB><MSB>7</MSB>");
  // Writing 10 to the masked field over 0x12 keeps the low nibble: 0x02 | (10 << 4) = 0xA2. The
  // write-only variant cannot fetch the old byte, so its other bits become zero, giving 0xA0. In
  // the big-endian masked row, bit 31 is the lowest bit of the last byte, so 80 00 00 00 becomes
  // 80 00 00 01.
  run({
      {reg("IntReg", "R", 1), {}, "R", "256", kCannot + "R to \"256\": R requires an unsigned 8-bit integer from 0 to 255",
       {0}},
      {reg("IntReg", "R", 1), {}, "R", "255", "(accepted)", {0xFF}},
      {reg("IntReg", "R", 1, "<Sign>Signed</Sign>"), {}, "R", "-129",
       kCannot + "R to \"-129\": R requires a signed 8-bit integer from -128 to 127", {0}},
      {reg("IntReg", "R", 2, "<Sign>Signed</Sign><Endianess>BigEndian</Endianess>"), {}, "R", "-1", "(accepted)",
       {0xFF, 0xFF}},
      {reg("IntReg", "R", 4, "<Endianess>BigEndian</Endianess>"), {}, "R", "0x01020304", "(accepted)",
       {1, 2, 3, 4}},
      {reg("IntReg", "R", 8), {}, "R", "18446744073709551615", "(accepted)", Bytes(8, 0xFF)},
      {reg("IntReg", "R", 8), {}, "R", "-1", kCannot + "R to \"-1\": expected exact unsigned integer", Bytes(8, 0)},
      {reg("IntReg", "R", 1), {}, "R", "1.5", "R requires an exact integer: fractional values are not allowed", {0}},
      {reg("IntReg", "R", 3), {}, "R", "1", kCannot + "R to \"1\": unsupported integer register size", {0, 0, 0}},
      {masked, {0x12}, "M", "10", "(accepted)", {0xA2}},
      {reg("MaskedIntReg", "M", 1, "<LSB>4</LSB><MSB>7</MSB><AccessMode>WO</AccessMode>"), {0x12}, "M", "10",
       "(accepted)", {0xA0}},
      {masked, {0x12}, "M", "16", kCannot + "M to \"16\": M requires an unsigned 4-bit integer from 0 to 15", {0x12}},
      {reg("MaskedIntReg", "M", 4, "<Bit>31</Bit><Endianess>BigEndian</Endianess>"), {0x80, 0, 0, 0}, "M", "1",
       "(accepted)", {0x80, 0, 0, 1}},
      {reg("IntReg", "R", 1, "<AccessMode>RO</AccessMode>"), {}, "R", "1", kCannot + "R to \"1\": R is read-only",
       {0}},
  });
}

// A partial write has to merge with the current byte. The dry run does that read as well, but must
// stop before the write.
TEST(NodeMapWrite, MaskedWritesReadFirstAndDryRunsWriteNothing) {
  auto map = map_of(reg("MaskedIntReg", "M", 1, "<LSB>4</LSB><MSB>7</MSB>"));
  FakeIo io;
  io.poke(0x100, {0x12});
  map.validate_set(io, "M", "10");
  EXPECT_EQ(io.reads, 1u);
  EXPECT_TRUE(io.writes.empty());
  EXPECT_EQ(io.peek(0x100, 1), Bytes{0x12});
  map.set(io, "M", "10");
  // Fatal on a mismatch, because the next line indexes the first write.
  ASSERT_EQ(io.writes.size(), 1u);
  EXPECT_EQ(io.writes[0].bytes, Bytes{0xA2});
}

TEST(NodeMapWrite, FloatAndStringEncodings) {
  const std::string f4 = reg("FloatReg", "F", 4);
  const std::string s4 = reg("StringReg", "S", 4);
  // Without an Endianess element the low byte comes first: 1.5 is 0x3FC00000 and is stored as 00
  // 00 C0 3F. 1e-46 is below half the smallest subnormal and would round to zero, so it is refused
  // instead of silently stored as 0. Short strings are padded with zeros, which clears the old 9s.
  // The length limit counts bytes, so an accented letter plus "a" takes 3. The NUL row passes an
  // explicit length, since a plain literal would end at "a".
  run({
      {f4, {}, "F", "0", "(accepted)", {0, 0, 0, 0}},
      {f4, {}, "F", "1.5", "(accepted)", {0x00, 0x00, 0xC0, 0x3F}},
      {f4, {}, "F", "1e-40", "(accepted)", {0xC2, 0x16, 0x01, 0x00}},  // subnormal 71362 x 2^-149
      {f4, {}, "F", "1e39",
       kCannot + "F to \"1e39\": F exceeds the float32 range (maximum magnitude 340282350000000000000000000000000000000)",
       {0, 0, 0, 0}},
      {f4, {}, "F", "1e-46",
       kCannot + "F to \"1e-46\": F is too small for a nonzero float32 value; use 0 or a representable value "
                 "(smallest magnitude 0.000000000000000000000000000000000000000000001)",
       {0, 0, 0, 0}},
      {reg("FloatReg", "F", 8, "<Endianess>BigEndian</Endianess>"), {}, "F", "2.5", "(accepted)",
       {0x40, 0x04, 0, 0, 0, 0, 0, 0}},
      {reg("FloatReg", "F", 2), {}, "F", "1", kCannot + "F to \"1\": unsupported float register size", {0, 0}},
      {s4, {}, "S", "abcd", "(accepted)", {0x61, 0x62, 0x63, 0x64}},
      {s4, {9, 9, 9, 9}, "S", "ab", "(accepted)", {0x61, 0x62, 0, 0}},
      {s4, {}, "S", "abcde", kCannot + "S to \"abcde\": S allows at most 4 UTF-8 bytes; entered 5 bytes",
       {0, 0, 0, 0}},
      {reg("StringReg", "S", 2), {}, "S", "\u00e9a", kCannot + "S to \"\u00e9a\": S allows at most 2 UTF-8 bytes; entered 3 bytes",
       {0, 0}},
      {s4, {}, "S", std::string("a\0b", 3), kCannot + "S to \"a\\0b\": S cannot contain a NUL character",
       {0, 0, 0, 0}},
  });
}

TEST(NodeMapWrite, BooleansEnumerationsAndConverters) {
  const std::string r1 = reg("IntReg", "Reg", 1);
  // A constant 0 for pIsAvailable to point at, which makes the Mono16 choice unavailable.
  const std::string zero = "<Integer Name=\"Zero\"><Value>0</Value></Integer>";
  // Mono8 is declared outside the enumeration and linked by pEnumEntry, yet is chosen without its
  // "PixelFormat_" prefix. Mono12 and RGB8 share the value 3, and both stay valid choices. The
  // list of choices in an error leaves out the unavailable Mono16.
  const std::string pixel =
      r1 + zero +
      "<Enumeration Name=\"PixelFormat\"><pEnumEntry>PixelFormat_Mono8</pEnumEntry>"
      "<EnumEntry Name=\"Mono12\"><Value>3</Value></EnumEntry>"
      "<EnumEntry Name=\"RGB8\"><Value>3</Value></EnumEntry>"
      "<EnumEntry Name=\"Mono16\"><Value>4</Value><pIsAvailable>Zero</pIsAvailable></EnumEntry>"
      "<pValue>Reg</pValue></Enumeration>"
      "<EnumEntry Name=\"PixelFormat_Mono8\"><Value>1</Value></EnumEntry>";
  // Both formulas pass the value through unchanged, so the resulting bytes show just the
  // conversion to the type of the target T.
  const std::string conv = "<Converter Name=\"C\"><pValue>T</pValue><FormulaTo>FROM</FormulaTo>"
                           "<FormulaFrom>TO</FormulaFrom></Converter>";
  // Booleans start from 7, which is neither state, so a stored 1 or 0 must come from the write.
  // Converter output going to an integer is cut toward zero: 2.7 gives 2 and -2.7 gives -2, stored
  // as 0xFE. 1e16 is refused because it lies above 2^53, where a double no longer holds every
  // integer. 9223372036854775808 is 2^63, one past the signed maximum. The last row checks Max
  // against the entered 101, not the doubled output.
  run({
      {r1 + "<Boolean Name=\"B\"><pValue>Reg</pValue></Boolean>", {7}, "B", "true", "(accepted)", {1}},
      {r1 + "<Boolean Name=\"B\"><pValue>Reg</pValue></Boolean>", {7}, "B", "off", "(accepted)", {0}},
      {r1 + "<Boolean Name=\"B\"><pValue>Reg</pValue><OnValue>9</OnValue><OffValue>9</OffValue></Boolean>", {7}, "B",
       "on", kCannot + "B to \"on\": B has identical OnValue and OffValue", {7}},
      {pixel, {}, "PixelFormat", "Mono8", "(accepted)", {1}},
      {pixel, {}, "PixelFormat", "Mono12", "(accepted)", {3}},
      {pixel, {}, "PixelFormat", "Mono16",
       kCannot + "PixelFormat to \"Mono16\": PixelFormat choice Mono16 is currently unavailable: feature is unavailable",
       {0}},
      {pixel, {}, "PixelFormat", "mono8",
       kCannot + "PixelFormat to \"mono8\": unknown PixelFormat choice \"mono8\"; choose one of: Mono8, Mono12, RGB8",
       {0}},
      // A Float fed from an integer register takes integer text and integer limits.
      {r1 + "<Float Name=\"F\"><pValue>Reg</pValue></Float>", {}, "F", "1.5",
       "F requires an exact integer: fractional values are not allowed", {0}},
      {r1 + "<Float Name=\"F\"><pValue>Reg</pValue></Float>", {}, "F", "2e1", "(accepted)", {20}},
      {reg("IntReg", "T", 1, "<Sign>Signed</Sign>") + conv, {}, "C", "2.7", "(accepted)", {2}},
      {reg("IntReg", "T", 1, "<Sign>Signed</Sign>") + conv, {}, "C", "-2.7", "(accepted)", {0xFE}},
      {reg("IntReg", "T", 8) + conv, {}, "C", "1e16",
       kCannot + "C to \"1e16\": converter output exceeds exact integer conversion range", Bytes(8, 0)},
      {reg("FloatReg", "T", 8) + conv, {}, "C", "2.7", "(accepted)", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0x05, 0x40}},
      {reg("IntReg", "T", 8) +
           "<IntConverter Name=\"C\"><pValue>T</pValue><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>"
           "</IntConverter>",
       {}, "C", "9223372036854775808",
       kCannot + "C to \"9223372036854775808\": integer converter input exceeds the signed 64-bit range", Bytes(8, 0)},
      {reg("IntReg", "T", 1) +
           "<IntConverter Name=\"C\"><pValue>T</pValue><FormulaTo>FROM * 2</FormulaTo><FormulaFrom>TO / 2"
           "</FormulaFrom><Max>100</Max></IntConverter>",
       {}, "C", "101", kCannot + "C to \"101\": C violates Max=100; enter 100 or less", {0}},
  });
}

TEST(NodeMapWrite, LiteralTablesLimitsAndCopies) {
  auto map = map_of(
      "<Integer Name=\"Lit\"><Value>4</Value><Min>2</Min><Max>100</Max><Inc>2</Inc></Integer>"
      "<Integer Name=\"Grid\"><pValue>Lit</pValue><Inc>4</Inc></Integer>"
      "<Float Name=\"Gain\"><Value>1.5</Value><pMax>GainMax</pMax></Float>"
      "<Float Name=\"GainMax\"><Value>8</Value></Float>"
      "<Integer Name=\"Src\"><pValue>A</pValue><pValueCopy>B</pValueCopy></Integer>" +
      reg("IntReg", "A", 1) + reg("IntReg", "B", 1, "<Max>10</Max>", "0x101") +
      "<Command Name=\"Cmd\"><Value>0</Value><CommandValue>1</CommandValue></Command>"
      "<SwissKnife Name=\"K\"><Formula>1</Formula></SwissKnife>"
      "<String Name=\"Str\"><pValue>K</pValue></String>"
      "<Integer Name=\"Locked\"><Value>0</Value><pIsLocked>One</pIsLocked></Integer>"
      "<Integer Name=\"One\"><Value>1</Value></Integer>");
  // The steps below share this device and the map, and their order matters: Lit goes from 4 to 8
  // and then, through Grid, to 6.
  FakeIo io;
  EXPECT_EQ(failure([&] { map.validate_set(io, "Lit", "8"); }), "(accepted)");
  EXPECT_EQ(read(map, io, "Lit"), "4");  // a dry run leaves the table alone
  map.set(io, "Lit", "8");
  EXPECT_EQ(read(map, io, "Lit"), "8");
  // Increments count from the minimum, not from zero: 7 - 2 = 5 is not a multiple of 2.
  EXPECT_EQ(failure([&] { map.set(io, "Lit", "7"); }), "cannot set Lit to \"7\": Lit requires increment 2 from 2");
  EXPECT_EQ(failure([&] { map.set(io, "Lit", "102"); }),
            "cannot set Lit to \"102\": Lit violates Max=100; enter 100 or less");
  // Without its own Min, the grid starts at the derived minimum (Lit's 2).
  EXPECT_EQ(failure([&] { map.set(io, "Grid", "8"); }), "cannot set Grid to \"8\": Grid requires increment 4 from 2");
  // 6 is 2 + 4, so it fits Grid's step as well as Lit's step of 2. The value ends up in Lit, which
  // Grid points to.
  map.set(io, "Grid", "6");
  EXPECT_EQ(read(map, io, "Lit"), "6");
  // The limit comes from another node through pMax, and the message shows its current value, 8.
  EXPECT_EQ(failure([&] { map.set(io, "Gain", "9"); }),
            "cannot set Gain to \"9\": Gain violates Max=8; enter 8 or less");
  EXPECT_EQ(failure([&] { map.set(io, "Gain", "2.25"); }), "(accepted)");
  EXPECT_EQ(read(map, io, "Gain"), "2.25");

  // A copy that would refuse the value stops the write before anything
  // changes; a dry run checks the copies too.
  EXPECT_EQ(failure([&] { map.set(io, "Src", "11"); }), "cannot set Src to \"11\": B violates Max=10; enter 10 or less");
  EXPECT_EQ(failure([&] { map.validate_set(io, "Src", "11"); }),
            "cannot set Src to \"11\": B violates Max=10; enter 10 or less");
  // Register A alone would take 11, so an empty log shows that the copy target was checked before
  // A was written. It also shows that the earlier writes to Lit, Grid and Gain stayed in the map.
  EXPECT_TRUE(io.writes.empty());
  map.set(io, "Src", "9");
  // The main target at 0x100 is written before the copy at 0x101. The count is fatal because both
  // entries are indexed next.
  ASSERT_EQ(io.writes.size(), 2u);
  EXPECT_EQ(io.writes[0].address, 0x100u);
  EXPECT_EQ(io.writes[1].address, 0x101u);

  EXPECT_EQ(failure([&] { map.set(io, "Cmd", "1"); }), "use execute for command Cmd");
  EXPECT_EQ(failure([&] { map.set(io, "K", "1"); }), "cannot set K to \"1\": unsupported writable node type SwissKnife");
  // The refusal names the type at the end of the pValue chain, here K's, and not the String that
  // was addressed.
  EXPECT_EQ(failure([&] { map.set(io, "Str", "x"); }),
            "cannot set Str to \"x\": unsupported writable node type SwissKnife");
  EXPECT_EQ(failure([&] { map.set(io, "Nope", "1"); }), "unknown GenICam feature Nope");
  // The lock is enforced on a real write but not on a dry run, so an accepted validate_set() does
  // not promise that set() will succeed.
  EXPECT_EQ(failure([&] { map.set(io, "Locked", "1"); }), "cannot set Locked to \"1\": Locked is locked");
  EXPECT_EQ(failure([&] { map.validate_set(io, "Locked", "1"); }), "(accepted)");
}

TEST(NodeMapWrite, DeviceErrorReports) {
  // Busy has a display name and a tooltip, reported as "Device busy: try later". Bad has neither
  // and is reported by its entry name.
  const std::string error_enum =
      "<Enumeration Name=\"Err\"><EnumEntry Name=\"Busy\"><Value>5</Value><DisplayName>Device busy</DisplayName>"
      "<ToolTip>try later</ToolTip></EnumEntry><EnumEntry Name=\"Bad\"><Value>6</Value></EnumEntry>"
      "<pValue>ErrReg</pValue></Enumeration>" +
      reg("IntReg", "ErrReg", 1, "", "0x200");
  // R names the enumeration as its error indicator, so codes become text. R2 names the register
  // behind it, so the bare number is reported.
  auto map = map_of(error_enum + reg("IntReg", "R", 1, "<pError>Err</pError>") +
                    reg("IntReg", "R2", 1, "<pError>ErrReg</pError>", "0x101"));
  FakeIo io;
  EXPECT_EQ(failure([&] { map.set(io, "R", "1"); }), "(accepted)");
  // From here the indicator is nonzero, and the same write that was accepted above is reported as
  // an error.
  io.poke(0x200, {5});
  EXPECT_EQ(failure([&] { map.set(io, "R", "1"); }), "cannot set R to \"1\": camera reported Device busy: try later");
  io.poke(0x200, {6});
  EXPECT_EQ(failure([&] { map.set(io, "R", "1"); }), "cannot set R to \"1\": camera reported Bad");
  io.poke(0x200, {9});
  EXPECT_EQ(failure([&] { map.set(io, "R2", "1"); }), "cannot set R2 to \"1\": camera reported error 9 in ErrReg");
  EXPECT_EQ(failure([&] { map.validate_set(io, "R2", "1"); }), "(accepted)");  // dry runs read no indicator

  // The indicator still holds 9 here, but the failed write is what gets reported.
  io.fail_writes_at = 0x100;
  // Catches the exception directly to check text() on the Error type. If set() returns normally,
  // FAIL() ends the test.
  try {
    map.set(io, "R", "1");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "cannot set R to \"1\": device write timed out");
  }
}

TEST(NodeMapWrite, WritabilityTests) {
  auto map = map_of(
      reg("IntReg", "R", 1) + "<Integer Name=\"I\"><pValue>R</pValue></Integer>"
      "<Integer Name=\"RO\"><Value>1</Value><ImposedAccessMode>RO</ImposedAccessMode></Integer>"
      "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
      "<Integer Name=\"NA\"><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>"
      "<Integer Name=\"ToKnife\"><pValue>K</pValue></Integer><IntSwissKnife Name=\"K\"><Formula>1</Formula>"
      "</IntSwissKnife>"
      "<Float Name=\"Bare\"/><Command Name=\"C\"><pValue>R</pValue><CommandValue>1</CommandValue></Command>"
      "<Float Name=\"FI\"><pValue>I</pValue></Float><Float Name=\"FF\"><pValue>Bare</pValue></Float>");
  FakeIo io;
  // Pairs two questions that can differ. NA is unavailable now but statically writable, because
  // availability may change; the command C passes check_writable() but does not count as
  // statically writable.
  struct Case {
    const char* name;
    const char* writable;  // check_writable
    bool statically;
  };
  const Case cases[] = {
      {"I", "(accepted)", true},
      {"RO", "RO is read-only", false},
      {"NA", "feature is unavailable", true},
      {"ToKnife", "unsupported writable node type IntSwissKnife", false},
      {"Bare", "Bare has no writable register", false},
      {"C", "(accepted)", false},
      {"Ghost", "unknown GenICam feature Ghost", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { map.check_writable(io, c.name); }), c.writable) << c.name;
    EXPECT_EQ(map.statically_writable(io, c.name), c.statically) << c.name;
  }
  EXPECT_TRUE(map.integer_backed(io, "FI"));
  EXPECT_FALSE(map.integer_backed(io, "FF"));
  EXPECT_TRUE(map.integer_target("FI", 0));
  EXPECT_FALSE(map.integer_target("Bare", 0));
}

TEST(NodeMapWrite, SelectorsAndValueSources) {
  auto map = map_of(
      "<Enumeration Name=\"GainSelector\"><EnumEntry Name=\"All\"><Value>0</Value></EnumEntry><Value>0</Value>"
      "<pSelected>Gain</pSelected></Enumeration>"
      "<Integer Name=\"Gain\"><pValue>GainReg</pValue></Integer>"
      "<IntReg Name=\"GainReg\"><pIndex Offset=\"4\">GainSelector</pIndex><Address>0</Address><Length>4</Length>"
      "<pAddress>Base</pAddress></IntReg>"
      "<Integer Name=\"Base\"><Value>0</Value></Integer>"
      "<Enumeration Name=\"UserSetSelector\"><pSelected>GainReg</pSelected><Value>0</Value></Enumeration>"
      "<Integer Name=\"Loop\"><pValue>Loop2</pValue></Integer><Integer Name=\"Loop2\"><pValue>Loop</pValue>"
      "<pValueDefault>Ghost</pValueDefault></Integer>");
  // GainSelector names Gain directly. UserSetSelector selects GainReg, the register Gain gets its
  // value from, and that is enough to be listed.
  EXPECT_EQ(map.selectors("Gain"), (std::vector<std::string>{"GainSelector", "UserSetSelector"}));
  // A selector can have selectors of its own, and it is not listed as its own selector.
  EXPECT_EQ(map.selectors("GainSelector"), (std::vector<std::string>{"UserSetSelector"}));
  // The result includes the starting name, ends despite the loop, and keeps Ghost although no such
  // node is defined.
  EXPECT_EQ(map.value_sources("Loop"), (std::set<std::string>{"Ghost", "Loop", "Loop2"}));
  EXPECT_EQ(map.value_sources("Nothing"), (std::set<std::string>{"Nothing"}));

  // A fan of 5000 pValue links stops after 4097 names.
  std::string fan = "<Integer Name=\"Fan\">";
  // The linked nodes are never defined, since their names are enough to be counted. Fan itself is
  // one of the names, so 4096 of the links are followed.
  for (int i = 0; i < 5000; ++i) fan += "<pValue>N" + std::to_string(i) + "</pValue>";
  fan += "</Integer>";
  EXPECT_EQ(map_of(fan).value_sources("Fan").size(), 4097u);
}

TEST(NodeMapWrite, WaitDone) {
  auto map = map_of(reg("IntReg", "R", 1) + reg("IntReg", "Q", 1, "", "0x300") +
                    "<Command Name=\"Plain\"><Value>0</Value><CommandValue>1</CommandValue></Command>"
                    "<Command Name=\"Busy\"><pValue>R</pValue><CommandValue>1</CommandValue></Command>"
                    "<Command Name=\"Lost\"><pValue>Q</pValue><CommandValue>1</CommandValue></Command>"
                    "<Command Name=\"Blind\"><pValue>R</pValue><CommandValue>1</CommandValue>"
                    "<ImposedAccessMode>WO</ImposedAccessMode></Command>"
                    "<Integer Name=\"I\"><Value>1</Value></Integer>");
  FakeIo io;
  using namespace std::chrono_literals;
  EXPECT_TRUE(map.wait_done(io, "Plain", 1s));
  EXPECT_TRUE(map.wait_done(io, "Busy", 1s));  // reads 0: done
  io.poke(0x100, {1});
  // A command that is still busy when the time runs out gives false and not an exception.
  EXPECT_FALSE(map.wait_done(io, "Busy", 20ms));
  // Polled, each time from the device, until the device says done.
  struct Settling : FakeIo {
    // Reads of 0x100 that still return 1. The third one clears the register but returns the bytes
    // fetched before, so the fourth read is the first to see 0.
    int busy_reads = 3;
    std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
      // Fetched before the register is cleared; otherwise the third read would already report
      // done.
      auto out = FakeIo::read_memory(address, length);
      if (address == 0x100 && busy_reads > 0 && --busy_reads == 0) poke(0x100, {0});
      return out;
    }
  } settling;
  settling.poke(0x100, {1});
  EXPECT_TRUE(map.wait_done(settling, "Busy", 10s));
  // Zero proves that the polls reached the device and were not answered from a kept value.
  EXPECT_EQ(settling.busy_reads, 0);
  // The register still holds 1 on this device, which would read as busy. A command that may not be
  // read cannot be polled, so it counts as done.
  EXPECT_TRUE(map.wait_done(io, "Blind", 1s));
  io.fail_reads_at = 0x300;
  // A poll that fails to read also counts as done, and the read error is not passed on to the
  // caller.
  EXPECT_TRUE(map.wait_done(io, "Lost", 1s));
  EXPECT_EQ(failure([&] { map.wait_done(io, "I", 1s); }), "I is not a command");
  EXPECT_EQ(failure([&] { map.wait_done(io, "X", 1s); }), "unknown GenICam feature X");
}
