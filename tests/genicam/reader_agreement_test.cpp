// The one-pass reader beside the exact reading: every document the one-pass
// reader takes gives the map the exact reading gives, and every document the
// exact reading refuses is left to it (so its refusal and message stand),
// over the fixture corpus, the generated descriptions, a table of markup and
// structure cases and random mutations of all of them.

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "fixtures/files.hpp"
#include "genicam/evaluator.hpp"
#include "genicam/generated_descriptions.hpp"
#include "map_dump.hpp"

using namespace rudivedava;
using genicam::Evaluator;
using rdv_test::description;
using rdv_test::failure;

namespace {

namespace fs = std::filesystem;

struct Readings {
  bool one_pass = false;  // the one-pass reader took the text
  std::string one;        // its map, or the error it raised
  std::string exact;      // the exact reading's map, or its error
};

Readings read_both(const std::string& xml) {
  Readings r;
  std::string exact_map, one_map;
  r.exact = failure([&] { exact_map = rdv_test::dump_map(Evaluator::parse_exact(xml)); });
  if (r.exact == "(accepted)") r.exact = exact_map;
  r.one = failure([&] {
    if (auto map = Evaluator::parse_one_pass(xml)) {
      r.one_pass = true;
      one_map = rdv_test::dump_map(*map);
    }
  });
  if (r.one == "(accepted)") r.one = r.one_pass ? one_map : "(declined)";
  return r;
}

// Fails the test when the readings disagree; returns whether the one-pass
// reader took the text.
bool expect_agreement(const std::string& xml) {
  Readings r = read_both(xml);
  if (r.one_pass) {
    EXPECT_EQ(r.one, r.exact) << xml;
  } else if (r.one != "(declined)") {
    // Only the size limit is refused before either reader starts.
    EXPECT_EQ(r.one, r.exact) << xml;
  }
  return r.one_pass;
}

std::vector<std::string> corpus_texts() {
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(fs::path(RDV_FIXTURES_DIR) / "genicam" / "corpus")) {
    if (entry.path().extension() == ".xml") texts.push_back(rdv_fixtures::file_text(entry.path()));
  }
  return texts;
}

