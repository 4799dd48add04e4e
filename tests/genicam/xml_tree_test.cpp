// The plain reader must give exactly pugixml's tree for every document it
// accepts, and leave to pugixml whatever it might read differently.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "genicam/evaluator.hpp"
#include "genicam/xml_tree.hpp"

using namespace rudivedava;
using genicam::Evaluator;
using genicam::detail::TextArena;
using genicam::detail::XmlTree;
using rdv_test::description;
using rdv_test::failure;

namespace {

std::string dump(const XmlTree& t) {
  std::string out;
  for (std::uint32_t i = 0; i < t.elements.size(); ++i) {
    out += fmt::format("{} end={} place={} simple={} text={:?}", t.name(i), t.end(i), t.elements[i].position,
                       t.elements[i].simple, std::string(t.text(i)));
    for (const auto& a : t.attributes(i)) out += fmt::format(" {}={:?}", a.name, std::string(a.value));
    out += "\n";
  }
  return out;
}

struct Reading {
  bool plain = false;
  std::string plain_tree;
  std::string pugixml_tree;  // or the error
};

Reading read_both(const std::string& xml) {
  std::vector<std::unique_ptr<char[]>> blocks;
  TextArena arena(blocks);
  Reading r;
  std::string a = xml + '\0', b = xml + '\0';
  XmlTree plain, pugixml;
  r.plain = genicam::detail::read_plain(a.data(), xml.size(), plain, arena);
  r.plain_tree = dump(plain);
  r.pugixml_tree = failure([&] { genicam::detail::read_with_pugixml(b.data(), xml.size(), pugixml, arena); });
  if (r.pugixml_tree == "(accepted)") r.pugixml_tree = dump(pugixml);
  return r;
}

std::string element_text(const std::string& body) {
  auto map = rdv_test::map_of("<String Name=\"S\"><Value a=\"v\">" + body + "</Value></String>");
  return std::string(map.lookup("S", 0).elements[0].text);
}

std::string attribute_value(const std::string& value) {
  auto map = rdv_test::map_of("<String Name=\"S\"><Value a=\"" + value + "\">x</Value></String>");
  return std::string(map.lookup("S", 0).elements[0].attribute("a").value_or("(none)"));
}

}  // namespace

TEST(XmlTree, PlainReaderGivesPugixmlsTree) {
  const std::string cases[] = {
      description("<Integer Name=\"A\"><Value>1</Value><Min> 0 </Min></Integer>"),
      // References in texts and values, decoded in place.
      description("<String Name=\"S\" a='&lt;&amp;&gt;&quot;&apos;' b=\"'\" c='\"'><Value>a&amp;b &#65;&#x42;&#xe9;"
                  "&#x1F600;&#0066;</Value></String>"),
      description("<String Name=\"S\"><Value>  &#32; </Value><Unit>&#10;x&#9;</Unit></String>"),
      // CDATA joins the run of text it touches; a comment or an element ends it.
      description("<String Name=\"S\"><Value> a <![CDATA[ <b> ]]>c </Value><D><![CDATA[]]></D>"
                  "<E>x<!-- c -->y</E><F><!-- c -->y</F><G>t<H/>u</G></String>"),
      // White space alone between markup is no text; other text keeps its spaces until trimmed.
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes'?>\n<!-- head -->\n<RegisterDescription>\n"
      "  <Group Comment=\"g\">\n    <Integer Name=\"A\">\n      <Value>\n 7 \n</Value>\n    </Integer>\n"
      "  </Group>\n  <Integer Name=\"B\"  x=\"1\" />\n</RegisterDescription >\n<!-- tail -->\n",
      "<g:RegisterDescription xmlns:g=\"u\"><g:Float g:Name=\"F\"><g:Value g:Unit=\"px\">5</g:Value>"
      "</g:Float><Integer Name=\"I\"><Value>]x] > \xC3\xA9\x7F</Value></Integer></g:RegisterDescription>",
      "<RegisterDescription/>",
      // Carriage-return line ends, white space around "=", white space and
      // line ends in values, instructions, names beyond ASCII.
      "<?xml version = \"1.0\"\r\n encoding='utf-8'?>\r\n<?style a?>\r\n<!-- c -->\r\n<RegisterDescription\r\n"
      "  ModelName = \"M\"\tVendor\r\n=\r\n'V'>\r\n<Integer Name=\"A\"\r\n><Value>\r\n 1\r\n</Value>"
      "<Description>line\r\nend\rhere\r\r\n\n&#13;&#10;x</Description></Integer>\r\n"
      "<String Name=\"S\"><Value t=\"a\tb\nc\r\nd\re\r\r\nf&#9;&#10;&#13;\">x<?pi?>y</Value>"
      "<Unit><![CDATA[a\r\nb\rc]]>\r\n<![CDATA[]]>d</Unit><\xC3\x9C" "ber \xC3\xA9t\xC3\xA9='1'/></String>"
      "<?pi data?></RegisterDescription\r\n>\r\n",
  };
  for (const auto& xml : cases) {
    Reading r = read_both(xml);
    EXPECT_TRUE(r.plain) << xml;
    EXPECT_EQ(r.plain_tree, r.pugixml_tree) << xml;
  }
}

