// What the session's other clients did, pass by pass: announced once, the
// unseen mark and latest record, the order and texts of the notices, and
// capture jobs' files counted.
#include "gui/features/client_activity/client_activity.hpp"

#include <gtest/gtest.h>

#include "session_protocol/command.hpp"

namespace rudivedava::gui::features::client_activity {
namespace {

using session::activity::ActivityJob;
using session::activity::ActivityState;
using session::activity::SessionActivity;
using S = ActivityState;

const session::SessionActor kCli{"cli:4711", "CLI 4711", session::ActorKind::human};
const session::SessionActor kDesktop{"desktop:10", "Desktop 10", session::ActorKind::human};
const session::SessionActor kAgent{"agent:7", "Scout", session::ActorKind::agent};
const std::set<std::string> kAgents = {"agent:7"};

SessionActivity record(std::uint64_t id, S state, session::SessionActor actor = kCli) {
  SessionActivity a;
  a.id = id;
  a.actor = std::move(actor);
  a.operation = session::op_of<session::Set>;
  a.feature = "ExposureTime";
  a.camera = "sim:0";
  a.label = "Set ExposureTime to 2000";
  a.state = state;
  if (state == S::succeeded || state == S::failed) a.finished_at_ms = 1000 + id;
  return a;
}

ActivityJob job(scheduling::JobStatus status, std::uint32_t captured = 0) {
  ActivityJob j;
  j.id = 3;
  j.status = status;
  j.count = 5;
  j.captured = captured;
  return j;
}

// A pass's events read back: each announcement with the finished
// operation raised before it.
struct Told {
  struct Announcement {
    std::string title, body;
    notice::Level level = notice::Level::info;
    bool routine = false;
    std::optional<Finished> finished;
  };
  std::vector<Announcement> announcements;
  std::map<std::string, std::uint64_t> counted;
  std::optional<CaptureEvent> capture;
};

struct Passes {
  State state;
  std::vector<session::CameraSnapshot> cameras;
  bool in_view = false;
  Told pass(const std::vector<SessionActivity>& activity) {
    Told told;
    std::optional<Finished> finished;
    for (auto& e : update(state, ActivityRead{}, {activity, cameras, {"desktop:10", &kAgents}, in_view}).events) {
      if (auto* f = std::get_if<Finished>(&e)) finished = std::move(*f);
      if (auto* n = std::get_if<events::Notice>(&e))
        told.announcements.push_back(
            {n->text, n->detail.value_or(""), n->level, n->routine, std::exchange(finished, std::nullopt)});
      if (auto* c = std::get_if<JobsCounted>(&e)) told.counted = c->files;
      if (auto* c = std::get_if<CaptureEvent>(&e)) told.capture = *c;
    }
    return told;
  }
};

TEST(ClientActivity, EachFinishOfAnotherClientIsAnnouncedOnce) {
  struct Step {
    std::vector<SessionActivity> list;
    std::size_t announced;
    bool unseen;  // after the pass, the mark cleared before it
    std::optional<std::uint64_t> latest;
  };
  auto running_job = record(5, S::running);
  running_job.job = job(scheduling::JobStatus::running, 1);
  auto pending_job = running_job;
  pending_job.job = job(scheduling::JobStatus::pending, 1);
  auto failed_job = running_job;
  failed_job.job = job(scheduling::JobStatus::failed, 1);
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"first seen finished, then unchanged",
       {{{record(1, S::succeeded)}, 1, true, 1}, {{record(1, S::succeeded)}, 0, false, 1}}},
      {"queued, running, succeeded",
       {{{record(1, S::queued)}, 0, true, 1},
        {{record(1, S::running)}, 0, false, 1},
        {{record(1, S::succeeded)}, 1, false, 1}}},
      {"the window's own and its agent's",
       {{{record(1, S::succeeded, kDesktop), record(2, S::failed, kAgent)}, 0, false, std::nullopt},
        {{record(1, S::failed, kDesktop)}, 0, false, std::nullopt}}},
      {"a job back to pending is no end; failed is, while the record runs",
       {{{running_job}, 0, true, 5}, {{pending_job}, 0, true, 5}, {{failed_job}, 1, true, 5}}},
  };
  for (const auto& c : cases) {
    Passes p;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto& step = c.steps[i];
      p.state.unseen = false;
      EXPECT_EQ(p.pass(step.list).announcements.size(), step.announced) << c.what << ", pass " << i;
      EXPECT_EQ(p.state.unseen, step.unseen) << c.what << ", pass " << i;
      EXPECT_EQ(p.state.latest, step.latest) << c.what << ", pass " << i;
    }
  }
}

TEST(ClientActivity, StatesAreTrackedForEveryRecordAndForgottenWithIt) {
  Passes p;
  auto own = record(1, S::running, kDesktop);
  own.job = job(scheduling::JobStatus::running);
  p.pass({own, record(2, S::queued)});
  EXPECT_EQ(p.state.seen_states.size(), 2u);
  EXPECT_EQ(p.state.seen_jobs.size(), 1u);
  p.pass({record(2, S::running)});
  EXPECT_EQ(p.state.seen_states.size(), 1u);
  EXPECT_TRUE(p.state.seen_jobs.empty());
  // The panel in view keeps the mark cleared, whatever arrives.
  p.in_view = true;
  p.pass({record(3, S::queued), record(4, S::succeeded)});
  EXPECT_FALSE(p.state.unseen);
  EXPECT_EQ(p.state.latest, 4u);
}

