// Whole tasks through run_blocking against a scripted model and session on
// a manual clock: each outcome with its action-log records in order, the
// round loop's limits and recoveries, bad replies, people's changes, and
// the refusals before the action log exists.

#include "assistant/run/task.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "assistant/agent/plan_turn.hpp"
#include "assistant/run/loop.hpp"
#include "fixtures/chat_model.hpp"
#include "fixtures/files.hpp"
#include "json/codecs.hpp"
#include "replies/capture.hpp"
#include "session_protocol/replies.hpp"
#include "task_harness.hpp"

namespace rudivedava::assistant::run {
namespace {

using namespace task_testing;
using rdv_fixtures::Call;
using rdv_fixtures::calls;
using rdv_fixtures::ChatModel;
using rdv_fixtures::finish_call;
using rdv_fixtures::Resolver;
using rdv_fixtures::Said;
using rdv_fixtures::text;
using approval::ApprovalRequest;

// The value travels as text, "2000" rather than 2000. The extra braces around the entry make
// values an array holding one object, which is why a test can rename the feature through
// values[0].
json::Value set_exposure(std::string value) {
  return {{"camera", "sim:0"},
          {"values", json::Value::array({{{"feature", "ExposureTime"}, {"value", std::move(value)}, {"expect", nullptr}}})},
          {"restart_stream", false}};
}
Call overview(std::string id) { return Call{std::move(id), "get_overview"}; }

// Declaration order matters here: workers is constructed from threads, so it has to follow it, and
// dir comes first so that it outlives the members that use it. A test adjusts the doubles, or deps
// itself, before calling run(), which is when deps is handed to the task.
struct TaskRun {
  rdv_fixtures::TempDir dir{"rdv-task-run"};
  std::shared_ptr<rdv_fixtures::ScriptedHost> host = std::make_shared<rdv_fixtures::ScriptedHost>(true, "cli:test");
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<HostContext> context = std::make_shared<HostContext>();
  std::shared_ptr<ChatModel> model = std::make_shared<ChatModel>();
  std::shared_ptr<Resolver> resolver = std::make_shared<Resolver>();
  std::shared_ptr<rdv_fixtures::FakeSources> sources = std::make_shared<rdv_fixtures::FakeSources>();
  std::shared_ptr<Responder> responder = std::make_shared<Responder>();
  agent::Deps deps;
  runtime::Threads threads;
  CredentialWorkers workers{threads};
  RunControl control;
  std::vector<TaskEvent> events;

  TaskRun() {
    deps.host = host;
    deps.clock = clock;
    deps.context = context;
    deps.credentials = resolver;
    deps.http = std::make_shared<const http::Http>(http::Http::with_transport(model));
    deps.log_dir = dir.path() / "runs";
    deps.sources = sources;
    const ProviderId groq = *ProviderId::from_text("groq");
    deps.settings.provider = groq;
    provider::ProviderSettings s;
    s.model = "m-1";
    s.vision = provider::VisionSetting::off;
    deps.settings.providers[groq] = s;
    host->set_snapshot(snapshot(1000));
    // By default a set_many leaves the exposure at 2000 whatever value was sent. A test that sends
    // other values and needs them read back, or that wants the change to fail, installs its own
    // hook.
    host->after([](const std::string& op, rdv_fixtures::ScriptedHost::Script& script) {
      if (op == "set_many") script.snapshot = snapshot(2000);
    });
    // ManualClock::wait returns at once, so a loop waiting for another thread would use up the
    // task's simulated time as fast as it could spin. The real millisecond gives that thread a
    // chance to run.
    clock->on_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  }

  // In autonomous mode a change runs without an answer from the responder. A test that switches to
  // supervised has to set responder->answer, because a Responder with no answer blocks until the
  // task is stopped.
  RunRequest request() const {
    RunRequest r;
    r.goal = "Check the camera and finish.";
    r.scope.cameras = {"sim:0"};
    r.mode = TaskMode::autonomous;
    return r;
  }
  Result<FinalReport> run(RunRequest r) {
    return run_blocking(std::move(r), deps, responder, control, [this](const TaskEvent& e) { events.push_back(e); },
                        TaskThreads{threads, workers});
  }
  Result<FinalReport> run() { return run(request()); }

