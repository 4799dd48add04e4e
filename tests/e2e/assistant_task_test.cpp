// Assistant tasks against a real serve session with a simulator camera,
// reached by name, the model scripted in this process: a task that looks,
// changes a setting, takes a photo and finishes; a supervised task whose
// approval a person gives; and a task a person's change pauses.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "assistant/log/reader.hpp"
#include "assistant/run/restore.hpp"
#include "assistant/run/task.hpp"
#include "executable.hpp"
#include "fixtures/chat_model.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/tool_context.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"
#include "runtime/threads.hpp"
#include "tools/context/host.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;
using assistant::run::OutcomeKind;
using assistant::run::RunRequest;
using assistant::run::TaskMode;
using rdv_fixtures::Call;
using rdv_fixtures::calls;
using rdv_fixtures::finish_call;
using rdv_fixtures::Said;

// Each test scripts the model's replies on model_, runs one task to its end through run_task, and
// then checks the final report, the run's log records and, in the first test, the camera's own
// state. SetUp must have the server running before the host is looked up by name, and the replies
// must be queued before run_task, which blocks the calling thread. A test that has to act during
// the run does so from a hook on a reply or from a second thread sharing control_.
json::Value set_feature(std::string feature, std::string value) {
  // The call states no expected current value. The restore plan checked in the first test does
  // fill this field.
  return {{"camera", "sim:0"},
          {"values", json::Value::array({{{"feature", std::move(feature)}, {"value", std::move(value)}, {"expect", nullptr}}})},
          {"restart_stream", false}};
}

// Answers every approval at once, as a person.
struct Person final : assistant::approval::Approver {
  // Ignores the cancel flag and the time limit, since it never waits.
  assistant::approval::ApprovalDecision request(assistant::approval::ApprovalRequest,
                                                const std::shared_ptr<std::atomic<bool>>&, std::chrono::milliseconds) override {
    ++asked;
    return assistant::approval::ApprovalDecision::approved({"cli:4242", "CLI 4242", session::ActorKind::human}, false);
  }
  // Atomic, so the count holds whichever thread asks for the approval.
  std::atomic<int> asked = 0;
};

class AssistantTask : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
    // Set before the server starts and before the session is looked up by name; the optional lets
    // TearDown end it at a chosen point.
    env_.emplace("RUDIVEDAVA_SESSION_DIR", dir_);
    serve_ = start({"--json", "--camera", "sim:0", "serve", "--name", "T"});
    // Waiting for the first line keeps the lookup below from running ahead of the server. An empty
    // line means the server ended without one, and its error output then explains the failure.
    ASSERT_FALSE(first_line(serve_).empty()) << read_all(serve_.err);

    host_ = tools::context::named_session("T", rdv_fixtures::build_families());
    captures_ = fs::path(dir_) / "captures";
    fs::create_directories(captures_);
    deps_.host = host_;
    deps_.clock = assistant::agent::SystemClock::shared();
    deps_.sources = sources_;
    // Shares sources_ with deps_, so both read the same fake sources.
    deps_.context = std::make_shared<assistant::agent::NativeContext>(captures_, storage::StoragePolicy{},
                                                                      tools::context::RecordingDefaults{}, sources_);
    deps_.credentials = std::make_shared<rdv_fixtures::Resolver>();
    // The scripted model is the HTTP transport, so the task's model requests end in this process.
    deps_.http = std::make_shared<const assistant::http::Http>(assistant::http::Http::with_transport(model_));
    deps_.log_dir = fs::path(dir_) / "runs";
    const auto groq = *assistant::ProviderId::from_text("groq");
    deps_.settings.provider = groq;
    assistant::provider::ProviderSettings s;
    s.model = "m-1";
    s.vision = assistant::provider::VisionSetting::off;
    deps_.settings.providers[groq] = s;
  }
  void TearDown() override {
    ::kill(serve_.pid(), SIGINT);
    // Every test also requires that the server exits with status 0 on an interrupt.
    EXPECT_EQ(exit_status(serve_.wait()), 0);
    env_.reset();
    Executable::TearDown();
  }

  RunRequest request(TaskMode mode) const {
    RunRequest r;
    r.goal = "Set the exposure, take one photo and finish.";
    r.scope.cameras = {"sim:0"};
    r.mode = mode;
    return r;
  }
  // Events go to an empty callback: the tests judge a run by its report and log.
  Result<assistant::run::FinalReport> run_task(RunRequest r, std::shared_ptr<assistant::approval::Approver> approver) {
    return assistant::run::run_blocking(std::move(r), deps_, std::move(approver), control_, [](const auto&) {},
                                        assistant::run::TaskThreads{threads_, workers_});
  }
  std::vector<json::Value> records(const std::string& run_id) const {
    return assistant::log::read_records(deps_.log_dir, run_id).records;
  }
  // Reads the value from the session rather than from the task's report, which makes it an
  // independent check. Gives null when no camera has a value for the feature.
  json::Value exposure() const {
    for (const auto& camera : host_->snapshot().cameras)
      for (const auto& f : *camera.features)
        if (f.name == "ExposureTime" && f.value) return *f.value;
    return nullptr;
  }

  process::Child serve_;
  std::optional<rdv_fixtures::ScopedEnv> env_;
  tools::context::SharedHost host_;
  std::shared_ptr<rdv_fixtures::FakeSources> sources_ = std::make_shared<rdv_fixtures::FakeSources>();
  std::shared_ptr<rdv_fixtures::ChatModel> model_ = std::make_shared<rdv_fixtures::ChatModel>();
  fs::path captures_;
  assistant::agent::Deps deps_;
  runtime::Threads threads_;
  // Built from threads_, so it must stay declared after it; it is then also destroyed first.
  assistant::run::CredentialWorkers workers_{threads_};
  assistant::run::RunControl control_;
};

