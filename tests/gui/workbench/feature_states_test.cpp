// The window's list of its feature states holds every feature state the
// workbench keeps (the idle test asks each of them whether it waits).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "gui/workbench/all_features.hpp"

namespace rudivedava::gui {
namespace {

// The names the header gives, in its own words: every member declared as a
// feature's state, and every name the list ties together.
struct Declared {
  std::set<std::string> members, listed;
  std::size_t member_lines = 0;
};

Declared declared() {
  std::ifstream in(RDV_WORKBENCH_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  Declared d;
  const std::regex member(R"(\n  Held<features::\w+::State> (\w+)(?: = [^;]*)?;)");
  for (std::sregex_iterator it(header.begin(), header.end(), member), end; it != end; ++it) {
    d.members.insert((*it)[1]);
    ++d.member_lines;
  }
  const auto at = header.find("FeatureStates feature_states() const {");
  if (at == std::string::npos) return d;
  const auto open = header.find("std::tie(", at), close = header.find(");", open);
  const std::string list = header.substr(open + 9, close - open - 9);
  const std::regex name(R"(\w+)");
  for (std::sregex_iterator it(list.begin(), list.end(), name), end; it != end; ++it) d.listed.insert(it->str());
  return d;
}

TEST(WorkbenchFeatureStates, TheListHoldsEveryFeatureStateOnce) {
  const Declared d = declared();
  ASSERT_GE(d.members.size(), 20u) << "the header's feature states were not found in " << RDV_WORKBENCH_HEADER;
  EXPECT_EQ(d.listed, d.members) << "feature_states() must name every feature state member, and only those";
  constexpr std::size_t listed = std::tuple_size_v<decltype(Inside::feature_states(std::declval<const Workbench&>()))>;
  EXPECT_EQ(listed, d.member_lines);
}

}  // namespace
}  // namespace rudivedava::gui