  // The run id comes from the control's status. While it is empty there is no log to look up, so
  // the result is an empty list rather than a failed read.
  std::vector<json::Value> records() const {
    const std::string id = control.status().run_id;
    if (id.empty()) return {};
    return log::read_records(deps.log_dir, id).records;
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& r : records()) out.push_back(r["kind"]);
    return out;
  }
  // Keeps overwriting found, so the latest record of that kind wins. With no match the value stays
  // null, and logged() depends on that.
  json::Value last(std::string_view kind) const {
    json::Value found;
    for (const auto& r : records())
      if (r["kind"] == kind) found = r;
    return found;
  }
  bool logged(std::string_view kind) const { return !last(kind).is_null(); }
};

using Kinds = std::vector<std::string>;

// Two rounds give the six records: the overview round writes request and tool, the finish round
// writes request and tool again, and start and end enclose them. The finish call is logged as a
// tool like the others.
TEST(TaskRun, FinishTaskEndsFinishedWithItsSummary) {
  TaskRun h;
  h.model->push(calls({overview("c1")}));
  h.model->push(calls({finish_call()}));
  auto out = h.run();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::finished);
  EXPECT_EQ(out->summary, "done");
  EXPECT_EQ(out->totals.rounds, 2u);
  EXPECT_EQ(h.kinds(), (Kinds{"start", "request", "tool", "request", "tool", "end"}));
  const json::Value start = h.records()[0];
  EXPECT_EQ(start["provider"], "groq");
  EXPECT_EQ(start["model"], "m-1");
  EXPECT_EQ(start["mode"], "autonomous");
  EXPECT_EQ(start["app_version"], "0.5.0");
  EXPECT_EQ(start["scope"]["cameras"], json::Value::array({"sim:0"}));
  EXPECT_TRUE(start["actor"]["id"].get<std::string>().starts_with("assistant:"));
  EXPECT_EQ(h.last("end")["outcome"], "finished");
  EXPECT_EQ(h.last("end")["summary"], "done");
  // The overview went back to the model with the remaining budget.
  EXPECT_NE(h.model->last_request_text().find("limits_remaining"), std::string::npos);
  ASSERT_FALSE(h.events.empty());
  // Listeners see a status first and the finish last, so a watcher can treat Finished as the close
  // of the stream.
  EXPECT_TRUE(std::holds_alternative<RunStatus>(h.events.front().v));
  EXPECT_TRUE(std::holds_alternative<TaskEvent::Finished>(h.events.back().v));
  EXPECT_EQ(h.control.status().phase, RunPhase::finished);
}

// A reply with no tool call ends the task, and its words become the summary. The log then has a
// text record where a tool record would stand.
TEST(TaskRun, ATextReplyEndsNeedingTheUser) {
  TaskRun h;
  h.model->push(text("Which exposure do you want?"));
  auto out = h.run();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::needs_user);
  EXPECT_EQ(out->summary, "Which exposure do you want?");
  EXPECT_EQ(h.kinds(), (Kinds{"start", "request", "text", "end"}));
  EXPECT_EQ(h.last("end")["outcome"], "needs_user");
}

// Each case sets up a stop at another point of the task, and the loop below then asks the same of
// all of them: a report rather than an error, the fixed stop summary, and one stop record between
// start and end.
TEST(TaskRun, AStopWhereverTheTaskWaitsEndsItStopped) {
  struct Case {
    const char* where;
    std::function<void(TaskRun&, RunRequest&)> arrange;
  };
  const std::vector<Case> cases = {
      {"connecting", [](TaskRun& h, RunRequest&) { h.resolver->on_resolve = [&h] { h.control.stop(); }; }},
      {"requesting",
       [](TaskRun& h, RunRequest&) {
         // The reply waiting behind the stop would finish the task, so the outcome "stopped" shows
         // that a stop wins over a finish that arrives after it.
         Said s = calls({finish_call()});
         s.before = [&h] { h.control.stop(); };
         h.model->push(std::move(s));
       }},
      {"approving",
       [](TaskRun& h, RunRequest& r) {
         r.mode = TaskMode::supervised;
         h.model->push(calls({Call{"c1", "set_camera_features", set_exposure("2000")}}));
         // Stopping and then giving no answer sends the Responder into its polling loop, where the
         // stop releases it. The approval therefore ends as cancelled, not as a person's refusal.
         h.responder->answer = [&h](const ApprovalRequest&) {
           h.control.stop();
           return std::nullopt;
         };
       }},
      {"executing",
       [](TaskRun& h, RunRequest&) {
         // The second call waits behind the change during which the stop comes, so the round still
         // has work left when the task has to end.
         h.model->push(calls({Call{"c1", "set_camera_features", set_exposure("2000")}, overview("c2")}));
         h.host->after([&h](const std::string& op, rdv_fixtures::ScriptedHost::Script& script) {
           if (op != "set_many") return;
           script.snapshot = snapshot(2000);
           h.control.stop();
         });
       }},
      {"pausing",
       [](TaskRun& h, RunRequest&) {
         // The pause is requested while the reply is under way. The hook looks at the phase before
         // stopping, since the clock may also be waited on earlier, and a stop there would test
         // another case. It takes the place of the hook that sleeps.
         Said s = calls({overview("c1")});
         s.before = [&h] { h.control.shared().pause = true; };
         h.model->push(std::move(s));
         h.clock->on_wait = [&h] {
           if (h.control.status().phase == RunPhase::paused) h.control.stop();
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    TaskRun h;
    RunRequest r = h.request();
    c.arrange(h, r);
    auto out = h.run(std::move(r));
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->outcome, OutcomeKind::stopped);
    EXPECT_EQ(out->summary, kStopped);
    const Kinds kinds = h.kinds();
    // Three is the least a stopped task can log: start, stop and end. How many request and tool
    // records come between them depends on the case.
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), "start");
    EXPECT_EQ(kinds.back(), "end");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "stop"), 1);
    EXPECT_EQ(h.last("end")["outcome"], "stopped");
    EXPECT_EQ(h.control.status().phase, RunPhase::stopped);
  }
}

