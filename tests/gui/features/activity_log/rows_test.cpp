// How one activity record reads in the activity panel: its look, title,
// description and detail line, by table.
#include "gui/features/activity_log/rows.hpp"

#include <gtest/gtest.h>

#include "session_protocol/command.hpp"

namespace rudivedava::gui::features::activity_log {
namespace {

using session::activity::ActivityJob;
using session::activity::ActivityState;
using session::activity::SessionActivity;

SessionActivity record(std::string label, ActivityState state, std::optional<std::string> camera = std::nullopt) {
  SessionActivity a;
  a.id = 4;
  a.label = std::move(label);
  a.state = state;
  a.camera = std::move(camera);
  a.actor = {"desktop:10", "Desktop 10", session::ActorKind::human};
  return a;
}

ActivityJob job(scheduling::JobStatus status, std::uint32_t captured, std::uint32_t count) {
  ActivityJob j;
  j.status = status;
  j.captured = captured;
  j.count = count;
  return j;
}

const std::set<std::string> kAgents = {"agent:7"};
const Own kOwn{"desktop:10", &kAgents, "cli:10"};

TEST(ActivityRows, AJobsStatusDecidesTheLookElseTheState) {
  struct Case {
    ActivityState state;
    std::optional<scheduling::JobStatus> status;
    Look look;
  } cases[] = {
      {ActivityState::queued, {}, Look::queued},
      {ActivityState::running, {}, Look::running},
      {ActivityState::succeeded, {}, Look::done},
      {ActivityState::failed, {}, Look::failed},
      {ActivityState::running, scheduling::JobStatus::pending, Look::queued},
      {ActivityState::queued, scheduling::JobStatus::running, Look::running},
      {ActivityState::succeeded, scheduling::JobStatus::failed, Look::failed},
      {ActivityState::failed, scheduling::JobStatus::complete, Look::done},
      {ActivityState::running, scheduling::JobStatus::cancelled, Look::done},
  };
  for (const auto& c : cases) {
    auto a = record("Capture", c.state);
    if (c.status) a.job = job(*c.status, 1, 2);
    EXPECT_EQ(look_of(a), c.look) << (c.status ? scheduling::status_word(*c.status) : "no job");
  }
}

TEST(ActivityRows, TitlesCutTheCameraTradeItForItsTextAndNameWhoAsked) {
  const session::SessionActor own{"desktop:10", "Desktop 10", session::ActorKind::human};
  const session::SessionActor cli{"cli:4711", "CLI 4711", session::ActorKind::human};
  const session::SessionActor agent{"agent:7", "Scout", session::ActorKind::agent};
  struct Case {
    std::string label;
    ActivityState state;
    std::optional<ActivityJob> job;
    session::SessionActor actor;
    std::string title;
  } cases[] = {
      // The camera id as the last word is traded for the camera's text.
      {"Set ExposureTime to 2000 on sim:0  ",
       ActivityState::succeeded,
       {},
       own,
       "Set ExposureTime to 2000 on · Sim S/N 0001"},
      // Named earlier: the label stays, no camera part.
      {"sim:0 capture 3 frames", ActivityState::succeeded, {}, own, "sim:0 capture 3 frames"},
      // Not named: appended.
      {"Capture 3 frames", ActivityState::succeeded, {}, own, "Capture 3 frames · Sim S/N 0001"},
      // Anything but a plain success shows its status.
      {"Capture", ActivityState::failed, {}, own, "Capture · Sim S/N 0001 · Failed"},
      {"Capture", ActivityState::succeeded, job(scheduling::JobStatus::complete, 3, 5), own,
       "Capture · Sim S/N 0001 · Complete · 3/5 frames"},
      // Another person, and an agent (even one this window started).
      {"Capture", ActivityState::queued, {}, cli, "CLI 4711 [cli:4711] · Capture · Sim S/N 0001 · Queued"},
      {"Capture", ActivityState::succeeded, {}, agent, "AI agent Scout [agent:7] · Capture · Sim S/N 0001"},
      // The command line of the window's own process connected its camera.
      {"Connect",
       ActivityState::succeeded,
       {},
       {"cli:10", "CLI 10", session::ActorKind::human},
       "Connect · Sim S/N 0001"},
  };
  for (const auto& c : cases) {
    auto a = record(c.label, c.state, "sim:0");
    a.job = c.job;
    a.actor = c.actor;
    EXPECT_EQ(row_title(a, "Sim S/N 0001", kOwn), c.title) << c.label;
  }
}

TEST(ActivityRows, ActorNamesAndIdsAreCutAtTwentyFiveAndLongerOnly) {
  const std::string n24(24, 'n'), id24(24, 'i');
  struct Case {
    std::string name, id, shown;
  } cases[] = {
      {n24, id24, n24 + " [" + id24 + "]"},
      {n24 + "x", id24 + "x", n24 + "\u2026 [\u2026iiiiiiix]"},
  };
  for (const auto& c : cases) {
    auto a = record("x", ActivityState::succeeded);
    a.actor.name = c.name;
    a.actor.id = c.id;
    EXPECT_EQ(ellipsize(a), c.shown);
  }
  // Characters, not bytes: 25 two-byte letters are cut to 24 of them.
  auto a = record("x", ActivityState::succeeded);
  std::string umlauts;
  for (int i = 0; i < 25; ++i) umlauts += "\u00E4";
  a.actor.name = umlauts;
  a.actor.id = "a";
  EXPECT_EQ(ellipsize(a), umlauts.substr(0, 48) + "\u2026 [a]");
}

TEST(ActivityRows, DescriptionsNameTheActorAndDetailsHideWhatTheLabelSays) {
  auto a = record("Capture to /data/f.png", ActivityState::succeeded, "sim:0");
  a.operation = session::op_of<session::Capture>;
  a.detail = "/data/f.png";
  a.file_count = 1;
  a.files = {"/data/f.png"};
  EXPECT_EQ(row_description(a), "Desktop 10 [desktop:10] · Human · Done · sim:0 · Capture to /data/f.png");
  EXPECT_FALSE(shows_detail(a)) << "one file the label already ends with";
  a.file_count = 2;
  EXPECT_TRUE(shows_detail(a));
  a.file_count = 1;
  a.operation = session::op_of<session::Set>;
  EXPECT_TRUE(shows_detail(a));
  a.detail.reset();
  EXPECT_FALSE(shows_detail(a));
}

TEST(ActivityRows, ACameraAddressNeverShowsItsSignIn) {
  const std::string camera = "rtsp://admin:hunter2secret@10.0.0.5/live";
  auto a = record("Connect rtsp://admin:hunter2secret@10.0.0.5/live now", ActivityState::failed, camera);
  a.detail = "could not reach rtsp://admin:hunter2secret@10.0.0.5/live";
  const std::string shown = shown_camera(camera, std::nullopt);
  EXPECT_EQ(shown, "rtsp://[redacted]@10.0.0.5/live");
  for (const std::string& text : {row_title(a, shown, kOwn), row_description(a), hide_camera_secret(*a.detail, a.camera)})
    EXPECT_EQ(text.find("hunter2secret"), std::string::npos) << text;
  EXPECT_EQ(shown_camera(camera, "Axis P1 10.0.0.5"), "Axis P1 10.0.0.5");
  // Addresses the text quotes besides the camera's, short passwords too.
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"tried rtsp://op:pw@cam.local:554/a and http://x:1@h", "tried rtsp://[redacted]@cam.local:554/a and http://[redacted]@h"},
      {"mail me@example.org at https://example.org/a@b", "mail me@example.org at https://example.org/a@b"},
      {"rtsp://[redacted]@h/x", "rtsp://[redacted]@h/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(hide_camera_secret(c.text, std::nullopt), c.shown) << c.text;
}

}  // namespace
}  // namespace rudivedava::gui::features::activity_log