// Markup and structure the one-pass reader takes.
const std::vector<std::string>& taken_cases() {
  static const std::vector<std::string> cases = {
      description("<Integer Name=\"A\"><Value>1</Value><Min> 0 </Min></Integer>"),
      description("<String Name=\"S\"><Value>  &#32; </Value><Unit>&#10;x&#9;</Unit></String>"),
      // A byte-order mark, comments ruled with dashes, an empty one.
      "\xEF\xBB\xBF" + description("<Integer Name=\"A\"><Value>1</Value></Integer>"),
      description("<!-- ---- --><!-----><!------------><!---->"
                  "<Integer Name=\"A\"><Value><!-- a -- b --->1</Value><Min>0<!--->-->2</Min></Integer>"),
      // Ampersands that start no reference, in text and values, are kept.
      description("<String Name=\"S\"><Value>a & b &amp c &lt &gt; &quotx &apos; &unknown; && &</Value>"
                  "<Unit u=\"x & y &z; &amp\" v='&'>t</Unit></String>"),
      // "]]>" in text, "<" and control characters in values and texts.
      description("<String Name=\"S\"><Value>x]]>y ]] ] \x01\x1f</Value>"
                  "<Unit u='a<b \x02' v=\"<>\">t\x7f</Unit></String>"),
      // References in texts and values, decoded in place.
      description("<String Name=\"S\" a='&lt;&amp;&gt;&quot;&apos;' b=\"'\" c='\"'><Value>a&amp;b &#65;&#x42;&#xe9;"
                  "&#x1F600;&#0066;&#13;&#10;&#9;</Value><Unit u=\"&#9;&#10;&#13;&#x20AC;\">  &#32; </Unit></String>"),
      // CDATA joins the run of text it touches, across dropped white space;
      // a comment or an element ends the run.
      description("<String Name=\"S\"><Value> a <![CDATA[ <b> ]]>c </Value><D><![CDATA[]]></D>"
                  "<E>x<!-- c -->y</E><F>  <![CDATA[x]]>  <![CDATA[y]]> z </F>"
                  "<G><![CDATA[a\r\nb\rc]]>\r\n d&amp;<![CDATA[]]]]></G><H>t<I/>u</H><J><!-- c -->y</J></String>"),
      // Elements of plain text alone beside ones that need more than a run
      // to their closing tag, all before an embedded formula, whose name
      // counts every place read before it.
      description("<IntReg Name=\"R\"><A> </A><B></B><C>\v</C><D>x</D ><E> y </E\n><F>a&amp;b</F><G>\xC3\xA9</G>"
                  "<H>t\r\n</H><I>u<!-- c --></I><J>v<K/></J><Value>1</Value><Length/><p:M>4</p:M>"
                  "<IntSwissKnife><Formula>1</Formula></IntSwissKnife></IntReg>"
                  "<Category Name=\"C\"><Group><pFeature>R</pFeature></Group></Category>"),
      // Carriage-return line ends, white space around "=", white space and
      // line ends in values, instructions, names beyond ASCII.
      "<?xml version = \"1.0\"\r\n encoding='utf-8'?>\r\n<?style a?>\r\n<!-- c -->\r\n<RegisterDescription\r\n"
      "  ModelName = \"M\"\tVendor\r\n=\r\n'V'>\r\n<Integer Name=\"A\"\r\n><Value>\r\n 1\r\n</Value>"
      "<Description>line\r\nend\rhere\r\r\n\n&#13;&#10;x</Description></Integer>\r\n"
      "<String Name=\"S\"><Value t=\"a\tb\nc\r\nd\re\r\r\nf&#9;&#10;&#13;\">x<?pi?>y</Value>"
      "<Unit><![CDATA[a\r\nb\rc]]>\r\n<![CDATA[]]>d</Unit><\xC3\x9C" "ber \xC3\xA9t\xC3\xA9='1'/></String>"
      "<?pi data?></RegisterDescription\r\n>\r\n<!-- tail -->\r\n",
      // Groups nest, may be named, and may stand inside a node or below it.
      description("<Group Comment=\"g\"><Group><Integer Name=\"A\"/></Group>"
                  "<Group Name=\"G\" Comment=\"n\"><Integer Name=\"B\"><Value>1</Value></Integer><Float Name=\"C\"/>"
                  "</Group></Group>"
                  "<Integer Name=\"Outer\"><Wrapper><Group><Integer Name=\"Inner\"><Value>2</Value></Integer>"
                  "</Group></Wrapper><Group><Float Name=\"F\"/></Group><Value>3</Value></Integer>"
                  "<Category Name=\"Cat\"><RegisterDescription><Integer Name=\"Deep\"/></RegisterDescription>"
                  "</Category><Holder><Integer Name=\"Hidden\"/></Holder>"),
      // Nested enumeration entries: renamed, with and without a symbol,
      // unnamed, named with a prefix only, empty.
      description("<Enumeration Name=\"E\" xmlns:x=\"u\"><EnumEntry Name=\"A\" Comment=\"a\"><Value>0</Value>"
                  "</EnumEntry><EnumEntry Name=\"B\"><Symbolic>b</Symbolic></EnumEntry><EnumEntry><Value>2</Value>"
                  "</EnumEntry><EnumEntry x:Name=\"P\"/><EnumEntry Name=\"C\"/><Value>0</Value></Enumeration>"
                  "<Category Name=\"K\"><EnumEntry Name=\"Loose\"><Value>1</Value></EnumEntry></Category>"),
      // Struct entries inherit what they do not define, formulas included;
      // an entry with many elements of its own.
      [] {
        std::string many;
        for (int i = 0; i < 20; ++i) many += fmt::format("<Own{0}>{0}</Own{0}>", i);
        return description(
            "<StructReg Comment=\"s\"><Address>0x10</Address><IntSwissKnife><Formula>4</Formula></IntSwissKnife>"
            "<Length>4</Length><StructEntry Name=\"S1\"><Bit>0</Bit><Length>8</Length></StructEntry>"
            "<StructEntry Name=\"S2\"><IntSwissKnife Name=\"K\"><Formula>1</Formula></IntSwissKnife><Bit>1</Bit>"
            "</StructEntry><AccessMode>RO</AccessMode><StructEntry Name=\"S4\">" + many + "<Own3>x</Own3>"
            "<Address>1</Address></StructEntry></StructReg>"
            "<StructReg Name=\"Named\"><Address>0</Address><StructEntry Name=\"S3\"><Bit>2</Bit></StructEntry>"
            "<StructEntry/><pPort>Device</pPort></StructReg><StructReg Comment=\"none\"><Address>0</Address>"
            "</StructReg>");
      }(),
      // Embedded formulas: named, a name a node already has, a name an
      // earlier formula's embedded name has, a node named like an embedded
      // name, one in a register no node collects, empty ones.
      description("<IntReg Name=\"R\"><IntSwissKnife Name=\"Calc\"><pVariable Name=\"B\">Base</pVariable>"
                  "<Formula>B + 4</Formula></IntSwissKnife><Length>4</Length></IntReg>"
                  "<Integer Name=\"Base\"><Value>0x20</Value></Integer>"
                  "<Integer Name=\"__embedded::4\"><Value>1</Value></Integer>"
                  "<IntReg Name=\"R2\"><IntSwissKnife Name=\"Base\"><Formula>8</Formula></IntSwissKnife>"
                  "<IntSwissKnife Name=\"__embedded::30\"/><IntSwissKnife/></IntReg>"
                  "<Category Name=\"Cat\"><Holder><IntReg><IntSwissKnife Name=\"Deep\"><Formula>1</Formula>"
                  "</IntSwissKnife></IntReg></Holder></Category>"
                  "<FloatReg Name=\"F\"><IntSwissKnife><Formula>2</Formula><IntReg><IntSwissKnife Name=\"In\"/>"
                  "</IntReg></IntSwissKnife></FloatReg><MaskedIntReg Name=\"M\"><IntSwissKnife Name=\"Z\"/>"
                  "</MaskedIntReg><Integer Name=\"NotEmbedded\"><IntSwissKnife Name=\"No\"/></Integer>"),
      // Namespaces: prefixed root and elements, attributes of one local
      // name (the last wins), declarations dropped.
      "<g:RegisterDescription xmlns:g=\"urn:g\" xmlns:x=\"urn:x\"><g:Float g:Name=\"F\"><g:Value g:Unit=\"px\">5"
      "</g:Value></g:Float><x:Float Name=\"W\"><x:Value x:Unit=\"px\" p:Unit=\"mm\" Unit=\"m\">5</x:Value>"
      "</x:Float><Integer x:Name=\"Prefixed\"/><Integer Name=\"I\"><Value>]x] > \xC3\xA9\x7F</Value></Integer>"
      // Names of several colons keep what follows the last; one ending in a
      // colon has an empty local name.
      "<a:b:Integer Name=\"Two\"><a:b:Value>1</a:b:Value><Tail:>t</Tail:><c:d:e:Min>0</c:d:e:Min></a:b:Integer>"
      "</g:RegisterDescription>",
      // White space alone is no text; other text keeps its spaces until
      // trimmed, Unicode spaces included; instructions and comments inside.
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes' ?>\n<!-- head -->\n<RegisterDescription>\n"
      "  <Group Comment=\"g\">\n    <Integer Name=\"A\">\n      <Value>\n 7 \n</Value>\n    </Integer>\n"
      "  </Group>\n  <Integer Name=\"B\"  x=\"1\" />\n<Integer Name=\"W\"><Unit>\u2003px\u00a0</Unit>"
      "<Value><?pi data?>1<?pi?>2</Value><!-- c --></Integer>\n</RegisterDescription >\n<!-- tail -->\n",
  };
  return cases;
}

