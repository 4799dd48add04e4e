// The connect field's status line, rule by rule.
#include "gui/features/connect_bar/field/status.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::sidebar {
namespace {

using namespace std::chrono_literals;

// The first two rows set a check, a failure and a plan together, so they pin the order of the
// rules, not just their texts: the check hides the failure, and the failure hides the plan.
TEST(ConnectStatus, FirstRuleThatAppliesGivesTheLine) {
  const Instant t0{std::chrono::seconds(100)};
  // The line break and the second line are there on purpose: the status line must stop before the
  // "\r\n", while the tooltip keeps the whole text.
  const ConnectFailure failure{"connection refused\r\nat 10.0.0.5:554", t0};
  const std::optional<std::string> plan = "Will try a webcam";
  const std::optional<std::string> no_plan;
  // The pair holds the text that was checked and whether it named a file. It counts only while the
  // field still holds that text, so a result for "ca" says nothing about "cam".
  const std::optional<std::pair<std::string, bool>> not_file = std::pair{std::string("cam"), false};
  const std::optional<std::pair<std::string, bool>> other_text = std::pair{std::string("ca"), false};
  struct Case {
    const char* what;
    StatusInputs in;
    std::string text;
    Tone tone;
  };
  // The last two instants are the latest edit and now. The warning needs a full second between
  // them: 1 s gives it, 999 ms still shows the example.
  const Case cases[] = {
      {"a check runs, even over a failure", {"cam", true, &failure, &plan, &not_file, t0, t0 + 5s}, "Checking file path…", Tone::secondary},
      {"the failure's first line, capitalised", {"cam", false, &failure, &plan, &not_file, t0, t0 + 5s}, "Connection refused", Tone::danger},
      {"empty field", {"", false, nullptr, &no_plan, &not_file, t0, t0 + 5s}, std::string(kConnectExample), Tone::secondary},
      {"the plan", {"cam", false, nullptr, &plan, &not_file, t0, t0 + 5s}, "Will try a webcam", Tone::secondary},
      {"no file, rested", {"cam", false, nullptr, &no_plan, &not_file, t0, t0 + 1s}, std::string(kNotAnAddress), Tone::warning},
      {"no file, still typing", {"cam", false, nullptr, &no_plan, &not_file, t0, t0 + 999ms}, std::string(kConnectExample), Tone::secondary},
      {"the check was of another text", {"cam", false, nullptr, &no_plan, &other_text, t0, t0 + 5s}, std::string(kConnectExample), Tone::secondary},
  };
  for (const auto& c : cases) {
    const auto line = status_line(c.in);
    EXPECT_EQ(line.text, c.text) << c.what;
    EXPECT_EQ(line.tone, c.tone) << c.what;
  }
  const auto failed = status_line({"cam", false, &failure, &plan, &not_file, t0, t0});
  EXPECT_EQ(failed.tooltip, "Could not connect: connection refused\r\nat 10.0.0.5:554") << "the tooltip has every line";
}

}  // namespace
}  // namespace rudivedava::gui::sidebar