TEST(XmlTree, PlainReaderNumbersManyEmbeddedFormulas) {
  // A description as cameras write it: CRLF line ends, indentation and an
  // address formula inside every register.
  std::string body;
  for (int i = 0; i < 400; ++i) {
    body += fmt::format(
        "\t<IntReg Name = \"R{0}\">\r\n\t\t<Address>0x{0:x}</Address>\r\n\t\t<IntSwissKnife>\r\n"
        "\t\t\t<pVariable Name=\"B\">Base</pVariable>\r\n\t\t\t<Formula>B + {0}</Formula>\r\n"
        "\t\t</IntSwissKnife>\r\n\t\t<Length>4</Length><!-- len -->\r\n\t\t<pPort>Device</pPort>\r\n\t</IntReg>\r\n",
        i);
  }
  const std::string xml = description(body + "<Integer Name=\"Base\"><Value>0x1000</Value></Integer>");
  Reading r = read_both(xml);
  EXPECT_TRUE(r.plain);
  EXPECT_EQ(r.plain_tree, r.pugixml_tree);
  auto map = Evaluator::parse(xml);
  rdv_test::FakeIo io;
  const auto& last = map.lookup("R399", 0);
  EXPECT_EQ(map.register_range(io, last, 0).address, 0x1000u + 399 + 399);
  EXPECT_EQ(map.lookup(last.elements[1].text, 0).kind, "IntSwissKnife");
}