// What the one-pass reader leaves to the exact reading: refusals, and a few
// forms the exact reading takes in an order or a way of its own.
const std::vector<std::string>& declined_cases() {
  static const std::vector<std::string> cases = {
      "<!DOCTYPE r [<!ENTITY e \"x\">]><RegisterDescription><Integer Name=\"A\"/></RegisterDescription>",
      "<RegisterDescription><Integer Name=\"A\"></RegisterDescription>",
      "<RegisterDescription><Integer Name=\"A\"/></RegisterDescription><RegisterDescription/>",
      "<RegisterDescription><Integer Name=\"A\"/></RegisterDescription>trailing text",
      "<RegisterDescription><Integer Name=\"A\" Name=\"B\"/></RegisterDescription>",
      "",
      "<RegisterDescription/>",
      "\xEF\xBB\xBF\xEF\xBB\xBF<RegisterDescription><Integer Name=\"A\"/></RegisterDescription>",
      description("<String Name=\"A\"><Value>&#x110000;</Value></String>"),
      description("<String Name=\"A\" b=\"&#xD800;\"/>"),
      description("<String Name=\"A\"><Value>&#0;</Value></String>"),
      description("<String Name=\"A\"><Value>&#X41; &#65 &#;</Value></String>"),
      description("<String Name=\"A\"><Value>" + std::string("a\0b", 3) + "</Value></String>"),
      "<Description><Integer Name=\"A\"/></Description>",
      "<g:RegisterDescriptionX xmlns:g=\"u\"/>",
      "<RegisterDescription><Category><Integer Name=\"A\"/></Category></RegisterDescription>",
      description("<Integer Name=\"A\"/><Float Name=\"A\"/>"),
      description("<Enumeration Name=\"P\"><EnumEntry Name=\"M\"/></Enumeration><Integer Name=\"__enum::P::M\"/>"),
      description("<Group Comment=\"c\"><EnumEntry Name=\"y\"/></Group>"),
      description("<Category><EnumEntry Name=\"x\"/></Category>"),
      description("<Group Name=\"G\"><EnumEntry Name=\"X\"/></Group>"),
      description("<Group Name=\"G\"><StructEntry Name=\"X\"/></Group>"),
      description("<StructReg Name=\"R\"><EnumEntry Name=\"E\"/><StructEntry Name=\"S\"><Bit>0</Bit></StructEntry>"
                  "</StructReg>"),
      description("<StructReg Comment=\"r\"><StructEntry Name=\"S\"/><StructEntry Name=\"S\"/></StructReg>"),
      description("<Integer Name=\"A\"><Value>1</Value>"),
      description("<Integer Name=\"A\"><Value>1</Valu></Integer>"),
      description("<Integer Name=\"A\"><Value>1</ValueX></Integer>"),
      description("<Integer Name=\"A\" b=\"1\"c=\"2\"/>"),
      description("<Integer Name=\"A\"><![CDATA[x]]</Integer>"),
      description("<Integer Name=\"A\"><!-- x </Integer>"),
      description("<?xml version=\"1.0\"?><Integer Name=\"A\"/>"),
      // An instruction whose target is followed by "?" and more.
      "<?x?x a?>" + description("<Integer Name=\"A\"/>"),
      description("<Integer Name=\"A\"><?pi?x?></Integer>"),
  };
  return cases;
}

}  // namespace

