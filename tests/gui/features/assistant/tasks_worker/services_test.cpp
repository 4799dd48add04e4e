// The task services without a session, the shape checks of a recovery plan,
// the planning of one leftover effect, and the action-log export.

#include "gui/features/assistant/tasks_worker/services.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "assistant/log/log.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::gui::features::assistant::tasks_worker {
namespace {

namespace fs = std::filesystem;
using rdv_fixtures::activity_record;
using rdv_fixtures::SnapshotBuilder;

TEST(UnavailableServices, SayWhyInsteadOfFailingTheProgram) {
  const Unavailable u;
  const auto actor = u.human_actor();
  EXPECT_EQ(actor.id, "desktop:" + std::to_string(::getpid()));
  EXPECT_EQ(actor.name, "Desktop " + std::to_string(::getpid()));
  EXPECT_EQ(actor.kind, session::ActorKind::human);

  EXPECT_STREQ(u.gather().error().what(), kOpenSession);
  EXPECT_STREQ(u.run({}, {}, run::RunControl(), nullptr, [](const run::TaskEvent&) {}).error().what(), kOpenSession);
  EXPECT_EQ(u.apply({{1, {"cancel_job", nullptr}}}, {}, {}, nullptr).error().text(), kUnconfiguredApply);
  ASSERT_TRUE(u.runs());
  EXPECT_TRUE(u.runs()->empty());
  EXPECT_STREQ(u.read_log("r").error().what(), kChooseLog);
  EXPECT_STREQ(u.export_log("r").error().what(), kChooseLog);
}

TEST(PlanShape, CountsStepsAndFlagsEveryRepeatedId) {
  auto plan = [](std::vector<tools::StepId> ids) {
    PlanSteps steps;
    for (auto id : ids) steps.push_back({id, {"list_cameras", nullptr}});
    return steps;
  };
  auto messages = [](const std::vector<tools::exec::CheckFailure::StepIssues>& issues) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const auto& s : issues)
      for (const auto& i : s.issues) out.emplace_back(s.step, i.message);
    return out;
  };
  using M = std::vector<std::pair<std::uint64_t, std::string>>;
  const std::string count = "Use a plan with 1 to 64 steps.", id = "Give each step its own stable ID.";
  EXPECT_EQ(messages(plan_shape_issues({})), (M{{1, count}}));
  std::vector<tools::StepId> ids64(64), ids65(65);
  for (std::size_t i = 0; i < 64; ++i) ids64[i] = i + 1;
  for (std::size_t i = 0; i < 65; ++i) ids65[i] = i % 63 + 1;  // steps 64 and 65 repeat ids 1 and 2
  EXPECT_TRUE(plan_shape_issues(plan(ids64)).empty());
  EXPECT_EQ(messages(plan_shape_issues(plan(ids65))), (M{{1, count}, {64, id}, {65, id}}));
  EXPECT_EQ(messages(plan_shape_issues(plan({7, 8, 7, 7}))), (M{{3, id}, {4, id}}));
}

