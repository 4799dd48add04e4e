// Plan mode over a scripted model: observation calls answered at once,
// action calls turned into plan steps, the plan-mode tools' own errors, the
// round limit, malformed replies, a stop mid-turn, the image refusal repair,
// and the turn's provider choice, conversation reuse and action log.

#include "assistant/agent/plan_turn.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "assistant/log/log.hpp"
#include "assistant/log/reader.hpp"
#include "assistant/vision/vision.hpp"
#include "fixtures/files.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::agent {
namespace {

using conversation::CallRecord;
using conversation::Conversation;
using conversation::ResultsTurn;

// Takes ids that are known to parse, because the result is dereferenced unchecked.
ProviderId p(std::string_view id) { return *ProviderId::from_text(id); }

struct FixedClock final : Clock {
  // The same instant that Harness::rounds gives to the log it creates.
  std::uint64_t now_ms() const override { return 1'798'437'600'000; }
  // Reports a completed wait at once, so delays in the code under test cost no real time.
  bool wait(Duration, const Stop&) const override { return true; }
};

// Ignores the host and describes one streaming camera, cam1, the camera that the scripted tool
// calls name.
struct FixedContext final : ContextSource {
  tools::context::Context gather(const tools::context::ToolHost&) const override {
    return rdv_fixtures::ContextBuilder()
        .snapshot(rdv_fixtures::SnapshotBuilder().camera("cam1").streaming().build())
        .build();
  }
};

// Only resolve() passes on the settings and the key; the other two give an empty Auth. With no key
// set, requests go out without a credential.
struct Resolver final : CredentialResolver {
  std::string key;  // sent as "authorization: Bearer <key>" when not empty
  Result<Auth> resolve(ProviderId, const ProviderSettings& settings) const override {
    Auth a;
    a.settings = settings;
    if (!key.empty()) a.credential = credentials::HeaderCredential{"authorization", sys::SecretBuffer("Bearer " + key), {}};
    return a;
  }
  Result<Auth> resolve_bounded(ProviderId, const ProviderSettings&, Duration, const Stop&) const override {
    return Auth{};
  }
  Result<Auth> refresh_vertex(ProviderId, Duration, const Stop&) const override { return Auth{}; }
};

// A reply the model gives: text, calls, and how it finished.
struct Said {
  std::string text;
  std::vector<CallRecord> calls;
  conversation::FinishKind finish = conversation::FinishKind::text_answer;
  std::uint16_t status = 200;  // another status fails the request
  std::function<void()> before;  // runs when the request is sent
};

// The model's side: every request shows the conversation as it was sent,
// and the replies come from the script in order.
struct Model final : protocol::Wire, http::Transport {
  // send() takes the front entry without checking for one, so a test must script a reply for every
  // request, including those that are sent again after a refusal.
  std::deque<Said> script;
  // Grows by one copy for each build, so its size is the number of requests built and an entry
  // does not change when the conversation moves on.
  std::vector<Conversation> sent;
  // Set when plan_turn opens the session itself; replies then have to be in the chat-completions
  // form instead of the private one that parse() reads.
  bool chat = false;
  std::uint8_t wire_kind() const override { return 0; }
  json::Value encode_results(const std::vector<conversation::ResultRecord>&, const vision::VisionDecision&) const override {
    return {{"role", "tool"}};
  }
  json::Value encode_user(std::string_view text) const override { return {{"role", "user"}, {"content", text}}; }
  Result<http::ProviderRequest, http::ProviderError> build(const protocol::WireContext& ctx,
                                                           const Conversation& conv) const override {
    // build() is const in the interface but has to record. The cast is valid because the harness
    // creates the Model as a non-const object.
    const_cast<Model*>(this)->sent.push_back(conv);
    http::ProviderRequest r;
    r.url = ctx.endpoint.url;
    // A request after tool results carries an image until the model refused them.
    bool results = false;
    // True if there are tool results anywhere in the conversation, not just in its last turn.
    for (const auto& t : conv.turns) results |= std::holds_alternative<ResultsTurn>(t);
    json::Value body = json::Value::object();
    if (results && !conv.images_refused) body["image"] = {{"type", "image"}, {"source", {{"data", "QUFBQQ=="}}}};
    r.body.append(json::dump(body));
    // Points into the caller's context, which must outlive the sending of this request.
    r.auth = &ctx.auth;
    return r;
  }
  Result<conversation::WireReply, http::ProviderError> parse(json::Value body, const http::Headers&) const override {
    conversation::WireReply reply;
    // The finish kind travels through the JSON body as a plain integer, written by send() and cast
    // back here.
    reply.finish.kind = static_cast<conversation::FinishKind>(body["finish"].get<int>());
    // For an invalid reply the text explains what was wrong, so it goes into the finish and the
    // reply's own text stays empty.
    if (reply.finish.kind == conversation::FinishKind::invalid_reply) {
      reply.finish.text = body["text"].get<std::string>();
    } else {
      reply.text = body["text"].get<std::string>();
    }
    for (const auto& c : body["calls"]) reply.calls.push_back({c["id"], c["name"], c["args"]});
    reply.wire_value = {{"role", "assistant"}, {"content", "reply"}};
    // Fixed counts per reply, which make a turn's total easy to predict: one round gives 10 in and
    // 2 out.
    reply.usage.input = 10;
    reply.usage.output = 2;
    return reply;
  }
  std::variant<http::TransportResponse, http::ProviderError> send(const http::ProviderRequest&,
                                                                  const std::atomic<bool>&) override {
    Said said = script.front();
    script.pop_front();
    // Runs after the request has been made and before its reply is returned, so a stop set here
    // arrives in the middle of an exchange.
    if (said.before) said.before();
    json::Value calls = json::Value::array();
    for (const CallRecord& c : said.calls) calls.push_back({{"id", c.id}, {"name", c.name}, {"args", c.args}});
    json::Value body = {{"text", said.text}, {"finish", static_cast<int>(said.finish)}, {"calls", calls}};
    // Whatever the status, a failure says that images are not supported; together with the 400
    // that a test scripts, this starts the repair that sends the results again without images.
    if (said.status != 200) body = {{"error", {{"message", "this model does not support image input"}}}};
    // This form carries text and the finish reason but no tool calls, so scripts for plan_turn are
    // limited to text answers.
    if (chat && said.status == 200) {
      // Sessions opened for real speak the chat-completions protocol.
      const bool cut = said.finish == conversation::FinishKind::truncated;
      body = {{"id", "c-1"},
              {"choices", json::Value::array({{{"index", 0},
                                               {"message", {{"role", "assistant"}, {"content", said.text}}},
                                               {"finish_reason", cut ? "length" : "stop"}}})},
              {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 2}}}};
    }
    return http::TransportResponse{said.status, {}, json::dump(body)};
  }
};

