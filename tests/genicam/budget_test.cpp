// Bounded evaluation on hostile descriptions: shared dependencies are
// evaluated once per request, chains end at the depth limit, and a request
// that would visit too many nodes is refused with a message naming it.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_io.hpp"
#include "genicam/evaluator.hpp"

using namespace rudivedava;
using genicam::Evaluator;
using rdv_test::FakeIo;
using rdv_test::failure;
using rdv_test::map_of;
using rdv_test::read;

namespace {

Evaluator fixture(const char* name) {
  std::ifstream in(std::filesystem::path(RDV_FIXTURES_DIR) / "genicam" / "corpus" / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return Evaluator::parse(s.str());
}

}  // namespace

TEST(NodeMapBudget, DiamondIsEvaluatedOncePerRequest) {
  Evaluator map = fixture("diamond.xml");
  FakeIo io;
  io.poke(0x10, {1, 0, 0, 0, 1, 0, 0, 0});
  io.poke(0x20, {7, 0, 0, 0});

  EXPECT_EQ(read(map, io, "Top"), "1099511627776");  // 2^40: every path counted, each node read once
  EXPECT_EQ(io.reads, 2u);
  EXPECT_EQ(read(map, io, "Top"), "1099511627776");
  EXPECT_EQ(io.reads, 4u);  // the next request reads the device again

  auto b = map.bounds(io, "Bounded");
  EXPECT_EQ(b.min, 0.0);
  EXPECT_EQ(b.max, 1000.0);
  EXPECT_EQ(read(map, io, "Bounded"), "7");
  EXPECT_EQ(failure([&] { map.validate_set(io, "Bounded", "8"); }), "(accepted)");

  // Every applied level writes its value and its copy: the request is
  // refused once it has visited too many nodes, instead of running 2^40 writes.
  std::string refused = failure([&] { map.set(io, "Bounded", "8"); });
  EXPECT_NE(refused.find("GenICam evaluation of Bounded exceeds 50000 node visits"), std::string::npos) << refused;
  // The limit stays recognisable inside the cannot-set frame around it.
  try {
    map.set(io, "Bounded", "8");
    ADD_FAILURE() << "the set was accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(e.has(genicam::cannot_set_code)) << e.text();
    EXPECT_TRUE(e.has(genicam::evaluation_limit_code)) << e.text();
  }
}

TEST(NodeMapBudget, ChainsEndAtTheDepthLimit) {
  Evaluator map = fixture("depth.xml");
  FakeIo io;
  io.poke(0x10, {5, 0, 0, 0});
  EXPECT_EQ(read(map, io, "Near0"), "5");
  EXPECT_EQ(read(map, io, "Far0"), "GenICam dependency cycle or excessive nesting at Far65");
  EXPECT_EQ(read(map, io, "Loop"), "GenICam dependency cycle or excessive nesting at Loop");
  EXPECT_EQ(failure([&] { map.validate_set(io, "Near0", "6"); }), "(accepted)");
  EXPECT_EQ(failure([&] { map.check_writable(io, "Far0"); }), "GenICam dependency cycle or excessive nesting at Far65");
}

TEST(NodeMapBudget, VisitLimitNamesTheFeature) {
  // One formula over 200 formulas that each read 100 variables visits more
  // nodes than a request may.
  std::string wide = "<IntSwissKnife Name=\"Wide\">", sum;
  for (int k = 0; k < 200; ++k) {
    const std::string knife = fmt::format("K{}", k);
    wide += fmt::format("<pVariable Name=\"{0}\">{0}</pVariable>", knife);
    if (k) sum += '+';
    sum += knife;
  }
  wide += "<Formula>" + sum + "</Formula></IntSwissKnife>";
  for (int k = 0; k < 200; ++k) {
    std::string terms;
    wide += fmt::format("<IntSwissKnife Name=\"K{}\">", k);
    for (int i = 0; i < 100; ++i) {
      wide += fmt::format("<pVariable Name=\"V{}\">One</pVariable>", i);
      terms += fmt::format("{}V{}", i ? "+" : "", i);
    }
    wide += "<Formula>" + terms + "</Formula></IntSwissKnife>";
  }
  wide += "<Integer Name=\"One\"><Value>1</Value></Integer>"
          "<IntSwissKnife Name=\"Narrow\"><pVariable Name=\"A\">One</pVariable><Formula>A + 1</Formula>"
          "</IntSwissKnife>";
  Evaluator map = map_of(wide);
  FakeIo io;
  const std::string expected = "GenICam evaluation of Wide exceeds 50000 node visits";
  EXPECT_EQ(read(map, io, "Wide").substr(0, expected.size()), expected);
  EXPECT_EQ(read(map, io, "Narrow"), "2");
  for (const auto& f : map.features(io)) {
    if (f.name == "Wide") {
      ASSERT_TRUE(f.error);
      EXPECT_EQ(f.error->substr(0, expected.size()), expected);
    } else {
      EXPECT_FALSE(f.error) << f.name;
    }
  }
}

TEST(NodeMapBudget, NothingRememberedOutlivesAWrite) {
  // R's availability and its error report read the register that R writes:
  // the report must see the value after the write, not the one before.
  auto map = map_of(
      "<IntReg Name=\"R\"><Address>0x50</Address><Length>1</Length><pPort>Device</pPort>"
      "<pIsAvailable>E</pIsAvailable><pError>E</pError></IntReg>"
      "<IntReg Name=\"E\"><Address>0x50</Address><Length>1</Length><pPort>Device</pPort></IntReg>");
  FakeIo io;
  io.poke(0x50, {1});
  EXPECT_EQ(failure([&] { map.set(io, "R", "0"); }), "(accepted)");
  io.poke(0x50, {1});
  EXPECT_EQ(failure([&] { map.set(io, "R", "2"); }), "cannot set R to \"2\": camera reported error 2 in E");
}

TEST(NodeMapBudget, StructEntriesThatShadowAHugeRegisterAreRefusedToo) {
  // Every entry defines the one name the register repeats, so nothing is
  // inherited, yet each entry would still look at every register element.
  std::string body = "<StructReg Comment=\"wide\"><Address>0</Address><Length>4</Length>";
  for (int i = 0; i < 3000; ++i) body += "<Bit>0</Bit>";
  for (int i = 0; i < 3000; ++i) body += "<StructEntry Name=\"E" + std::to_string(i) + "\"><Bit>1</Bit></StructEntry>";
  body += "</StructReg>";
  std::string refused = failure([&] { map_of(body); });
  EXPECT_EQ(
      refused,
      "GenICam XML expands to more than 353696 node elements; its struct entries repeat too many register elements");
}

TEST(NodeMapBudget, StructEntriesCannotMultiplyElementsWithoutBound) {
  // 1,000 entries each inheriting 1,000 register elements would make a
  // million elements from a small text.
  std::string body = "<StructReg Comment=\"wide\"><Address>0</Address><Length>4</Length>";
  for (int i = 0; i < 1000; ++i) body += "<Extra" + std::to_string(i) + "/>";
  for (int i = 0; i < 1000; ++i) body += "<StructEntry Name=\"E" + std::to_string(i) + "\"><Bit>0</Bit></StructEntry>";
  body += "</StructReg>";
  std::string refused = failure([&] { map_of(body); });
  EXPECT_EQ(
      refused,
      "GenICam XML expands to more than 145696 node elements; its struct entries repeat too many register elements");
}

TEST(NodeMapBudget, NamedExpressionsAreEvaluatedOncePerFormula) {
  // 8,192 references to one expression of 8,192 terms: evaluated at every
  // reference, one read took half a minute and listing these forty took
  // twenty. The outcome, value or failure, is the same at each reference
  // of one evaluation.
  std::string formula = "E";
  while (formula.size() + 2 <= 16384) formula += "+E";
  std::string terms = "X";
  while (terms.size() + 2 <= 16384) terms += "+X";
  std::string body;
  for (int i = 0; i < 40; ++i) {
    body += "<SwissKnife Name=\"Sum" + std::to_string(i) + "\"><Constant Name=\"X\">1</Constant>" +
            "<Expression Name=\"E\">" + terms + "</Expression><Formula>" + formula + "</Formula></SwissKnife>";
  }
  body += "<SwissKnife Name=\"Fails\"><Constant Name=\"X\">0</Constant><Expression Name=\"E\">1/X+" +
          terms.substr(4) + "</Expression><Formula>" + formula + "</Formula></SwissKnife>"
          "<Converter Name=\"Twice\"><pValue>R</pValue><Expression Name=\"E\">TO*2</Expression>"
          "<FormulaFrom>E+E</FormulaFrom><FormulaTo>FROM</FormulaTo></Converter>"
          "<IntReg Name=\"R\"><Address>0x10</Address><Length>1</Length><pPort>Device</pPort></IntReg>";
  auto map = map_of(body);
  FakeIo io;
  std::size_t sums = 0;
  for (const auto& f : map.features(io)) {
    if (!f.name.starts_with("Sum")) continue;
    ++sums;
    EXPECT_EQ(f.value, json::Value(67108864.0)) << f.name;
  }
  EXPECT_EQ(sums, 40u);
  EXPECT_EQ(read(map, io, "Fails"), "formula expression E: formula division by zero");
  // Nothing outlives the evaluation: the next one sees the new input.
  io.poke(0x10, {3});
  EXPECT_EQ(read(map, io, "Twice"), "12.0");
  io.poke(0x10, {5});
  EXPECT_EQ(read(map, io, "Twice"), "20.0");
}