TEST(PlanLeftover, RefusesWhatTheTaskNoLongerOwns) {
  const std::string task = "assistant:1:abcd1234";
  RunRecord record;
  record.actor_id = task;
  record.effects.workers = {{"cam", 100}};
  record.recordings = {{"cam", "fw-1"}};

  auto context = [](SnapshotBuilder b) {
    tools::context::Context ctx;
    ctx.has_session = true;
    ctx.snapshot = b.build();
    return ctx;
  };
  auto schedule_start = [&](std::string actor, std::uint32_t pid) {
    auto a = activity_record(5, std::move(actor), session::op_of<session::Schedule>, "cam", 1);
    a.job = session::activity::ActivityJob{};
    a.job->id = 9;
    a.job->worker_pid = pid;
    return a;
  };
  run::Leftover auto_left{"auto", "cam", "", std::nullopt, std::nullopt};
  run::Leftover schedule{"schedule", "cam", "", 9, std::nullopt};
  run::Leftover recording{"recording", "cam", "", std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    run::Leftover leftover;
    tools::context::Context ctx;
    std::string want;  // the sentence, or the one planned tool
  };
  const Case cases[] = {
      {"camera gone", auto_left, context(SnapshotBuilder().camera("other")),
       "Connect the task camera before reviewing this action."},
      {"reconnected", auto_left, context(SnapshotBuilder().camera(rdv_fixtures::camera_info("cam"), 101)),
       "The camera was reconnected after this task. Review it in the inspector."},
      {"auto by the task", auto_left,
       context(
           SnapshotBuilder().camera("cam").activity(activity_record(3, task, session::op_of<session::Auto>, "cam", 1))),
       "set_auto_exposure"},
      {"auto changed later", auto_left,
       context(SnapshotBuilder()
                   .camera("cam")
                   .activity(activity_record(3, task, session::op_of<session::Auto>, "cam", 1))
                   .activity(activity_record(4, "desktop:1", session::op_of<session::Auto>, "cam", 2))),
       "Auto exposure changed after this task. Review it in the inspector."},
      {"schedule without id",
       {"schedule", "cam", "", std::nullopt, std::nullopt},
       context(SnapshotBuilder().camera("cam")),
       "Choose a schedule from this task."},
      {"schedule finished", schedule, context(SnapshotBuilder().camera("cam").job(9, scheduling::JobStatus::complete)),
       "This schedule is no longer active."},
      {"schedule of someone else", schedule,
       context(SnapshotBuilder()
                   .camera("cam")
                   .job(9, scheduling::JobStatus::pending)
                   .activity(schedule_start("desktop:1", 100))),
       "The schedule's task ownership could not be verified. Review it in the inspector."},
      {"schedule of the task", schedule,
       context(
           SnapshotBuilder().camera("cam").job(9, scheduling::JobStatus::running).activity(schedule_start(task, 100))),
       "cancel_job"},
      {"recording replaced", recording, context(SnapshotBuilder().camera("cam").forwarding("rec", "fw-2")),
       "The recording changed after this task. Review the current recording in the inspector."},
      {"recording of the task", recording, context(SnapshotBuilder().camera("cam").forwarding("rec", "fw-1")),
       "stop_recording"},
      {"stream",
       {"stream", "cam", "", std::nullopt, std::nullopt},
       context(SnapshotBuilder().camera("cam")),
       "Review this task's remaining effects in the camera inspector."},
  };
  for (const auto& c : cases) {
    auto planned = plan_leftover(record, c.leftover, c.ctx);
    if (planned) {
      ASSERT_EQ(planned->calls.size(), 1u) << c.name;
      EXPECT_TRUE(planned->skipped.empty()) << c.name;
      EXPECT_EQ(planned->calls[0].tool, c.want) << c.name;
    } else {
      EXPECT_EQ(planned.error(), c.want) << c.name;
    }
  }
  RunRecord none = record;
  none.recordings.clear();
  EXPECT_EQ(plan_leftover(none, recording, cases[9].ctx).error(), "This task no longer owns the recording.");
}

struct ExportFixture {
  rdv_fixtures::TempDir tmp{"rdv-task-export"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", tmp.path().string()};
  std::vector<platform::FileDialog> asked;
  std::optional<fs::path> answer;

  NativeServices services() {
    NativeConfig config;
    config.ask_file = [this](const platform::FileDialog& d) {
      asked.push_back(d);
      return answer;
    };
    return NativeServices(std::move(config));
  }
  std::string run_with_two_records() {
    auto log = rudivedava::assistant::log::ActionLog::create(rudivedava::assistant::log::directory(), 1'798'437'600'000);
    log.record("start", json::Value{{"goal", "one"}}, 1'798'437'600'001);
    log.record("text", json::Value{{"round", 1}, {"segment", 1}, {"text", "two"}}, 1'798'437'600'002);
    return log.run_id();
  }
};

TEST(ExportLog, WritesANewPrivateFileOrNothing) {
  ExportFixture f;
  const std::string run_id = f.run_with_two_records();
  NativeServices services = f.services();

  auto cancelled = services.export_log(run_id);
  ASSERT_TRUE(cancelled) << cancelled.error().what();
  EXPECT_EQ(*cancelled, std::nullopt);
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].title, "Export assistant action log");
  EXPECT_EQ(f.asked[0].file_name, run_id + ".jsonl");
  EXPECT_EQ(f.asked[0].kind, platform::FileDialog::Kind::save_file);

  f.answer = f.tmp.path() / "out.jsonl";
  auto written = services.export_log(run_id);
  ASSERT_TRUE(written) << written.error().what();
  EXPECT_EQ(*written, f.answer);
  struct stat st {};
  ASSERT_EQ(::stat(f.answer->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  std::ifstream in(*f.answer);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"one\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"two\""), std::string::npos);

  // An existing name is refused and left as it was.
  const fs::path taken = f.tmp.path() / "taken.jsonl";
  std::ofstream(taken) << "keep";
  f.answer = taken;
  EXPECT_FALSE(services.export_log(run_id));
  std::ifstream kept(taken);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep");

  // A log that cannot be read is refused before any dialog.
  f.asked.clear();
  EXPECT_FALSE(services.export_log("no-such-run"));
  EXPECT_TRUE(f.asked.empty());
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks_worker