// The quit happens while the model's reply is still pending, so the finish in that reply has no
// effect and no request record is written. Comparing the whole list of kinds also catches a second
// end record, which a check of the last record alone would miss.
TEST(TaskRun, AppQuitWritesTheOneEndRecord) {
  TaskRun h;
  Said s = calls({finish_call()});
  s.before = [&h] { h.control.finish_app_quit(); };
  h.model->push(std::move(s));
  auto out = h.run();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::app_quit);
  EXPECT_EQ(out->summary, kAppQuit);
  const Kinds kinds = h.kinds();
  EXPECT_EQ(kinds, (Kinds{"start", "stop", "end"}));
  EXPECT_EQ(h.last("end")["outcome"], "app_quit");
  EXPECT_TRUE(std::holds_alternative<TaskEvent::Finished>(h.events.back().v));
}

// The limit's name has to appear both in the limit record and in the summary a person reads, and
// the limit record has to come directly before end.
TEST(TaskRun, HardLimitsEndTheTaskWithALimitRecord) {
  struct Case {
    const char* limit;
    std::function<void(TaskRun&, RunRequest&)> arrange;
  };
  // The four overviews of the identical_calls case differ in nothing but their ids, so a fresh id
  // does not make a call a different one.
  const std::vector<Case> cases = {
      {"rounds",
       [](TaskRun& h, RunRequest& r) {
         // The one allowed round is spent on the overview, and the task has no round left in which
         // to finish.
         r.limits.max_rounds = 1;
         h.model->push(calls({overview("c1")}));
       }},
      {"wall",  // the provider hangs past the task's time
       [](TaskRun& h, RunRequest& r) {
         // The limit is captured by value because the request is moved into run() after this.
         // Adding the whole allowance at once puts the clock at or past the deadline, so the
         // finish in the reply comes too late.
         Said s = calls({finish_call()});
         s.before = [&h, wall = r.limits.max_wall_ms] { h.clock->now += wall; };
         h.model->push(std::move(s));
       }},
      {"identical_calls",
       [](TaskRun& h, RunRequest&) { h.model->push(calls({overview("c1"), overview("c2"), overview("c3"), overview("c4")})); }},
      {"consecutive_errors",
       [](TaskRun& h, RunRequest&) {
         // A number is sent where the camera's name belongs, so each call is an error. The number
         // changes from 0 to 4 to keep the calls distinct; otherwise identical_calls could end the
         // task before consecutive_errors does.
         std::vector<Call> wrong;
         for (int i = 0; i < 5; ++i) wrong.push_back(Call{"c" + std::to_string(i), "list_jobs", {{"camera", i}}});
         h.model->push(calls(std::move(wrong)));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    TaskRun h;
    RunRequest r = h.request();
    c.arrange(h, r);
    auto out = h.run(std::move(r));
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->outcome, OutcomeKind::limit);
    EXPECT_EQ(out->summary, fmt::format("The assistant reached its {} limit. No further actions were started.", c.limit));
    EXPECT_EQ(h.last("limit")["name"], c.limit);
    const Kinds kinds = h.kinds();
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds[kinds.size() - 2], "limit");
    EXPECT_EQ(h.last("end")["outcome"], "limit");
  }
}

