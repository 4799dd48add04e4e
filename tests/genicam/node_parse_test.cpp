/*
 * Feeds small XML documents to the GenICam parser and compares the resulting nodes, element texts
 * and error messages exactly. Tests of ordinary nodes wrap their body with map_of or description,
 * while those about the root, the size limit or text around the root pass whole documents to
 * Evaluator::parse. Results are then read by node name through lookup, or in sorted order through
 * by_name. The last tests go on to the helpers that turn parsed elements into literals, bit masks,
 * written values and errors.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "genicam/evaluator.hpp"

using namespace rudivedava;
using genicam::Evaluator;
using rdv_test::description;
using rdv_test::failure;
using rdv_test::map_of;

namespace {

// by_name() holds positions in nodes(), already sorted by name, so no sort is needed here. The
// names are copied into strings and don't depend on the map's lifetime.
std::vector<std::string> names(const Evaluator& map) {
  std::vector<std::string> out;
  for (const std::uint32_t position : map.by_name()) out.emplace_back(map.nodes()[position].name);
  return out;
}

// Takes the document as it stands, without map_of's wrapping, so that a case can break the root
// element itself or what surrounds it.
std::string parse_failure(const std::string& xml) {
  return failure([&] { Evaluator::parse(xml); });
}

// "name=text" for each element of a node, in order.
std::vector<std::string> elements_of(const Evaluator& map, std::string_view name) {
  // Order is kept on purpose: the tests rely on it to tell a node's own elements from those the
  // parser appends after them.
  std::vector<std::string> out;
  for (const auto& e : map.lookup(name, 0).elements) out.push_back(std::string(e.name) + "=" + std::string(e.text));
  return out;
}

}  // namespace

TEST(NodeMapParse, RefusesMalformedDocuments) {
  struct Case {
    std::string xml;
    std::string message;
  };
  // A valid document that several cases spoil by adding one thing before or after it, so that the
  // refusal can only come from the addition.
  const std::string ok = "<RegisterDescription><Integer Name=\"A\"><Value>1</Value></Integer></RegisterDescription>";
  // The reported byte is an offset from zero: the root tag takes 21 bytes, the Integer tag 18 and
  // "</" 2, so the mismatched closing name starts at 41. A named node inside an unnamed Category
  // isn't collected, which leaves that document without nodes. The entry M of P is stored as
  // __enum::P::M and therefore collides with an Integer of that name.
  const Case cases[] = {
      {"<!DOCTYPE r [<!ENTITY e \"x\">]>" + ok, "invalid GenICam XML: document type declarations are not allowed"},
      {"<RegisterDescription><Integer Name=\"A\"></RegisterDescription>",
       "invalid GenICam XML: Start-end tags mismatch at byte 41"},
      {ok + "<RegisterDescription/>", "invalid GenICam XML: the document must have exactly one root element"},
      {ok + "trailing text", "invalid GenICam XML: text outside the root element"},
      {"<RegisterDescription><Integer Name=\"A\" Name=\"B\"/></RegisterDescription>",
       "invalid GenICam XML: duplicate attribute Name on element Integer"},
      {"", "invalid GenICam XML: the document must have exactly one root element"},
      // References naming no character would otherwise become bytes that are not UTF-8.
      {"<RegisterDescription><String Name=\"A\"><Value>&#x110000;</Value></String></RegisterDescription>",
       "invalid GenICam XML: character reference to an invalid code point"},
      {"<RegisterDescription><String Name=\"A\" b=\"&#xD800;\"/></RegisterDescription>",
       "invalid GenICam XML: character reference to an invalid code point"},
      {"<Description><Integer Name=\"A\"/></Description>", "expected GenICam RegisterDescription root"},
      {"<g:RegisterDescriptionX xmlns:g=\"u\"/>", "expected GenICam RegisterDescription root"},
      {"<RegisterDescription><Category><Integer Name=\"A\"/></Category></RegisterDescription>",
       "GenICam XML has no named nodes"},
      {"<RegisterDescription><Integer Name=\"A\"/><Float Name=\"A\"/></RegisterDescription>",
       "duplicate GenICam node A"},
      {"<RegisterDescription><Enumeration Name=\"P\"><EnumEntry Name=\"M\"/></Enumeration>"
       "<Integer Name=\"__enum::P::M\"/></RegisterDescription>",
       "duplicate GenICam node __enum::P::M"},
      // Every unnamed top-level element is a parent that cannot name entries.
      {"<RegisterDescription><Group Comment=\"c\"><EnumEntry Name=\"y\"/></Group></RegisterDescription>",
       "nested EnumEntry has no named parent"},
      {"<RegisterDescription><Category><EnumEntry Name=\"x\"/></Category></RegisterDescription>",
       "nested EnumEntry has no named parent"},
      {"<RegisterDescription><Group><Enumeration><EnumEntry Name=\"x\"/></Enumeration></Group>"
       "</RegisterDescription>",
       "nested EnumEntry has no named parent"},
  };
  for (const auto& c : cases) {
    std::string got = parse_failure(c.xml);
    EXPECT_EQ(got, c.message) << c.xml;
  }
}

TEST(NodeMapParse, SizeLimitAndNulPadding) {
  std::string body = "<RegisterDescription><Integer Name=\"A\"><Value>7</Value></Integer></RegisterDescription>";
  // The NULs need the counted constructor, as a string literal would end at the first one. XML
  // allows its declaration only at the very start, so the leading NULs must be dropped before the
  // document is read.
  std::string padded = std::string(3, '\0') + "<?xml version=\"1.0\"?>" + body + std::string(5, '\0');
  EXPECT_EQ(Evaluator::parse(padded).size(), 1u);

  std::string exact = body;
  // The spaces go just before the closing root tag, where they are ordinary white space and add no
  // node. Their count is the limit minus the body's size, which makes the total land exactly on
  // the limit.
  exact.insert(exact.size() - std::string("</RegisterDescription>").size(),
               std::string(genicam::kMaxXmlBytes - body.size(), ' '));
  ASSERT_EQ(exact.size(), genicam::kMaxXmlBytes);
  // The limit is inclusive: a document of exactly kMaxXmlBytes still parses.
  EXPECT_EQ(Evaluator::parse(exact).size(), 1u);
  exact.push_back('\0');  // over the limit even though it would be trimmed
  EXPECT_EQ(parse_failure(exact), "GenICam XML exceeds 32 MiB limit");
}

TEST(NodeMapParse, GroupsNamespacesAndOrder) {
  // Unnamed Groups are transparent at any depth shown here, so WidthMax counts as top-level from
  // two Groups down. A named Group becomes a node itself and its children are still collected.
  auto map = Evaluator::parse(
      "<g:RegisterDescription xmlns:g=\"urn:g\" xmlns:x=\"urn:x\">"
      "<Group Comment=\"three\"><Integer Name=\"gain\"/><Integer Name=\"Gain\"/>"
      "<Group><Integer Name=\"WidthMax\"/></Group></Group>"
      "<x:Float Name=\"Width\"><x:Value x:Unit=\"px\">5</x:Value></x:Float>"
      "<Integer x:Name=\"Prefixed\"/>"
      "<Integer Name=\"Outer\"><Wrapper><Integer Name=\"Hidden\"/></Wrapper></Integer>"
      "<Group Name=\"Named\"><Integer Name=\"Leaf\"/></Group>"
      "</g:RegisterDescription>");
  // Prefixed is absent because a name attribute with a namespace prefix doesn't name a node, and
  // Hidden because it lies inside another node's element. Capitals come before small letters, so
  // gain is last.
  EXPECT_EQ(names(map), (std::vector<std::string>{"Gain", "Leaf", "Named", "Outer", "Width", "WidthMax", "gain"}));
  const auto& width = map.lookup("Width", 0);
  EXPECT_EQ(width.kind, "Float");
  ASSERT_EQ(width.elements.size(), 1u);
  EXPECT_EQ(width.elements[0].name, "Value");
  // Unlike x:Name on a node, x:Unit on an element is found under its local name.
  EXPECT_EQ(width.elements[0].attribute("Unit"), "px");
}

TEST(NodeMapParse, ElementTextsAndAttributes) {
  auto map = map_of(
      "<String Name=\"S\">"
      "<Value>  a&amp;b<![CDATA[ <c> ]]>d  </Value>"
      "<Description><!-- first a comment -->later text</Description>"
      "<ToolTip><b>bold</b> tail</ToolTip>"
      "<DisplayName>\u2003 Name \u00a0</DisplayName>"
      "<Unit a=\"1 &lt; 2\" b=\"&#x41;\"/>"
      "</String>");
  // Entities and CDATA join into one text, which is trimmed only at its ends, so the spaces around
  // <c> survive. Text that follows a comment or a child element is not taken, which leaves
  // Description and ToolTip empty. Trimming also removes the Unicode spaces U+2003 and U+00A0.
  EXPECT_EQ(elements_of(map, "S"), (std::vector<std::string>{"Value=a&b <c> d", "Description=", "ToolTip=",
                                                             "DisplayName=Name", "Unit="}));
  const auto* unit = map.lookup("S", 0).element("Unit");
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->attribute("a"), "1 < 2");
  EXPECT_EQ(unit->attribute("b"), "A");
  // A missing attribute gives nullopt, which keeps it distinct from one that is present but empty.
  EXPECT_EQ(unit->attribute("c"), std::nullopt);
}

TEST(NodeMapParse, AttributesKeepTheirValuesAcrossTheBlocksTheyFill) {
  // Attribute lists are kept in blocks that start small and grow: a list
  // longer than the first block takes a block of its own, and lists of
  // three after it fill several blocks one after another, for both readers.
  std::string body = "<Integer Name=\"Wide\"><Value>1</Value><Unit";
  // The attribute name is padded to three digits and the value is not, as in w037="37".
  for (int k = 0; k < 300; ++k) body += fmt::format(" w{0:03}=\"{0}\"", k);
  body += "/></Integer>";
  for (int n = 0; n < 200; ++n) {
    body += fmt::format("<Integer Name=\"N{0}\"><Value>{0}</Value><Unit a=\"a{0}\" b=\"b{0}\" c=\"c{0}\"/></Integer>", n);
  }
  const std::string xml = description(body);
  // The one-pass reader returns an optional result, so it must be checked before it is
  // dereferenced below. The exact reader returns its map directly.
  auto one_pass = Evaluator::parse_one_pass(xml);
  ASSERT_TRUE(one_pass);
  const Evaluator exact = Evaluator::parse_exact(xml);
  // The cast gives both pointers the same type, without which the braced list could not be
  // deduced: one_pass is not const and exact is.
  for (const Evaluator* map : {static_cast<const Evaluator*>(&*one_pass), &exact}) {
    for (int n = 0; n < 200; ++n) {
      const auto* unit = map->lookup(fmt::format("N{}", n), 0).element("Unit");
      ASSERT_NE(unit, nullptr) << n;
      EXPECT_EQ(unit->attribute("a"), fmt::format("a{}", n));
      EXPECT_EQ(unit->attribute("c"), fmt::format("c{}", n));
    }
    const auto* wide = map->lookup("Wide", 0).element("Unit");
    ASSERT_NE(wide, nullptr);
    for (int k = 0; k < 300; k += 37) EXPECT_EQ(wide->attribute(fmt::format("w{:03}", k)), std::to_string(k)) << k;
    // Steps of 37 end at 296, so the last attribute of the long list gets a check of its own.
    EXPECT_EQ(wide->attribute("w299"), "299");
  }
}

TEST(NodeMapParse, NestedEnumerationEntries) {
  auto map = map_of(
      "<Enumeration Name=\"PixelFormat\">"
      "<EnumEntry Name=\"Mono8\"><Value>1</Value></EnumEntry>"
      "<EnumEntry Name=\"Mono12\"><Value>2</Value><Symbolic>Mono12p</Symbolic></EnumEntry>"
      "<EnumEntry><Value>3</Value></EnumEntry>"
      "<pValue>PixelFormatReg</pValue>"
      "</Enumeration>");
  // A nested entry becomes a node of its own, named from its parent and itself, so equal entry
  // names in different enumerations don't collide.
  const auto& e = map.lookup("__enum::PixelFormat::Mono8", 0);
  EXPECT_EQ(e.kind, "EnumEntry");
  // An entry without a Symbolic gets one appended with its plain name. Mono12 declares its own and
  // keeps it.
  EXPECT_EQ(elements_of(map, "__enum::PixelFormat::Mono8"), (std::vector<std::string>{"Value=1", "Symbolic=Mono8"}));
  EXPECT_EQ(elements_of(map, "__enum::PixelFormat::Mono12"),
            (std::vector<std::string>{"Value=2", "Symbolic=Mono12p"}));
  // The entries come in document order, not byte order, which would put Mono12 before Mono8. The
  // entry without a name is left out.
  EXPECT_EQ(Evaluator::enum_entries(map.lookup("PixelFormat", 0).elements),
            (std::vector<std::string_view>{"__enum::PixelFormat::Mono8", "__enum::PixelFormat::Mono12"}));
}

TEST(NodeMapParse, StructEntriesInheritTheirRegister) {
  auto map = map_of(
      "<StructReg Comment=\"status\">"
      "<Address>0x100</Address><Length>4</Length><pPort>Device</pPort><AccessMode>RO</AccessMode>"
      "<StructEntry Name=\"Ready\"><Bit>0</Bit></StructEntry>"
      "<StructEntry Name=\"Mode\"><LSB>4</LSB><MSB>7</MSB><AccessMode>RW</AccessMode></StructEntry>"
      "</StructReg>");
  EXPECT_EQ(map.lookup("Ready", 0).kind, "MaskedIntReg");
  // An entry's own elements come first, followed by those of the StructReg that it doesn't declare
  // itself.
  EXPECT_EQ(elements_of(map, "Ready"), (std::vector<std::string>{"Bit=0", "Address=0x100", "Length=4",
                                                                 "pPort=Device", "AccessMode=RO"}));
  // Mode's own RW stands and the register's RO is not appended, so the AccessMode appears once.
  EXPECT_EQ(elements_of(map, "Mode"), (std::vector<std::string>{"LSB=4", "MSB=7", "AccessMode=RW", "Address=0x100",
                                                                "Length=4", "pPort=Device"}));
}

TEST(NodeMapParse, EmbeddedFormulasAreNamedByDocumentPosition) {
  // document 0, root 1, "\n" 2, IntReg 3, IntSwissKnife 4
  auto map = map_of(
      "<IntReg Name=\"R\"><IntSwissKnife Name=\"AddrCalc\"><pVariable Name=\"B\">Base</pVariable>"
      "<Formula>B + 4</Formula></IntSwissKnife><Length>4</Length><pPort>Device</pPort></IntReg>"
      "<Integer Name=\"Base\"><Value>0x20</Value></Integer>"
      "<IntReg Name=\"R2\"><IntSwissKnife Name=\"Base\"><Formula>8</Formula></IntSwissKnife>"
      "<Length>4</Length><pPort>Device</pPort></IntReg>");
  // The formula element is replaced in its register by a reference to a generated node name, in
  // the same place among the elements.
  EXPECT_EQ(elements_of(map, "R"), (std::vector<std::string>{"IntSwissKnife=__embedded::4", "Length=4",
                                                             "pPort=Device"}));
  EXPECT_EQ(map.lookup("__embedded::4", 0).kind, "IntSwissKnife");
  // A formula with a name of its own can be found under that name as well as under the generated
  // one.
  EXPECT_EQ(map.lookup("AddrCalc", 0).kind, "IntSwissKnife");
  EXPECT_EQ(map.lookup("Base", 0).kind, "Integer");  // the name was taken: no copy, no error
  rdv_test::FakeIo io;
  // The address goes through the generated node: B is Base, 0x20, and B + 4 gives 0x24.
  EXPECT_EQ(map.register_range(io, map.lookup("R", 0), 0).address, 0x24u);

  // Comments before the root, white-space runs and text all take positions.
  auto spaced = Evaluator::parse(
      "<?xml version=\"1.0\"?>\n<!-- c -->\n<RegisterDescription>\n  <IntReg Name=\"R\">\n"
      "    <Length>4</Length>\n    <IntSwissKnife><Formula>1</Formula></IntSwissKnife>\n"
      "  </IntReg>\n</RegisterDescription>\n");
  // Counting gives document 0, comment 1, root 2, white space 3, IntReg 4, white space 5, Length
  // 6, its text 7, white space 8 and the formula 9. The XML declaration and the white space
  // outside the root take no position.
  EXPECT_EQ(elements_of(spaced, "R"), (std::vector<std::string>{"Length=4", "IntSwissKnife=__embedded::9"}));
  // Line ends do not count; instructions do, before the root and inside it.
  auto crlf = Evaluator::parse(
      "<?xml version = \"1.0\"?>\r\n<?style x?>\r\n<RegisterDescription>\r\n  <IntReg Name = \"R\">\r\n"
      "    <?note?><Length>4</Length>\r\n    <IntSwissKnife><Formula>1</Formula></IntSwissKnife>\r\n"
      "  </IntReg>\r\n</RegisterDescription>\r\n");
  // The style instruction is 1, the root 2, IntReg 4, the note instruction 6, Length 7 with its
  // text 8, white space 9 and the formula 10. A line end of two characters still belongs to a
  // single run of white space.
  EXPECT_EQ(elements_of(crlf, "R"), (std::vector<std::string>{"Length=4", "IntSwissKnife=__embedded::10"}));
}

TEST(NodeMapParse, KindsAreResolvedOnceByTheirExactWord) {
  using genicam::NodeKind;
  auto map = map_of(
      "<Integer Name=\"I\"><Value>1</Value></Integer><integer Name=\"Lower\"><Value>1</Value></integer>"
      "<Register Name=\"R\"><Length>4</Length></Register><Enumeration Name=\"E\"><EnumEntry Name=\"A\">"
      "<Value>0</Value></EnumEntry><Value>0</Value></Enumeration>"
      "<StructReg Comment=\"s\"><Length>4</Length><StructEntry Name=\"S\"><Bit>0</Bit></StructEntry></StructReg>"
      "<IntReg Name=\"Reg\"><IntSwissKnife><Formula>0</Formula></IntSwissKnife><Length>4</Length></IntReg>");
  // Matching is case-sensitive, so "integer" is other, and so is Register, a word without a kind
  // of its own. S was written as a StructEntry but is resolved as the masked register it is turned
  // into.
  const std::pair<const char*, NodeKind> cases[] = {
      {"I", NodeKind::integer},        {"Lower", NodeKind::other}, {"R", NodeKind::other},
      {"E", NodeKind::enumeration},    {"__enum::E::A", NodeKind::enum_entry},
      {"S", NodeKind::masked_int_reg}, {"Device", NodeKind::port}, {"Reg", NodeKind::int_reg},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(map.lookup(name, 0).type, kind) << name;
  // Reg's first element is the reference that replaced its formula, so its text is the generated
  // name to look up.
  EXPECT_EQ(map.lookup(map.lookup("Reg", 0).elements[0].text, 0).type, NodeKind::int_swiss_knife);
  // The word itself is what listings report.
  EXPECT_EQ(map.lookup("Lower", 0).kind, "integer");
}

TEST(NodeMapParse, LookupDepthLimit) {
  auto map = map_of("<Integer Name=\"A\"><Value>1</Value></Integer>");
  // The second argument is the caller's nesting depth. 64 is the last one accepted, and at 65 even
  // an existing node is refused, which ends reference cycles.
  EXPECT_EQ(map.lookup("A", 64).name, "A");
  EXPECT_EQ(failure([&] { map.lookup("A", 65); }), "GenICam dependency cycle or excessive nesting at A");
  EXPECT_EQ(failure([&] { map.lookup("B", 0); }), "unknown GenICam feature B");
}

TEST(NodeMapParse, LiteralsAndMasks) {
  auto map = map_of(
      "<String Name=\"S\"><Value> keep </Value></String>"
      "<Boolean Name=\"B\"><Value> true </Value></Boolean>"
      "<Boolean Name=\"B1\"><Value>1</Value></Boolean>"
      "<Float Name=\"F\"><Value>0x10</Value></Float>"
      "<Integer Name=\"I\"><ValueDefault>2</ValueDefault></Integer>"
      "<IntReg Name=\"Reg\"><Value>2</Value></IntReg>");
  using genicam::literal_value;
  EXPECT_EQ(literal_value(map.lookup("S", 0), 0), "keep");  // element texts are trimmed by the parse
  // The word true gives a boolean, while 1 in the same kind of node stays a number.
  EXPECT_EQ(literal_value(map.lookup("B", 0), 0), true);
  EXPECT_EQ(literal_value(map.lookup("B1", 0), 0), 1u);
  // Hexadecimal text is read as an integer even in a Float node, so 0x10 gives 16.
  EXPECT_EQ(literal_value(map.lookup("F", 0), 0), 16u);
  // ValueDefault counts as a literal for an Integer. A register's Value does not.
  EXPECT_TRUE(genicam::has_literal_value(map.lookup("I", 0)));
  EXPECT_FALSE(genicam::has_literal_value(map.lookup("Reg", 0)));
  map.lookup("F", 0).store_written(0, genicam::Value(2.5));
  // A written value takes precedence over the 16 from the description.
  EXPECT_EQ(literal_value(map.lookup("F", 0), 0), 2.5);

  struct MaskCase {
    const char* elements;
    std::uint64_t length;
    const char* result;  // "shift/width" or the message
  };
  // The length is in bytes, so 4 allows bits 0 to 31 and refuses 32. BigEndian counts bits from
  // the most significant end: LSB 31 and MSB 24 become shift 31 - 31 = 0 and width 31 - 24 + 1 =
  // 8. Without it the same pair is in the wrong order and is refused. A text that is no number
  // fails earlier, with a different message from -1 or 1.5, which are numbers but not unsigned
  // integers.
  const MaskCase masks[] = {
      {"<Bit>32</Bit>", 4, "register mask out of range"},
      {"<Bit>31</Bit><Endianess>BigEndian</Endianess>", 4, "0/1"},
      {"<LSB>31</LSB><MSB>24</MSB><Endianess>BigEndian</Endianess>", 4, "0/8"},
      {"<LSB>31</LSB><MSB>24</MSB>", 4, "invalid masked register bit order"},
      {"<LSB>4</LSB><MSB>11</MSB>", 4, "4/8"},
      {"<LSB>0</LSB><MSB>63</MSB>", 8, "0/64"},
      {"<MSB>3</MSB>", 1, "masked register missing LSB"},
      {"<LSB>0</LSB>", 1, "masked register missing MSB"},
      {"<Bit>-1</Bit>", 1, "expected unsigned integer"},
      {"<Bit>1.5</Bit>", 1, "expected unsigned integer"},
      {"<Bit>one</Bit>", 1, "invalid numeric value: invalid float literal"},
  };
  for (const auto& m : masks) {
    auto node_map = map_of(std::string("<MaskedIntReg Name=\"M\">") + m.elements + "</MaskedIntReg>");
    std::string got;
    // Success and failure both end up in one string, so a single expected column covers them.
    try {
      auto bits = genicam::masked_bits(node_map.lookup("M", 0).elements, m.length);
      got = std::to_string(bits.shift) + "/" + std::to_string(bits.width);
    } catch (const Error& e) {
      got = e.text();
    }
    EXPECT_EQ(got, m.result) << m.elements;
  }
}

TEST(NodeMapParse, WriteHelpers) {
  auto map = map_of("<Float Name=\"F\"/><Integer Name=\"I\"/>");
  const auto& f = map.lookup("F", 0);
  const auto& i = map.lookup("I", 0);
  EXPECT_EQ(genicam::value_from_f64(f, 2.5), 2.5);
  // Infinity becomes null in a Float node, as JSON has no number for it.
  EXPECT_TRUE(genicam::value_from_f64(f, std::numeric_limits<double>::infinity()).is_null());
  // Integer nodes cut the fraction off toward zero, clamp to the signed 64-bit range and turn NaN
  // into 0. Converting such doubles directly would be undefined behaviour in C++.
  EXPECT_EQ(genicam::value_from_f64(i, -2.7).dump(), "-2");
  EXPECT_EQ(genicam::value_from_f64(i, 1e30).dump(), "9223372036854775807");
  EXPECT_EQ(genicam::value_from_f64(i, -1e30).dump(), "-9223372036854775808");
  EXPECT_EQ(genicam::value_from_f64(i, std::nan("")).dump(), "0");
  // dump() looks the same for signed and unsigned numbers, so the stored type is checked
  // separately.
  EXPECT_TRUE(genicam::value_from_f64(i, 3.0).is_number_unsigned());
  EXPECT_EQ(genicam::exact_limit(0.5, f), 0.5);
  // An integer node accepts only a limit that is a whole number, so 0.5 gives none.
  EXPECT_EQ(genicam::exact_limit(0.5, i), std::nullopt);
  EXPECT_EQ(genicam::exact_limit(9007199254740991.0, i), 9007199254740991.0);
  // This is 2^53, where doubles stop telling neighbouring integers apart: 2^53 + 1 rounds to the
  // same value. The limit one below it is still exact.
  EXPECT_EQ(genicam::exact_limit(9007199254740992.0, i), std::nullopt);
  EXPECT_EQ(genicam::exact_limit(std::nullopt, f), std::nullopt);
  static constexpr ErrorCode inner_code{"test.inner"};
  Error cause = Error(inner_code, "inner").context("outer");
  Error e = genicam::cannot_set_error("Width", "a\"b", cause);
  // The value is quoted and escaped as JSON, and the cause's text follows with its outer context
  // first.
  EXPECT_EQ(e.text(), "cannot set Width to \"a\\\"b\": outer: inner");
  EXPECT_TRUE(e.has(genicam::cannot_set_code));
  // The new error keeps the cause's code beside its own, so callers can test for either.
  EXPECT_TRUE(e.has(inner_code));
}