TEST(ClientActivity, NoticesNameTheParticipantAndComeInFinishingOrder) {
  auto done = record(9, S::succeeded);
  done.finished_at_ms = 2000;
  auto first = record(8, S::failed);
  first.finished_at_ms = 2000;
  first.detail = "ExposureTime is out of range";
  auto agent_job = record(3, S::succeeded, {"agent:9", "Helper", session::ActorKind::agent});
  agent_job.finished_at_ms = 1500;
  agent_job.operation = session::op_of<session::Capture>;
  agent_job.feature.reset();
  agent_job.label = "Capture 5 frames";
  agent_job.job = job(scheduling::JobStatus::failed, 2);
  auto unfinished = record(12, S::running);
  unfinished.operation = session::op_of<session::Discover>;
  unfinished.job = job(scheduling::JobStatus::complete, 5);
  Passes p;
  const auto said = p.pass({done, first, agent_job, unfinished});
  ASSERT_EQ(said.announcements.size(), 4u);
  struct Expected {
    std::string title, body;
    notice::Level level;
    bool applied;
  } expected[] = {
      {"Complete · 5/5 frames: Set ExposureTime to 2000 · CLI 4711 [cli:4711] · sim:0",
       "CLI 4711 [cli:4711] · sim:0 · Complete · 5/5 frames: Set ExposureTime to 2000\nParticipant: Human · cli:4711",
       notice::Level::info, false},
      {"Failed · 2/5 frames: Capture 5 frames · Helper [agent:9] · sim:0",
       "Helper [agent:9] · sim:0 · Failed · 2/5 frames: Capture 5 frames\nParticipant: AI agent · agent:9",
       notice::Level::error, true},
      {"Failed: Set ExposureTime to 2000 · CLI 4711 [cli:4711] · sim:0",
       "CLI 4711 [cli:4711] · sim:0 · Failed: Set ExposureTime to 2000\nParticipant: Human · cli:4711\n"
       "ExposureTime is out of range",
       notice::Level::error, true},
      {"Set ExposureTime to 2000 · CLI 4711 [cli:4711] · sim:0",
       "CLI 4711 [cli:4711] · sim:0 · Done: Set ExposureTime to 2000\nParticipant: Human · cli:4711",
       notice::Level::info, true},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& a = said.announcements[i];
    EXPECT_EQ(a.title, expected[i].title) << i;
    EXPECT_EQ(a.body, expected[i].body) << i;
    EXPECT_EQ(a.level, expected[i].level) << i;
    EXPECT_TRUE(a.routine) << i << ": what others did is told of the window's own accord";
    EXPECT_EQ(a.finished.has_value(), expected[i].applied) << i;
  }
  // Applied as the window's own answers would be.
  const auto& failed = *said.announcements[2].finished;
  EXPECT_EQ(failed.job, (jobs::Job{jobs::JobKind::set, false, "ExposureTime"}));
  EXPECT_FALSE(failed.succeeded);
  EXPECT_EQ(failed.error, "ExposureTime is out of range");
  auto silent = record(20, S::failed);
  silent.operation = session::op_of<session::Execute>;
  EXPECT_EQ(Passes{}.pass({silent}).announcements[0].finished->error, "command failed");
}

TEST(ClientActivity, CaptureJobsCountWhatTheySavedSinceTheLastPass) {
  Passes p;
  session::CameraSnapshot camera;
  camera.info.id = "sim:0";
  camera.worker_pid = 77;
  scheduling::CaptureJob j;
  j.id = 1;
  j.captured = 10;
  camera.jobs = {j};
  p.cameras = {camera};
  auto said = p.pass({});
  EXPECT_TRUE(said.counted.empty()) << "no file named: nothing counted";
  EXPECT_FALSE(said.capture);
  p.cameras[0].jobs[0].captured = 14;
  p.cameras[0].jobs[0].last_file = "/data/14.png";
  said = p.pass({});
  EXPECT_EQ(said.counted["sim:0"], 4u);
  ASSERT_TRUE(said.capture);
  EXPECT_EQ(said.capture->path, "/data/14.png");
  EXPECT_EQ(said.capture->files, 4u);
  EXPECT_TRUE(p.pass({}).counted.empty()) << "the same count again";
  // Another worker runs job 1 afresh: a job of its own.
  p.cameras[0].worker_pid = 78;
  EXPECT_EQ(p.pass({}).counted["sim:0"], 14u);
  p.cameras.clear();
  p.pass({});
  EXPECT_TRUE(p.state.job_counts.empty());
}

TEST(ClientActivity, TheStatusLineShowsTheBestActionOfAnotherParticipant) {
  const activity_log::Own own{"desktop:10", &kAgents};
  auto queued = record(4, S::queued);
  auto running = record(2, S::running, {"cli:1", std::string(30, 'n'), session::ActorKind::human});
  running.operation = session::op_of<session::Capture>;
  auto mine = record(9, S::running, kDesktop);
  auto finished_with_job = record(6, S::succeeded);
  finished_with_job.job = job(scheduling::JobStatus::running, 2);
  EXPECT_FALSE(other_participant_line(std::vector{mine, record(1, S::succeeded)}, own));
  const auto line = other_participant_line(std::vector{queued, running, mine}, own);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->id, 2u) << "running beats the newer queued one";
  EXPECT_EQ(line->text, std::string(24, 'n') + "\u2026 [cli:1] · Running: capture · +1 active · sim:0");
  EXPECT_EQ(line->tooltip, std::string(30, 'n') + " [cli:1] · Human · +1 active · Running: capture · sim:0");
  EXPECT_EQ(line->level, notice::Level::info);
  EXPECT_EQ(other_participant_line(std::vector{queued, running}, own, 4)->id, 4u) << "the watched one first";
  EXPECT_EQ(other_participant_line(std::vector{queued, finished_with_job}, own)->id, 6u) << "its job still runs";
}

}  // namespace
}  // namespace rudivedava::gui::features::client_activity