CallRecord call(std::string id, std::string name, json::Value args) { return {std::move(id), std::move(name), std::move(args)}; }
// replace_step is present even when null, which asks for a new step. Leaving the field out is an
// argument error, tested further down.
CallRecord live_view(std::string id, json::Value replace = nullptr) {
  return call(std::move(id), "start_live_view", {{"camera", "cam1"}, {"replace_step", replace}});
}
Said calls(std::vector<CallRecord> c) {
  return {.calls = std::move(c), .finish = conversation::FinishKind::tool_calls};
}
Said malformed() { return {.text = "bad json", .finish = conversation::FinishKind::invalid_reply}; }

// Sets up a session by hand and runs plan_rounds directly, without plan_turn's choice of provider.
// One Model is both the session's wire and the HTTP transport, so a round goes through build, send
// and parse on the same object.
struct Harness {
  // The first member is destroyed last, so the action log goes away before the directory that
  // holds it.
  rdv_fixtures::TempDir tmp{"rdv-plan-turn"};
  std::shared_ptr<Model> model = std::make_shared<Model>();
  std::shared_ptr<Stop> stop = std::make_shared<Stop>(false);
  std::vector<ProgressEvent> events;
  // Captures this, so a harness must stay where it was constructed; a copy or a move would leave
  // the sink writing to the old object.
  ProgressSink sink = [this](const ProgressEvent& e) { events.push_back(e); };
  Deps deps;
  ModelSession session;
  std::optional<log::ActionLog> action_log;
  tools::context::Context ctx = FixedContext().gather(tools::context::NoSession{});