TEST(ReaderAgreement, CorpusAndGeneratedDescriptionsAreReadInOnePass) {
  std::vector<std::string> texts = corpus_texts();
  ASSERT_GE(texts.size(), 3u);
  texts.push_back(rdv_generated::regular_description(rdv_generated::kRegularGroups));
  texts.push_back(rdv_generated::real_style_description(rdv_generated::kRealStyleGroups));
  for (const auto& v : rdv_generated::kVendorStyles) {
    texts.push_back(rdv_generated::vendor_style_description(v.traits, rdv_generated::kVendorStyleBytes));
  }
  for (const auto& xml : texts) {
    SCOPED_TRACE(xml.substr(0, 200));
    Readings r = read_both(xml);
    EXPECT_TRUE(r.one_pass);
    // A failed comparison of megabytes prints no text, only where it is.
    EXPECT_TRUE(r.one == r.exact) << "the maps first differ at byte "
                                  << std::mismatch(r.one.begin(), r.one.end(), r.exact.begin(), r.exact.end()).first -
                                         r.one.begin();
  }
}

TEST(ReaderAgreement, MarkupAndStructureCases) {
  for (const auto& xml : taken_cases()) EXPECT_TRUE(expect_agreement(xml)) << "declined: " << xml;
  for (const auto& xml : declined_cases()) EXPECT_FALSE(expect_agreement(xml)) << "taken: " << xml;
  // Refused above the size limit by either.
  std::string huge(genicam::kMaxXmlBytes + 1, ' ');
  EXPECT_EQ(failure([&] { (void)Evaluator::parse_one_pass(huge); }), "GenICam XML exceeds 32 MiB limit");
}

