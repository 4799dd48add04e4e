// The window's list of its feature states holds every feature state the
// workbench keeps (the idle test asks each of them whether it waits): the
// holders are made from the list of features, and none is declared beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>

#include "gui/workbench/all_features.hpp"

namespace rudivedava::gui {
namespace {

std::string read(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WorkbenchFeatureStates, TheListHoldsEveryFeatureStateOnce) {
  const std::string list = read(RDV_FEATURE_LIST);
  const std::regex row(R"((^|\n)RDV_(FEATURE|FEATURE_CARRIED|SHEET)\()");
  const auto rows = static_cast<std::size_t>(
      std::distance(std::sregex_iterator(list.begin(), list.end(), row), std::sregex_iterator()));
  ASSERT_GE(rows, 20u) << "the rows of " << RDV_FEATURE_LIST << " were not found";
  constexpr std::size_t listed = std::tuple_size_v<decltype(Inside::feature_states(std::declval<const Workbench&>()))>;
  EXPECT_EQ(listed, rows);

  // A holder declared by hand in the header would escape the idle test.
  const std::string header = read(RDV_WORKBENCH_HEADER);
  ASSERT_NE(header.find("class Workbench"), std::string::npos) << RDV_WORKBENCH_HEADER;
  const std::regex member(R"(\n\s*Held<[\w:]+> \w+(?: = [^;]*)?;)");
  std::smatch found;
  EXPECT_FALSE(std::regex_search(header, found, member))
      << "a feature state held outside the list of features:" << found.str();
}

}  // namespace
}  // namespace rudivedava::gui