  Harness() {
    deps.clock = std::make_shared<FixedClock>();
    deps.context = std::make_shared<FixedContext>();
    deps.credentials = std::make_shared<Resolver>();
    deps.http = std::make_shared<const http::Http>(http::Http::with_transport(model));
    deps.host = std::make_shared<tools::context::NoSession>();
    deps.log_dir = tmp.path() / "runs";
    session.provider = p("groq");
    session.model = "m-1";
    session.endpoint = {"https://api.example.com/v1/chat/completions", provider::WireProtocol::chat};
    session.wire = model;
    // Vision is switched on, so that the model can be offered images and refuse them.
    session.vision = vision::resolve(session.provider, session.model, provider::VisionSetting::on, std::nullopt);
  }

  Result<PlanTurnOutcome> rounds(Plan plan = {}) {
    // Each run gets a new log, replacing the one from an earlier call on the same harness.
    action_log.emplace(log::ActionLog::create(deps.log_dir, 1'798'437'600'000));
    Conversation conv(session.provider, session.model, plan_system_prompt(), plan_tools());
    EXPECT_TRUE(conv.append_user("take a photo", *model).has_value());
    // Static so that the starting plan still exists after this function returns. It is filled
    // before plan is moved into the rounds, and the next call overwrites it.
    static Plan start;
    start = plan;
    return plan_rounds(PlanRounds{.plan = std::move(plan),
                                  .conversation = std::move(conv),
                                  .stop = stop,
                                  .plan_at_start = start,
                                  .session = session,
                                  .run_id = action_log->run_id(),
                                  .log_path = action_log->path(),
                                  .events = sink,
                                  .deps = deps,
                                  .request = "take a photo",
                                  .context = ctx,
                                  .action_log = *action_log});
  }

  // What the model was told for each call of the latest results turn.
  json::Value last_results() const {
    // Results become visible once they are sent back, so a script needs one more reply after its
    // last calls. The search runs from the newest turn; with no request sent yet there would be no
    // conversation to read.
    for (auto it = model->sent.back().turns.rbegin(); it != model->sent.back().turns.rend(); ++it) {
      if (const auto* r = std::get_if<ResultsTurn>(&*it)) {
        json::Value out = json::Value::array();
        for (const auto& rec : r->records) out.push_back(rec.content);
        return out;
      }
    }
    return nullptr;
  }
};

TEST(PlanRounds, AnAnswerWithoutCallsEndsTheTurnWithThePlanUnchanged) {
  Harness h;
  h.model->script = {{.text = "Nothing to do; the camera is ready."}};
  auto out = h.rounds();
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(out->answer, "Nothing to do; the camera is ready.");
  EXPECT_FALSE(out->failure);
  EXPECT_FALSE(out->stopped);
  EXPECT_TRUE(out->plan.steps().empty());
  EXPECT_EQ(out->usage.input, 10u);
  ASSERT_FALSE(h.events.empty());
  EXPECT_EQ(std::get<ProgressEvent::Activity>(h.events[0].v).text, "Asking Groq\u2026");
  const auto records = log::read_records(h.deps.log_dir, out->run_id).records;
  // One record for the request and one for the answer; a turn without calls logs no tool record.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["kind"], "request");
  EXPECT_EQ(records[0]["stop"], "EndTurn");
  EXPECT_EQ(records[1]["text"], "Nothing to do; the camera is ready.");
}