TEST(ReaderAgreement, ManyEmbeddedFormulasAreNumberedInOnePass) {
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
  EXPECT_TRUE(expect_agreement(xml));
  auto map = Evaluator::parse(xml);
  rdv_test::FakeIo io;
  const auto& last = map.lookup("R399", 0);
  EXPECT_EQ(map.register_range(io, last, 0).address, 0x1000u + 399 + 399);
  EXPECT_EQ(map.lookup(last.elements[1].text, 0).kind, "IntSwissKnife");
}

TEST(ReaderAgreement, MutatedDescriptionsReadAlike) {
  std::vector<std::string> seeds = corpus_texts();
  for (const auto& xml : taken_cases()) seeds.push_back(xml);
  seeds.push_back(rdv_generated::vendor_style_description(
      {.crlf = true, .groups = true, .cdata = true, .entities = true, .formulas = true, .rulers = true}, 12000));
  const char* bits[] = {
      "&amp;", "&#65;", "&#x1F600;", "&#0;", "&#13;", "&#10;", "&", "&lt", "&#", "&#x;", "<![CDATA[ a ]]>", "]]>",
      "]", "\t", "\n", "\r\n", "\r", "'", "\"", "<!-- c -->", "<!-- - -- --->", "--", "-->", "<!--", "<?pi?>",
      "<?pi a?>", ">", "<", "<x/>", "</x>", " = ", "\xC3\xA9", "\x01", " a=\"1\"", " Name=\"N\"", " Name=\"Value\"",
      "x", "  ", "\xEF\xBB\xBF", "<Group>", "</Group>", "<Group Name=\"GG\">", "<EnumEntry Name=\"Q\"/>",
      "<StructEntry Name=\"T\"><Bit>0</Bit></StructEntry>", "<IntSwissKnife Name=\"K\"><Formula>1</Formula>"
      "</IntSwissKnife>", "<IntSwissKnife/>", "<Integer Name=\"Base\"/>", "<Symbolic>s</Symbolic>",
  };
  std::mt19937 rng(20240601);
  std::size_t taken = 0;
  constexpr int kRounds = 4000;
  for (int round = 0; round < kRounds; ++round) {
    std::string xml = seeds[round % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits; ++k) {
      std::size_t pos = rng() % (xml.size() + 1);
      // Text positions and attribute values are where readers differ.
      if (rng() % 2 == 0) pos = std::min(xml.size(), xml.find('>', pos) + 1);
      if (rng() % 8 == 0 && pos < xml.size()) {
        xml.erase(pos, 1 + rng() % 4);
      } else {
        xml.insert(pos, bits[rng() % std::size(bits)]);
      }
    }
    if (expect_agreement(xml)) ++taken;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(taken, kRounds / 5u);  // the one-pass road was really taken
}

TEST(ReaderAgreement, EveryByteAtEveryPlaceOfANameOrAText) {
  // Names and texts are scanned many bytes at a time: each byte value, at
  // each place of a run's first blocks, reads as the exact reading reads it.
  for (int b = 1; b < 256; ++b) {
    for (std::size_t at = 0; at < 33; ++at) {
      std::string run(40, 'n');
      run[at] = static_cast<char>(b);
      const bool taken =
          expect_agreement(description("<String Name=\"S\"><Value>" + run + "</Value><" + run + ">t</" + run + "></String>"));
      // A name of letters and digits (none first) is read in one pass.
      if (std::isalpha(b) || (std::isdigit(b) && at > 0)) {
        EXPECT_TRUE(taken) << "byte " << b << " at " << at;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
}