// The finish reason "length" marks a reply that ran out of room. The first moves the conversation
// from segment 1 to segment 2; the second fails the task. The caller gets an error and no report,
// yet the log is still closed with an end record carrying the same text.
TEST(TaskRun, ACutOffReplyRollsOverOnceAndTheSecondEndsTheTask) {
  TaskRun h;
  h.model->push(Said{.text = "Thinking about", .finish = "length"});
  h.model->push(Said{.text = "Still thinking", .finish = "length"});
  auto out = h.run();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), agent::kCutOff);
  const json::Value rollover = h.last("rollover");
  EXPECT_EQ(rollover["reason"], "output_limit");
  EXPECT_EQ(rollover["from"], 1);
  EXPECT_EQ(rollover["to"], 2);
  EXPECT_EQ(h.kinds(), (Kinds{"start", "request", "text", "rollover", "request", "text", "end"}));
  EXPECT_EQ(h.last("end")["outcome"], "failed");
  EXPECT_EQ(h.last("end")["summary"], agent::kCutOff);
}

TEST(TaskRun, BadRepliesEndOrRecoverAsTheyShould) {
  {  // Arguments off their schema come back naming the field, and the task goes on.
    TaskRun h;
    h.model->push(calls({Call{"c1", "set_camera_features", {{"camera", "sim:0"}, {"values", "abc"}, {"restart_stream", false}}}}));
    h.model->push(calls({finish_call()}));
    auto out = h.run();
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->outcome, OutcomeKind::finished);
    EXPECT_NE(json::dump(h.model->requests().at(1)).find("values"), std::string::npos);
    // Index 2 is the tool record of the first round, after start and request. A refusal is logged
    // like a call that ran, with its own outcome.
    EXPECT_EQ(h.records()[2]["outcome"], "refused");
  }
  {  // An invalid call is corrected once; twice in a row ends the task.
    TaskRun h;
    // The fourth field is raw argument text that does not parse as JSON. This differs from the
    // block above, where the arguments parse but do not fit the schema and the task can still
    // finish.
    h.model->push(calls({Call{"c1", "get_overview", nullptr, "{not json"}}));
    h.model->push(calls({Call{"c2", "get_overview", nullptr, "{still not"}}));
    auto out = h.run();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), agent::kTwiceInvalid);
    // The correction is looked for in the second request, the one that follows the first bad
    // reply. That request belongs to a new segment, as the rollover record shows.
    EXPECT_NE(json::dump(h.model->requests().at(1)).find("Your last reply contained an invalid tool call."), std::string::npos);
    EXPECT_EQ(h.last("rollover")["reason"], "history_binding");
    EXPECT_EQ(h.last("end")["outcome"], "failed");
  }
  {  // A body that is not JSON ends the task as failed with its request and end recorded.
    TaskRun h;
    h.model->push(Said{.body = "<html>gateway</html>"});
    auto out = h.run();
    ASSERT_FALSE(out);
    // With a body that cannot be read, the log goes from start straight to end.
    EXPECT_EQ(h.kinds(), (Kinds{"start", "end"}));
    EXPECT_EQ(h.last("end")["outcome"], "failed");
  }
  {  // A conversation too large for the model continues in a new segment.
    TaskRun h;
    // The provider reports this as an HTTP 400 whose message speaks of the context length. It has
    // to be told apart from other failed requests, because here a shorter conversation can succeed
    // and the task goes on to finish.
    h.model->push(Said{.status = 400, .body = R"({"error":{"message":"This model's maximum context length is 8192 tokens."}})"});
    h.model->push(calls({finish_call()}));
    auto out = h.run();
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->outcome, OutcomeKind::finished);
    EXPECT_EQ(h.last("rollover")["reason"], "context_window");
  }
}

// Looks at the session that do not repeat one another, so that no
// identical-call limit ends the round first.
std::vector<Call> looks(std::size_t n, std::string_view prefix = "c") {
  std::vector<Call> out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = fmt::format("{}{}", prefix, i);
    // Even places are overviews and odd ones camera listings, so no two neighbours are alike:
    // looks(3) gives c0 overview, c1 listing, c2 overview. The prefix keeps ids distinct when two
    // batches are joined into one round.
    out.push_back(i % 2 ? Call{id, "list_cameras", {{"discover", false}, {"include_simulated", false}}} : overview(id));
  }
  return out;
}
// Each call asks for its own value, 2000, 2001 and so on, so that these do not count as identical
// calls either.
std::vector<Call> exposures(std::size_t n) {
  std::vector<Call> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(Call{fmt::format("e{}", i), "set_camera_features", set_exposure(std::to_string(2000 + i))});
  return out;
}
std::vector<Call> joined(std::vector<Call> a, std::vector<Call> b) {
  a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  return a;
}