TEST(PlanRounds, CallsBecomeStepsOrObservationsAndTheirErrorsGoBackToTheModel) {
  Harness h;
  Plan plan;
  ASSERT_TRUE(plan.propose({"stop_live_view", {{"camera", "cam1"}}}).has_value());  // step 1
  // Eight calls are as many as one round answers, so each of these gets its own result and none is
  // turned away for the count.
  h.model->script = {calls({live_view("a"),
                            live_view("b", 7),
                            call("c", "remove_step", {{"step", -1}}),
                            call("d", "remove_step", {{"step", 1}}),
                            call("e", "take_over_the_world", json::Value::object()),
                            call("f", "get_overview", json::Value::object()),
                            call("g", "start_live_view", {{"camera", "cam1"}}),
                            call("h", "remove_step", {{"step", "3"}})}),
                     {.text = "Proposed live view."}};
  auto out = h.rounds(std::move(plan));
  ASSERT_TRUE(out.has_value()) << out.error().text();
  const json::Value told = h.last_results();
  ASSERT_EQ(told.size(), 8u) << told.dump();
  // Id 2, because step 1 was still in the plan when this call was handled; its removal comes three
  // calls later.
  EXPECT_EQ(told[0]["step"], 2);
  // Either status will do: the check result depends on the camera state, while this test is about
  // the step being added.
  EXPECT_TRUE(told[0]["status"] == "ready" || told[0]["status"] == "needs_attention") << told[0].dump();
  EXPECT_EQ(told[1]["error"], "Choose an existing plan step to replace.");
  // Minus one is a number that matches no step, so it gets the missing-step message; the text "3"
  // in the last call gets the wrong-type message instead.
  EXPECT_EQ(told[2]["error"], "Choose an existing plan step.");
  EXPECT_EQ(told[3], json::Value({{"step", 1}, {"status", "removed"}}));
  EXPECT_EQ(told[4]["error"], "Unknown tool. Use a tool from the provided list.");
  EXPECT_FALSE(told[5].contains("error")) << told[5].dump();
  EXPECT_TRUE(told[6].contains("error")) << "a missing replace_step is an argument issue";
  EXPECT_EQ(told[7]["error"], "Provide the stable step ID to remove.");

  ASSERT_EQ(out->plan.steps().size(), 1u);
  EXPECT_EQ(out->plan.steps()[0].id, 2u);
  // replace_step guides the planning and is taken out before the call is stored, so the step holds
  // just the tool's own arguments.
  EXPECT_EQ(out->plan.steps()[0].call.args, json::Value({{"camera", "cam1"}}));
  EXPECT_EQ(out->answer, "Proposed live view.");
  const auto records = log::read_records(h.deps.log_dir, out->run_id).records;
  std::vector<std::string> outcomes;
  for (const auto& r : records)
    if (r["kind"] == "tool") outcomes.push_back(r["outcome"]);
  // One outcome per call, in call order: only the first proposal, the valid removal and the
  // observation succeeded.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "error", "error", "ok", "error", "ok", "error", "error"}));
}

TEST(PlanRounds, AFullPlanRefusesAnotherStep) {
  Harness h;
  Plan plan;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(plan.propose({"stop_live_view", {{"camera", "cam1"}}}).has_value());
  h.model->script = {calls({live_view("a")}), {.text = "Full."}};
  auto out = h.rounds(std::move(plan));
  ASSERT_TRUE(out.has_value());
  // The refusal goes to the model as a tool result, so the turn itself continues and ends with an
  // answer.
  EXPECT_EQ(h.last_results()[0]["error"], "A plan can contain at most 64 steps.");
}

TEST(PlanRounds, MalformedRepliesFailOnlyTwiceInARow) {
  {
    Harness h;
    // Two malformed replies in one turn, but with a good round between them, which starts the
    // count again.
    h.model->script = {malformed(), calls({call("a", "get_overview", json::Value::object())}), malformed(),
                       {.text = "Done."}};
    auto out = h.rounds();
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->failure) << *out->failure;
    EXPECT_EQ(out->answer, "Done.");
  }
  {
    Harness h;
    h.model->script = {malformed(), malformed()};
    auto out = h.rounds();
    ASSERT_TRUE(out.has_value());
    // The second malformed reply in a row ends the turn with a failure text; the outcome still has
    // a value, so the plan and the log remain available.
    EXPECT_EQ(out->failure, std::string(kTwiceInvalid));
    EXPECT_EQ(log::read_records(h.deps.log_dir, out->run_id).records[0]["stop"], "Malformed(\"bad json\")");
  }
}

// The tenth round's calls are refused, as many as a round answers (the
// first eight of more), and the turn fails with the round limit's words.
TEST(PlanRounds, TenthRoundCallsAreRefusedAndTheTurnFails) {
  // Two calls stay below the limit of eight per round and nine go past it, so both ways of
  // refusing are covered.
  for (const std::size_t asked : {std::size_t{2}, std::size_t{9}}) {
    SCOPED_TRACE(asked);
    Harness h;
    // Nine rounds of harmless observations, which leave the tenth as the last one allowed.
    for (int i = 0; i < 9; ++i) h.model->script.push_back(calls({call("o" + std::to_string(i), "get_overview", json::Value::object())}));
    std::vector<CallRecord> last_round;
    for (std::size_t i = 0; i < asked; ++i) last_round.push_back(live_view("v" + std::to_string(i)));
    h.model->script.push_back(calls(last_round));
    auto out = h.rounds();
    ASSERT_TRUE(out.has_value()) << out.error().text();
    EXPECT_EQ(out->failure, std::string(kMoreSteps));
    // The last round asked for action calls, and none of them became a step.
    EXPECT_TRUE(out->plan.steps().empty());
    // Each call is answered: the first eight with the round limit, the
    // rest as a round's calls beyond eight always are.
    const auto& last = std::get<ResultsTurn>(out->conversation.turns.back());
    ASSERT_EQ(last.records.size(), asked);
    // Checks min(2, 8) = 2 records in the first case and min(9, 8) = 8 in the second; the ninth
    // record is counted above but its text is not compared.
    for (std::size_t i = 0; i < std::min(asked, conversation::kMaxCallsPerRound); ++i)
      EXPECT_EQ(last.records[i].content["error"], "Tool round limit reached.");
    // Nine observation rounds and the refused one; no further request follows the refusals.
    EXPECT_EQ(h.model->sent.size(), 10u);
  }
}

