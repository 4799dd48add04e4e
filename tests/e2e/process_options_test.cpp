// Global options that tune the whole process reach the state the commands
// read: the efficiency mode shows in the doctor report.

#include <gtest/gtest.h>

#include <string>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

TEST_F(Executable, TheEfficiencyOptionDecidesTheModeTheDoctorReports) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string setting;
    bool efficient;
  };
  const Case cases[] = {
      {{"--json", "--efficiency", "efficient", "doctor"}, {}, "efficient", true},
      // The option outranks the environment.
      {{"--json", "--efficiency", "smooth", "doctor"}, {"RUDIVEDAVA_EFFICIENCY=efficient"}, "smooth", false},
      {{"--json", "doctor"}, {"RUDIVEDAVA_EFFICIENCY=efficient"}, "efficient", true},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    json::Value efficiency = json::parse(r.out)["result"]["efficiency"];
    EXPECT_EQ(efficiency["setting"], c.setting) << r.out;
    EXPECT_EQ(efficiency["efficient"], c.efficient) << r.out;
  }
}

}  // namespace
}  // namespace rudivedava
