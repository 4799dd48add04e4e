// The activity log on its own state: the badge for log warnings and
// errors not yet seen in the activity panel, and the text people copy.
#include "gui/features/activity_log/activity_log.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "gui/time_format/time_format.hpp"

namespace rudivedava::gui::features::activity_log {
namespace {

session::log::LogEntry entry(std::int64_t ms, std::string level, std::string message) {
  return {{ms, 3600}, std::move(level), std::move(message)};
}

struct Badge {
  State state;
  bool in_view = false;
  std::optional<notice::Level> read(std::vector<session::log::LogEntry> entries) {
    const session::log::LogList logs(std::move(entries));
    update(state, LogRead{}, {logs, in_view});
    return state.alert;
  }
};

TEST(LogAlert, UnseenWarningsAndErrorsBadgeTheActivityButton) {
  Badge b;
  using L = notice::Level;
  EXPECT_EQ(b.read({entry(1, "info", "a"), entry(2, "notice", "b"), entry(3, "warnings", "c")}), std::nullopt);
  EXPECT_EQ(b.read({entry(1, "WaRnInG", "a")}), L::warning);
  EXPECT_EQ(b.read({entry(1, "WaRnInG", "a")}), L::warning) << "the same log again keeps its badge";
  EXPECT_EQ(b.read({entry(1, "Warn", "a")}), L::warning);
  EXPECT_EQ(b.read({entry(1, "error", "x"), entry(2, "warn", "y")}), L::error);
  EXPECT_EQ(b.read({entry(2, "warn", "y"), entry(1, "ERROR", "x")}), L::error);

  // Shown once in the panel: no badge after it closes, until something new.
  const std::vector<session::log::LogEntry> one = {entry(5, "warn", "same")};
  b.in_view = true;
  EXPECT_EQ(b.read(one), std::nullopt);
  b.in_view = false;
  EXPECT_EQ(b.read(one), std::nullopt);
  // The second of two identical entries is an entry of its own.
  EXPECT_EQ(b.read({entry(5, "warn", "same"), entry(5, "warn", "same")}), L::warning);

  // Past 512 keys the set keeps only those of the current log.
  b.in_view = true;
  std::vector<session::log::LogEntry> many;
  for (int i = 0; i < 513; ++i) many.push_back(entry(100 + i, "warn", "w"));
  b.read(many);
  EXPECT_LE(b.state.seen_keys.size(), 513u);
  b.read({entry(100, "warn", "w")});
  EXPECT_EQ(b.state.seen_keys.size(), 1u);
}

TEST(ActivityLog, CopiedTextHasALineForEveryEntry) {
  EXPECT_EQ(activity_log_text({}), "");
  const std::int64_t t = 1'766'000'000'000;
  auto stamp = [](std::int64_t ms) { return time_format::format_local(ms)->stamp; };
  session::SessionSnapshot s;
  s.logs = {entry(t, "warn", "disk almost full")};
  EXPECT_EQ(activity_log_text(s), stamp(t) + " [warn] disk almost full") << "one entry, no line feed";

  using session::activity::ActivityState;
  session::activity::SessionActivity human;
  human.actor = {"desktop:1", "Desktop 1", session::ActorKind::human};
  human.label = "Start stream";
  human.state = ActivityState::running;
  human.submitted_at_ms = static_cast<std::uint64_t>(t);
  session::activity::SessionActivity agent = human;
  agent.actor = {"bot", "bot", session::ActorKind::agent};
  agent.label = "Capture";
  agent.state = ActivityState::succeeded;
  agent.finished_at_ms = static_cast<std::uint64_t>(t + 5000);
  agent.camera = "sim:0";
  agent.detail = "Saved 1 file";
  session::activity::SessionActivity job = human;
  job.label = "Timed capture";
  job.job = session::activity::ActivityJob{};
  job.job->status = scheduling::JobStatus::running;
  job.job->captured = 3;
  job.job->count = 10;
  job.submitted_at_ms = std::uint64_t{1} << 63;  // negative as a signed time
  s.activity = {human, agent, job};
  EXPECT_EQ(activity_log_text(s), stamp(t) + " [warn] disk almost full\n" +
                                      stamp(t) + " [Desktop 1 [desktop:1] · Human / Running] Start stream\n" +
                                      stamp(t + 5000) + " [bot [bot] · AI agent / Done] [sim:0] Capture\nSaved 1 file\n" +
                                      "— (invalid timestamp) [Desktop 1 [desktop:1] · Human / Running · 3/10 frames] Timed capture");
}

TEST(ActivityLog, TheCopiedTextShowsNoPasswordOfAnAddress) {
  session::SessionSnapshot s;
  s.logs = {entry(1, "error", "Nothing accepted a connection at rtsp://op:pw1@10.0.0.5:554/a")};
  session::activity::SessionActivity connect;
  connect.actor = {"cli:7", "CLI 7", session::ActorKind::human};
  connect.camera = "rtsp://op:pw1@10.0.0.5:554/a";
  connect.label = "Connect rtsp://op:pw1@10.0.0.5:554/a";
  connect.detail = "rtsp://op:pw1@10.0.0.5:554/a refused the sign-in";
  connect.state = session::activity::ActivityState::failed;
  s.activity = {connect};
  const std::string text = activity_log_text(s);
  EXPECT_EQ(text.find("pw1"), std::string::npos) << text;
  EXPECT_NE(text.find("[rtsp://[redacted]@10.0.0.5:554/a] Connect rtsp://[redacted]@10.0.0.5:554/a"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace rudivedava::gui::features::activity_log
