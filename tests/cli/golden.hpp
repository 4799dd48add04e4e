#pragma once
// A text compared with its stored copy under tests/cli/golden. A deliberate
// change updates the stored file: run with RUDIVEDAVA_UPDATE_GOLDEN=1 and
// review the difference.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace rdv_golden {

inline void expect_stored(const std::string& name, const std::string& text) {
  const std::string file = std::string(RDV_GOLDEN_DIR) + "/" + name;
  if (const char* update = std::getenv("RUDIVEDAVA_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary) << text;
    GTEST_SKIP() << "wrote " << file;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream stored;
  stored << in.rdbuf();
  const std::string expected = stored.str();
  if (text == expected) return;
  // Point at the first differing line rather than dumping two large texts.
  std::istringstream a(text), b(expected);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ga = static_cast<bool>(std::getline(a, la));
    const bool gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) break;
    if (la != lb || ga != gb) {
      ADD_FAILURE() << name << " differs at line " << line << "\n  now:    " << (ga ? la : "<end>")
                    << "\n  stored: " << (gb ? lb : "<end>");
      return;
    }
  }
}

}  // namespace rdv_golden