// Every call of a round is in the task's account and its action log with
// what became of it, however many the model asks for and wherever it puts
// its finish; the account lists a bounded number of them.
TEST(TaskRun, EveryCallOfARoundIsAccountedForWhateverTheModelAsks) {
  using Notes = std::vector<std::string>;  // "{outcome}: {note}" of each listed step
  const auto repeat = [](std::size_t n, const std::string& line) { return Notes(n, line); };
  const auto concat = [](Notes a, const Notes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string too_many = "not_run: too many calls in one round";
  const std::string after = "not_run: after the task finished";
  // Eight calls of a round may run, and a finish takes a place among them. In the case with the
  // finish in the middle, three looks run, the finish is fourth, the next four come after the
  // finish, and the last twelve are too many: 4 + 12 = 16 not run. Looks that ran are counted as
  // observations and not listed as steps. Of five hundred calls, 492 do not run; 392 of them are
  // unlisted, which leaves 100 listed.
  const struct Case {
    std::string name;
    std::vector<Call> round;
    bool finishes_in_round;
    std::uint64_t observations;
    Notes steps;
    std::vector<UnlistedSteps> unlisted;
    std::uint64_t not_run;
  } cases[] = {
      {"nine calls", looks(9), false, 8, {too_many}, {}, 1},
      {"twenty changes", exposures(20), false, 0, concat(repeat(8, "ran: -"), repeat(12, too_many)), {}, 12},
      {"a finish, then two more", joined({finish_call()}, looks(2)), true, 0, repeat(2, after), {}, 2},
      {"a finish in the middle of twenty",
       joined(joined(looks(3), {finish_call()}), looks(16, "d")),
       true,
       3,
       concat(repeat(4, after), repeat(12, too_many)),
       {},
       16},
      {"five hundred calls", looks(500), false, 8, repeat(TaskAccount::kListedSteps, too_many), {{"not_run", 392}}, 492},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRun h;
    // The session takes each exposure it is given and reads it back.
    h.host->after([](const std::string& op, rdv_fixtures::ScriptedHost::Script& script) {
      if (op != "set_many") return;
      // The value is taken from the command just sent, so the snapshot and the reply agree with it
      // for each of the eight changes that run, 2000 to 2007. With the fixture's own hook, all but
      // the first would read back a wrong value.
      const json::Value value = script.sent.back().command["values"][0]["value"];
      script.snapshot = snapshot(value);
      script.replies["set_many"].push_back(
          json::value_of(session::SetManyReply{.values = {session::FeatureReading{"ExposureTime", value}}}));
    });
    h.model->push(calls(c.round));
    // A round without a finish needs a second reply to end the task. Where the round has its own
    // finish, the model is not asked again.
    if (!c.finishes_in_round) h.model->push(calls({finish_call("f9", "succeeded", "All done.")}));
    auto out = h.run();
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->outcome, OutcomeKind::finished);
    EXPECT_TRUE(out->summary_by_model);
    const TaskAccount& account = out->account;
    Notes steps;
    // A step without a note is written as "-", which is how the expected "ran: -" lines come
    // about.
    for (const auto& step : account.steps) steps.push_back(step.outcome + ": " + step.note.value_or("-"));
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(account.unlisted, c.unlisted);
    EXPECT_EQ(account.observations, c.observations);
    // This total covers listed and unlisted steps together, such as 100 + 392 = 492 in the largest
    // case.
    EXPECT_EQ(account.not_run_as_asked(), c.not_run);
    // The log holds one "tool" record for each call of the round, the ones
    // not run among them.
    std::size_t tools = 0, not_run = 0;
    for (const auto& r : h.records()) {
      if (r["kind"] != "tool") continue;
      ++tools;
      not_run += r["outcome"] == "not_run";
    }
    // The finish sent in a second round adds one record: nine calls give ten. When the finish is
    // part of the round it is already in the round's size.
    EXPECT_EQ(tools, c.round.size() + (c.finishes_in_round ? 0 : 1));
    EXPECT_EQ(not_run, c.not_run);
    // These cases made a single request, so there is no second one to look at below.
    if (c.finishes_in_round) continue;
    // What the model itself was told stays as it was.
    const std::string second = json::dump(h.model->requests().at(1));
    EXPECT_NE(second.find("Too many tool calls in one round. Call at most 8 tools at once."), std::string::npos);
  }
}