TEST_F(AssistantTask, LooksChangesCapturesAndFinishesWithARestoreProposal) {
  model_->push(calls({Call{"c1", "get_overview"}}));
  model_->push(calls({Call{"c2", "set_camera_features", set_feature("ExposureTime", "5000")}}));
  model_->push(calls({Call{"c3",
                           "capture_photos",
                           {{"camera", "sim:0"},
                            {"count", std::uint64_t{1}},
                            {"format", "png"},
                            {"file_name", "task.png"},
                            {"destination", nullptr},
                            {"tags", nullptr}}}}));
  model_->push(calls({finish_call()}));
  // Must be read before the run, as the report's "before" is compared with it.
  const json::Value before = exposure();

  auto out = run_task(request(TaskMode::autonomous), std::make_shared<assistant::approval::DenyApprover>(session::SessionActor{"cli:4242", "CLI 4242", session::ActorKind::human}));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::finished) << out->summary;
  EXPECT_EQ(out->summary, "done");

  bool photo = false;
  for (const auto& entry : fs::recursive_directory_iterator(captures_)) photo = photo || entry.path().extension() == ".png";
  EXPECT_TRUE(photo);
  EXPECT_EQ(out->totals.captures, 1u);

  ASSERT_EQ(out->effects.changes.size(), 1u);
  const auto& change = out->effects.changes[0];
  EXPECT_EQ(change.camera, "sim:0");
  EXPECT_EQ(change.feature, "ExposureTime");
  // The snapshot gives JSON and the report gives text, so the value is converted first.
  EXPECT_EQ(change.before, assistant::run::value_text(before));
  // Needs a starting exposure other than 5000, or there would be no change to report.
  EXPECT_NE(change.after, change.before);

  // Gathered afresh, so the plan is made against the state the task left behind.
  auto now = deps_.gather(*host_);
  const auto plan = assistant::run::restore(out->effects, now);
  ASSERT_EQ(plan.calls.size(), 1u) << plan.skipped.size();
  EXPECT_EQ(plan.calls[0].tool, "set_camera_features");
  EXPECT_EQ(plan.calls[0].args["values"][0]["value"], change.before);
  // The proposed call puts back the old value and names the task's own value as the one it expects
  // to find.
  EXPECT_EQ(plan.calls[0].args["values"][0]["expect"], change.after);

  std::vector<std::string> outcomes;
  for (const auto& r : records(out->run_id))
    if (r["kind"] == "tool") outcomes.push_back(r["outcome"]);
  // One record for each scripted call: overview, setting, photo and the finishing call, which
  // counts as a tool too.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "ok", "ok", "ok"}));
}

TEST_F(AssistantTask, ASupervisedTaskRunsWhatAPersonApproved) {
  model_->push(calls({Call{"c1", "set_camera_features", set_feature("Gain", "2")}}));
  model_->push(calls({finish_call()}));
  auto person = std::make_shared<Person>();
  auto out = run_task(request(TaskMode::supervised), person);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::finished) << out->summary;
  // Two calls are scripted but one approval is asked for: finishing needs none.
  EXPECT_EQ(person->asked.load(), 1);
  json::Value approval;
  for (const auto& r : records(out->run_id))
    if (r["kind"] == "approval") approval = r;
  EXPECT_EQ(approval["decision"], "approved");
  ASSERT_EQ(out->effects.changes.size(), 1u);
  EXPECT_EQ(out->effects.changes[0].feature, "Gain");
}

TEST_F(AssistantTask, APersonsChangeThroughTheCommandLinePausesTheTask) {
  Said look = calls({Call{"c1", "get_overview"}});
  // A separate process makes the change during the model's first turn, so it does not come from
  // the task.
  look.before = [this] {
    const Outcome set = run({"--session", "T", "-c", "sim:0", "set", "Gain=3"});
    EXPECT_EQ(set.status, 0) << set.err;
  };
  model_->push(std::move(look));
  // Queued, yet the outcome below is stopped: the pause comes before the task can finish.
  model_->push(calls({finish_call()}));
  // run_task holds the test's thread, so another must see the pause and end the run.
  std::thread person([this] {
    const bool paused = rdv_fixtures::wait_for(
        [&] { return control_.status().phase == assistant::run::RunPhase::paused; }, std::chrono::seconds(60));
    EXPECT_TRUE(paused);
    // Called even when the wait timed out, so that the run can end and the join return.
    control_.stop();
  });
  auto out = run_task(request(TaskMode::autonomous), std::make_shared<assistant::approval::DenyApprover>(session::SessionActor{"cli:4242", "CLI 4242", session::ActorKind::human}));
  // Joined before any ASSERT, since returning with a joinable thread would terminate the program.
  person.join();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::stopped);
  std::vector<std::string> kinds;
  for (const auto& r : records(out->run_id)) kinds.push_back(r["kind"]);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "human_change"), kinds.end());
  EXPECT_EQ(kinds.back(), "end");
}

}  // namespace
}  // namespace rudivedava