TEST(PlanRounds, AStopGivesBackTheStartingPlanWithoutReusingIds) {
  Harness h;
  Plan plan;
  ASSERT_TRUE(plan.propose({"stop_live_view", {{"camera", "cam1"}}}).has_value());
  const std::uint64_t start_revision = plan.revision();
  // Two rounds add steps 2 and 3, then the stop is set while the third request is under way, so
  // its reply is dropped.
  h.model->script = {calls({live_view("a")}), calls({live_view("b")}),
                     {.text = "never seen", .before = [&h] { h.stop->store(true); }}};
  auto out = h.rounds(std::move(plan));
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->stopped);
  ASSERT_EQ(out->plan.steps().size(), 1u);
  EXPECT_EQ(out->plan.steps()[0].call.tool, "stop_live_view");
  // The start is revision 1 and two proposals brought it to 3. The restored plan has to be above
  // 3, or a reader could take it for a state it has already seen.
  EXPECT_GT(out->plan.revision(), start_revision + 2);
  // Ids 2 and 3 were given out during the stopped turn, so they stay used although their steps are
  // gone.
  EXPECT_EQ(out->plan.next_id(), 4u);
  // The stopped turn's messages are dropped, the user's included, while the system prompt remains
  // for the next turn.
  EXPECT_EQ(out->conversation.turns.size(), 0u);
  EXPECT_EQ(out->conversation.system, plan_system_prompt());
}

TEST(PlanRounds, AModelThatRefusesImagesGetsTheLastResultsAgainWithoutThem) {
  Harness h;
  // The observation puts results into the conversation, the request carrying them fails with 400,
  // and the third reply answers the repeat.
  h.model->script = {calls({call("a", "get_overview", json::Value::object())}), {.status = 400}, {.text = "OK."}};
  auto out = h.rounds();
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(out->answer, "OK.");
  EXPECT_TRUE(out->conversation.images_refused);
  bool noticed = false;
  // Each notice overwrites the result of the one before, so this also requires the vision notice
  // to be the last.
  for (const auto& e : h.events)
    if (const auto* n = std::get_if<ProgressEvent::Notice>(&e.v)) noticed = n->text == kNoVision;
  EXPECT_TRUE(noticed);
  ASSERT_EQ(h.model->sent.size(), 3u);
  // The same number of turns in both requests shows that the results were sent again and not added
  // a second time.
  EXPECT_EQ(h.model->sent[2].turns.size(), h.model->sent[1].turns.size());
}

// ---- the turn around the rounds --------------------------------------------------

struct TurnHarness : Harness {
  TurnHarness() {
    deps.settings.provider = p("groq");
    ProviderSettings s;
    s.model = "m-1";
    deps.settings.providers[p("groq")] = s;
    // The session opened by plan_turn uses the real chat protocol, not Model::parse, so the
    // replies must have that form.
    model->chat = true;
  }
  PlanRequest request(std::string text = "take a photo") {
    PlanRequest r;
    r.text = std::move(text);
    return r;
  }
};

// Three refusals in turn: an empty request, a stop that is already set, and no provider. No
// replies are scripted, since none of them gets as far as a request.
TEST(PlanTurn, RefusalsBeforeTheLogLeaveNoLog) {
  TurnHarness h;
  EXPECT_FALSE(plan_turn(h.request(""), h.deps, h.sink, h.stop).has_value());
  h.stop->store(true);
  EXPECT_EQ(plan_turn(h.request(), h.deps, h.sink, h.stop).error().text(), "The assistant task was stopped.");
  // Cleared so that the next refusal comes from the missing provider and not from the stop.
  h.stop->store(false);
  h.deps.settings.provider.reset();
  EXPECT_EQ(plan_turn(h.request(), h.deps, h.sink, h.stop).error().text(), kNoProvider);
  // Not even the directory is created, so a refused request leaves no trace on disk.
  EXPECT_FALSE(std::filesystem::exists(h.deps.log_dir));
}