// A person's stop in a round of hundreds of calls ends it at once: the
// calls left are counted in the account, not written out one by one.
TEST(TaskRun, AStopInARoundOfHundredsOfCallsEndsItAtOnce) {
  TaskRun h;
  h.host->after([&h](const std::string& op, rdv_fixtures::ScriptedHost::Script& script) {
    if (op != "set_many") return;
    script.snapshot = snapshot(2000);
    script.replies["set_many"].push_back(
        json::value_of(session::SetManyReply{.values = {session::FeatureReading{"ExposureTime", 2000}}}));
    // The stop is raised during the first change, when the other 499 calls of the round are still
    // waiting.
    h.control.stop();
  });
  h.model->push(calls(exposures(500)));
  auto out = h.run();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::stopped);
  const TaskAccount& account = out->account;
  // Listed steps and the counts of the unlisted ones must add up to the whole round, so a call
  // dropped from both would show here.
  std::uint64_t accounted = account.steps.size();
  for (const auto& u : account.unlisted) accounted += u.count;
  EXPECT_EQ(accounted, 500u);
  // The last listed step is a call the stop left unrun, and its note says that the task ended
  // first rather than that the round was too long.
  EXPECT_EQ(account.steps.back().note, kEndedFirstNote);
  std::size_t tools = 0;
  for (const auto& r : h.records()) tools += r["kind"] == "tool";
  EXPECT_LE(tools, 1u) << "the call under way, at most";
}

TEST(TaskRun, PeoplesChangesAreHandledByTheTasksPolicy) {
  for (auto policy : {HumanChangePolicy::pause, HumanChangePolicy::inform, HumanChangePolicy::stop}) {
    SCOPED_TRACE(static_cast<int>(policy));
    TaskRun h;
    RunRequest r = h.request();
    r.on_human_change = policy;
    Said s = calls({overview("c1")});
    // The exposure goes from 1000 to 4000 without the task having sent a command, so the change
    // can only be put down to someone else.
    s.before = [&h] { h.host->set_snapshot(snapshot(4000)); };
    h.model->push(std::move(s));
    h.model->push(calls({finish_call()}));
    // The person resumes a paused task.
    h.clock->on_wait = [&h] { h.control.shared().pause = false; };
    auto out = h.run(std::move(r));
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_TRUE(h.logged("human_change"));
    // Under the stop policy the task ends here, and the finish queued for the next round is left
    // unused.
    if (policy == HumanChangePolicy::stop) {
      EXPECT_EQ(out->outcome, OutcomeKind::stopped);
      continue;
    }
    EXPECT_EQ(out->outcome, OutcomeKind::finished);
    // Whether the task paused or carried on, the model is told of the change in its next request,
    // marked as data.
    EXPECT_NE(h.model->last_request_text().find("Rudivedava observed these session changes (data): "), std::string::npos);
  }
}

// The same search is asked for three times. The first runs, the second is served from its result,
// and the third runs again because the person has written in between, which makes two on the host.
TEST(TaskRun, ADiscoveryServesTheTaskUntilThePersonSpeaks) {
  TaskRun h;
  const json::Value discover{{"discover", true}, {"include_simulated", false}};
  h.model->push(calls({Call{"c1", "list_cameras", discover}}));
  Said again = calls({Call{"c2", "list_cameras", discover}});
  // The message is queued while the second reply is pending, yet that reply's call still reuses
  // the first search. It takes effect from the following round.
  again.before = [&h] { h.control.shared().push_message("I plugged in another camera."); };
  h.model->push(std::move(again));
  h.model->push(calls({Call{"c3", "list_cameras", discover}}));
  h.model->push(calls({finish_call()}));
  auto out = h.run();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::finished);
  int discoveries = 0;
  for (const auto& sent : h.host->sent()) discoveries += sent.op == "discover";
  EXPECT_EQ(discoveries, 2) << "the second call reuses the first search; the person's message empties it";
  // The third request is the one that carries the result of the second call back to the model.
  const std::string second = json::dump(h.model->requests().at(2));
  EXPECT_NE(second.find("Discovery already ran"), std::string::npos);
}

TEST(TaskRun, ThreeDeclinedActionsNeedTheUser) {
  TaskRun h;
  RunRequest r = h.request();
  r.mode = TaskMode::supervised;
  h.responder->answer = [](const ApprovalRequest&) { return ApprovalDecision::denied(kPerson); };
  h.model->push(calls({Call{"c1", "set_camera_features", set_exposure("2000")}}));
  h.model->push(calls({Call{"c2", "set_camera_features", set_exposure("2100")}}));
  // The finish sits in the same reply as the third declined change. The outcome shows that the
  // third refusal ends the task before that finish counts. The three values differ, so the
  // identical-call limit plays no part.
  h.model->push(calls({Call{"c3", "set_camera_features", set_exposure("2200")}, finish_call()}));
  auto out = h.run(std::move(r));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::needs_user);
  EXPECT_EQ(out->summary, kThreeDeclines);
  EXPECT_EQ(h.host->sent().size(), 0u);
}