TEST(XmlTree, WhatThePlainReaderLeavesReadsAsPugixmlReadsIt) {
  // Line ends, white space in values, stray ampersands and references the
  // plain reader leaves to pugixml, read the same either way.
  struct Case {
    bool in_value;
    std::string written;
    std::string read;
  };
  const Case cases[] = {
      {false, "a\r\nb\rc", "a\nb\nc"},
      {true, "x\ty\nz", "x y z"},
      {true, "&#9;", "\t"},
      {false, "a & b", "a & b"},
      {false, "&unknown;", "&unknown;"},
      {false, "x]]>y", "x]]>y"},
      {false, "&#X41;", "&#X41;"},
      {false, "a<?pi x?>b", "a"},
      // The plain reader gave up after decoding part of the text in place;
      // pugixml must still read the original.
      {false, "p&amp;q&lt;<![CDATA[r]]></Value><?pi?><Value>", "p&q<r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in_value ? attribute_value(c.written) : element_text(c.written), c.read) << c.written;
  }
  // Errors are pugixml's, wherever the plain reader stopped.
  EXPECT_EQ(failure([] { Evaluator::parse("<RegisterDescription><A b=\"&amp;\"></B></RegisterDescription>"); }),
            "invalid GenICam XML: Start-end tags mismatch at byte 36");
  // The smallest name given twice is named, among few attributes or many.
  std::string many;
  for (int i = 0; i < 20; ++i) many += fmt::format(" m{}=\"{}\"", i, i);
  for (const std::string& extra : {std::string(), many}) {
    EXPECT_EQ(failure([&] { Evaluator::parse(description("<Integer Name=\"A\" z=\"1\" b=\"1\"" + extra +
                                                       " z=\"2\" b=\"2\"/>")); }),
              "invalid GenICam XML: duplicate attribute b on element Integer");
  }
}

TEST(XmlTree, MutatedDescriptionsReadAlike) {
  std::vector<std::string> seeds;
  for (const char* name : {"camera.xml", "diamond.xml"}) {
    std::ifstream in(std::filesystem::path(RDV_FIXTURES_DIR) / "genicam" / "corpus" / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    seeds.push_back(s.str());
  }
  const char* bits[] = {"&amp;", "&#65;", "&#x1F600;", "&#0;", "&#13;", "&#10;", "&", "&lt", "<![CDATA[ a ]]>",
                        "]]>", "]", "\t", "\n", "\r\n", "'", "\"", "<!-- c -->", "--", "<?pi?>", ">", "<x/>",
                        "</x>", " = ", "\r", "<?pi a?>", "\xC3\xA9", "\x01", " a=\"1\"", "x", "  "};
  std::mt19937 rng(20240601);
  std::size_t plain = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string xml = seeds[round % seeds.size()];
    for (int k = 0; k < 2; ++k) {
      std::size_t pos = rng() % xml.size();
      // Text positions and attribute values are where readers differ.
      if (rng() % 2 == 0) pos = std::min(xml.size(), xml.find('>', pos) + 1);
      xml.insert(pos, bits[rng() % std::size(bits)]);
    }
    Reading r = read_both(xml);
    if (!r.plain) continue;
    ++plain;
    ASSERT_EQ(r.plain_tree, r.pugixml_tree) << xml;
  }
  EXPECT_GT(plain, 150u);  // the plain road was really taken
}

TEST(XmlTree, ElementBudgetCountsEveryTag) {
  // The budget is 16 elements per "<" of the text plus 65,536, counted only
  // once the elements get near it.
  std::string body = "<StructReg Comment=\"wide\"><Address>0</Address><Length>4</Length>";
  for (int i = 0; i < 400; ++i) body += "<Extra" + std::to_string(i) + "/>";
  for (int i = 0; i < 400; ++i) body += "<StructEntry Name=\"E" + std::to_string(i) + "\"><Bit>0</Bit></StructEntry>";
  body += "</StructReg><!-- < -->";
  const std::string xml = description(body);
  const auto tags = static_cast<std::size_t>(std::count(xml.begin(), xml.end(), '<'));
  EXPECT_EQ(failure([&] { Evaluator::parse(xml); }),
            fmt::format("GenICam XML expands to more than {} node elements; its struct entries repeat too many "
                        "register elements",
                        16 * tags + 65536));
}

TEST(XmlTree, ElementAttributesAreKeyedByLocalName) {
  // In name order, namespace declarations left out, the last of each local
  // name kept; with few attributes and with many.
  for (int extra : {0, 30}) {
    std::string attributes = " p:k=\"1\" z=\"z\" xmlns:p=\"u\" q:k=\"2\" a=\"a\"";
    std::vector<std::string> expected = {"a=a", "k=3"};
    for (int i = 0; i < extra; ++i) {
      attributes += fmt::format(" m{:02}=\"{}\"", i, i);
      expected.push_back(fmt::format("m{:02}={}", i, i));
    }
    attributes += " r:k=\"3\"";
    expected.push_back("z=z");
    auto map = rdv_test::map_of("<String Name=\"S\"><Value" + attributes + ">x</Value></String>");
    std::vector<std::string> got;
    for (const auto& a : map.lookup("S", 0).elements[0].attributes) got.push_back(fmt::format("{}={}", a.name, a.value));
    EXPECT_EQ(got, expected) << extra;
  }
}
