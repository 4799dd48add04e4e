// The exact reading's element tree as the node map sees it: texts read the
// same whichever reader takes them, errors are pugixml's, the element budget
// and attributes keyed by local name.

#include <algorithm>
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

namespace {

std::string element_text(const std::string& body) {
  auto map = rdv_test::map_of("<String Name=\"S\"><Value a=\"v\">" + body + "</Value></String>");
  return std::string(map.lookup("S", 0).elements[0].text);
}

std::string attribute_value(const std::string& value) {
  auto map = rdv_test::map_of("<String Name=\"S\"><Value a=\"" + value + "\">x</Value></String>");
  return std::string(map.lookup("S", 0).elements[0].attribute("a").value_or("(none)"));
}

}  // namespace

TEST(XmlTree, TextsReadAsPugixmlReadsThem) {
  // Line ends, white space in values, stray ampersands and references, read
  // as pugixml reads them whichever reader takes the description.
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
      // The one-pass reader gave up after decoding part of the text in
      // place; pugixml must still read the original.
      {false, "p&amp;q&lt;<![CDATA[r]]></Value><?pi?><Value>", "p&q<r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in_value ? attribute_value(c.written) : element_text(c.written), c.read) << c.written;
  }
  // Errors are pugixml's, wherever the one-pass reader stopped.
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