TEST(PlanTurn, KeepsTheConversationOnlyWhileModelAndDataConsentAllowIt) {
  TurnHarness h;
  // One reply for each of the four turns below.
  h.model->script = {{.text = "One."}, {.text = "Two."}, {.text = "Three."}, {.text = "Four."}};
  PlanRequest first = h.request();
  first.allow_data = true;
  auto one = plan_turn(std::move(first), h.deps, h.sink, h.stop);
  ASSERT_TRUE(one.has_value()) << one.error().text();
  EXPECT_TRUE(one->conversation.data_given);

  PlanRequest again = h.request("and again");
  again.allow_data = true;
  again.conversation = std::move(one->conversation);
  auto two = plan_turn(std::move(again), h.deps, h.sink, h.stop);
  ASSERT_TRUE(two.has_value());
  // Each exchange adds a user turn and a reply: 2 from the first request and 2 from this one.
  EXPECT_EQ(two->conversation.turns.size(), 4u) << "continued";

  PlanRequest no_data = h.request("without data");
  // Passes on a conversation that was given data, but without allow_data. It is not continued, so
  // the new one holds just its own 2 turns.
  no_data.conversation = two->conversation;
  auto three = plan_turn(std::move(no_data), h.deps, h.sink, h.stop);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->conversation.turns.size(), 2u) << "new";

  PlanRequest other_model = h.request("other model");
  // The conversation belongs to another model, which is enough to begin a new one, even though the
  // consent has not changed since the last request.
  other_model.model = "m-2";
  other_model.conversation = std::move(three->conversation);
  auto four = plan_turn(std::move(other_model), h.deps, h.sink, h.stop);
  ASSERT_TRUE(four.has_value());
  EXPECT_EQ(four->conversation.model, "m-2");
  EXPECT_EQ(four->conversation.turns.size(), 2u);

  // Reads the first run's log after three more turns, so it also shows that later runs did not
  // write into it.
  const auto records = log::read_records(h.deps.log_dir, one->run_id).records;
  EXPECT_EQ(records.front()["kind"], "start");
  EXPECT_EQ(records.front()["mode"], "plan");
  EXPECT_EQ(records.front()["provider"], "groq");
  EXPECT_EQ(records.back()["outcome"], "finished");
  EXPECT_EQ(records.back()["summary"], "One.");
}

TEST(PlanTurn, ALoopFailureTextEndsTheLogAsFailed) {
  TurnHarness h;
  // Reaches plan_turn as the finish reason "length", meaning that the answer was cut short.
  h.model->script = {{.text = "cut", .finish = conversation::FinishKind::truncated}};
  auto out = plan_turn(h.request(), h.deps, h.sink, h.stop);
  // A failure inside the rounds still gives an outcome, because the log exists by then and has to
  // be closed with the reason.
  ASSERT_TRUE(out.has_value());
  const auto records = log::read_records(h.deps.log_dir, out->run_id).records;
  EXPECT_EQ(records.back()["outcome"], "failed");
  EXPECT_EQ(records.back()["summary"], kCutOff);
}

TEST(PlanTurn, TheProvidersCredentialNeverReachesTheLogHoweverShort) {
  TurnHarness h;
  auto resolver = std::make_shared<Resolver>();
  resolver->key = "gq7Hx";  // too short for the process scrubber and shaped like no known key
  h.deps.credentials = resolver;
  h.model->script = {{.text = "Noted."}};
  // The key stands in the user's own words here, so removing just the authorization header from
  // the log would not be enough.
  auto out = plan_turn(h.request("take a photo; my key is gq7Hx"), h.deps, h.sink, h.stop);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  const std::string file = rdv_fixtures::file_text(out->log_path);
  EXPECT_EQ(file.find("gq7Hx"), std::string::npos) << file;
  // Finding the redacted sentence shows that the request text was logged, so the check above did
  // not pass merely because the text was missing.
  EXPECT_NE(file.find("my key is <redacted>"), std::string::npos) << file;
}

}  // namespace
}  // namespace rudivedava::assistant::agent