// The model claims both actions succeeded, and the summary repeats its words. The account is built
// from what happened instead: the change denied, the photo taken, the last change refused.
TEST(TaskRun, TheReportSaysWhatTheTaskDidWhateverItsModelSays) {
  TaskRun h;
  RunRequest r = h.request();
  r.mode = TaskMode::supervised;
  h.responder->answer = [](const ApprovalRequest& request) {
    return request.tool == "capture_photos" ? ApprovalDecision::approved(kPerson, false)
                                            : ApprovalDecision::denied(kPerson);
  };
  // The session lists the photo under the actor that took it.
  h.host->after([](const std::string& op, rdv_fixtures::ScriptedHost::Script& script) {
    if (op != "capture") return;
    // The actor id is copied from the command just sent, because the test does not know the id the
    // task runs under. With another id the photo would not be listed under this task's actor.
    auto photo = rdv_fixtures::activity_record(7, *script.sent.back().actor_id, session::op_of<session::Capture>,
                                               "sim:0", kStart, session::ActorKind::agent);
    photo.file_count = 1;
    photo.files = {"/captures/one.png"};
    script.snapshot = snapshot(1000, {photo});
  });
  replies::CaptureReply taken;
  taken.files = {"/captures/one.png"};
  taken.count = 1;
  h.host->reply("capture", json::value_of(taken));
  const json::Value photo{{"camera", "sim:0"},      {"count", 1},     {"format", nullptr}, {"file_name", nullptr},
                          {"destination", nullptr}, {"tags", nullptr}};
  // The snapshot has no feature of this name. The responder would deny the change if asked, so the
  // outcome "refused" rather than "denied" shows that the call was turned down before reaching the
  // person.
  json::Value unknown = set_exposure("1");
  unknown["values"][0]["feature"] = "Shutter";
  h.model->push(calls({overview("c1")}));
  h.model->push(calls({Call{"c2", "set_camera_features", set_exposure("2000")}}));
  h.model->push(calls({Call{"c3", "capture_photos", photo}, Call{"c4", "set_camera_features", unknown}}));
  h.model->push(text("Done: I changed the exposure and took the photo."));
  auto out = h.run(std::move(r));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::needs_user);
  EXPECT_EQ(out->summary, "Done: I changed the exposure and took the photo.");
  const TaskAccount& account = out->account;
  // Three steps for four calls: the overview is counted as an observation and does not appear
  // among the steps.
  ASSERT_EQ(account.steps.size(), 3u) << json::dump(account.to_json());
  EXPECT_EQ(account.steps[0].tool, "set_camera_features");
  EXPECT_EQ(account.steps[0].outcome, "denied");
  EXPECT_EQ(account.steps[1].tool, "capture_photos");
  EXPECT_EQ(account.steps[1].outcome, "ran");
  EXPECT_EQ(account.steps[2].outcome, "refused");
  EXPECT_TRUE(account.steps[2].note.has_value());
  EXPECT_EQ(account.observations, 1u);
  EXPECT_EQ(account.files_saved, 1u);
  EXPECT_EQ(account.files, (std::vector<std::string>{"/captures/one.png"}));
  // The steps that did not run were told as they happened, in order.
  std::vector<StepAccount> told;
  for (const auto& e : h.events)
    if (const auto* p = std::get_if<ProgressEvent>(&e.v))
      if (const auto* step = std::get_if<ProgressEvent::Step>(&p->v)) told.push_back(step->step);
  // The photo, step 1, ran and so is absent from what was told.
  EXPECT_EQ(told, (std::vector<StepAccount>{account.steps[0], account.steps[2]}));
}

// A notice is due just where the person allows images and the provider's vision setting holds them
// back. With vision on nothing is withheld, and without permission nothing was expected, so both
// stay quiet.
TEST(TaskRun, ImagesThePersonAllowedAreNeverWithheldInSilence) {
  const struct {
    provider::VisionSetting setting;
    bool allowed;
    std::optional<std::string> notice;
  } cases[] = {
      {provider::VisionSetting::off, true,
       "Camera images stay off: the vision setting of Groq is off. Turn it on in the assistant settings to send them."},
      {provider::VisionSetting::on, true, std::nullopt},
      {provider::VisionSetting::off, false, std::nullopt},
  };
  for (const auto& c : cases) {
    TaskRun h;
    h.deps.settings.providers[*ProviderId::from_text("groq")].vision = c.setting;
    RunRequest r = h.request();
    r.scope.allow_images = c.allowed;
    h.model->push(calls({finish_call()}));
    ASSERT_TRUE(h.run(std::move(r)));
    std::vector<std::string> withheld;
    // Other notices may be sent during the run, so the check keeps those that start with the words
    // of this one.
    for (const auto& e : h.events)
      if (const auto* p = std::get_if<ProgressEvent>(&e.v))
        if (const auto* n = std::get_if<ProgressEvent::Notice>(&p->v); n && n->text.starts_with("Camera images"))
          withheld.push_back(n->text);
    EXPECT_EQ(withheld, c.notice ? std::vector<std::string>{*c.notice} : std::vector<std::string>{});
  }
}

// These conditions are met before the log is created, so the caller gets an error and no run is
// left behind, neither as a file nor as an event.
TEST(TaskRun, RefusalsBeforeTheLogLeaveNoTrace) {
  struct Case {
    const char* name;
    std::function<void(TaskRun&, RunRequest&)> arrange;
    std::string error;
  };
  // The case without a session assigns a new host into the existing object. Replacing the pointer
  // instead would leave deps with the old host.
  const std::vector<Case> cases = {
      {"stopped", [](TaskRun& h, RunRequest&) { h.control.stop(); }, kStopped},
      {"no session", [](TaskRun& h, RunRequest&) { *h.host = rdv_fixtures::ScriptedHost(false); }, kNeedsSession},
      {"unknown camera", [](TaskRun&, RunRequest& r) { r.scope.cameras = {"sim:7"}; }, ""},
      {"no provider", [](TaskRun& h, RunRequest&) { h.deps.settings.provider.reset(); }, kChooseProvider},
      {"no time", [](TaskRun& h, RunRequest& r) {
         // The first look at the session takes 120 seconds of the clock against an allowance of
         // 60, so the time is gone before a log would be opened.
         r.limits.max_wall_ms = 60'000;
         h.context->on_gather = [&h] { h.clock->now += 120'000; };
       }, "The assistant task reached its time limit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRun h;
    RunRequest r = h.request();
    c.arrange(h, r);
    auto out = h.run(std::move(r));
    ASSERT_FALSE(out);
    if (!c.error.empty()) {
      EXPECT_EQ(out.error().text(), c.error);
    }
    // Existence is tested first because is_empty throws for a path that is not there. Both a
    // missing and an empty directory count as no trace.
    EXPECT_FALSE(std::filesystem::exists(h.deps.log_dir) && !std::filesystem::is_empty(h.deps.log_dir));
    EXPECT_TRUE(h.events.empty());
  }
}

TEST(TaskRun, AFailureWhileConnectingEndsTheLogAsFailed) {
  TaskRun h;
  int gathered = 0;
  // The first gathering has to succeed, as it comes before the log and a failure there would leave
  // no records. The second happens after start is written. Setting fail from the hook makes that
  // same gathering throw.
  h.context->on_gather = [&] {
    if (++gathered == 2) h.context->fail = true;  // the second look at the session
  };
  auto out = h.run();
  ASSERT_FALSE(out);
  EXPECT_EQ(h.kinds(), (Kinds{"start", "end"}));
  EXPECT_EQ(h.last("end")["outcome"], "failed");
  EXPECT_EQ(h.last("end")["summary"], kEndedEarly);
}

TEST(TaskRun, TheProvidersCredentialNeverReachesTheLogHoweverShort) {
  TaskRun h;
  // Too short for the process scrubber and shaped like no known key.
  h.resolver->key = "gq7Hx";
  // The camera's error text repeats the credential, which gives it a way into the log through an
  // ordinary tool result.
  h.host->fail("set_many", Error("the camera answered gq7Hx"));
  h.host->after([](const std::string&, rdv_fixtures::ScriptedHost::Script&) {});  // the value stays as it was
  h.model->push(calls({Call{"c1", "set_camera_features", set_exposure("2000")}}));
  h.model->push(calls({finish_call()}));
  auto out = h.run();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->outcome, OutcomeKind::finished);
  // The raw text of the file is searched instead of parsed records, so the key would be found in
  // whichever field it had landed.
  const std::string file = rdv_fixtures::file_text(h.deps.log_dir / (h.control.status().run_id + ".jsonl"));
  EXPECT_EQ(file.find("gq7Hx"), std::string::npos) << file;
  // The redacted sentence must be present as well. Without this, the check above would also pass
  // if the error message had not been logged at all.
  EXPECT_NE(file.find("the camera answered <redacted>"), std::string::npos) << file;
}

}  // namespace
}  // namespace rudivedava::assistant::run
