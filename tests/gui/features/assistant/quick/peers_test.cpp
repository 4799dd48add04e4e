// The Quick Command against real peers: a session with the simulator's
// sim:0 connected and the fake provider on loopback as the OpenAI-compatible
// service. A request becomes a plan step without the plan's credentials or
// the typed stream password ever reaching the provider, and the reviewed
// plan runs on the session.
#include <gtest/gtest.h>

#include <thread>

#include "assistant/client/client.hpp"
#include "fixtures/fake_provider.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/worker_session.hpp"
#include "gui/features/assistant/quick/quick.hpp"
#include "gui/features/assistant/quick/calls.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "tools/catalogue.hpp"
#include "tools/context/system.hpp"

namespace rudivedava::gui::features::assistant::quick {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::FakeProvider;
using rdv_fixtures::KeyCheck;
using rdv_fixtures::Step;

using rdv_quick_tests::args;

// A chat-completions reply that calls one tool, then one with text.
std::string tool_call(const char* name, const json::Value& arguments) {
  json::Value call{{"id", "call_1"}, {"type", "function"},
                   {"function", {{"name", name}, {"arguments", json::dump(arguments)}}}};
  return json::dump(json::Value{
      {"choices", json::Value::array({{{"index", 0},
                                       {"finish_reason", "tool_calls"},
                                       {"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", {call}}}}}})},
      {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 10}}}});
}
std::string text(const char* words) {
  return json::dump(json::Value{
      {"choices", json::Value::array({{{"index", 0},
                                       {"finish_reason", "stop"},
                                       {"message", {{"role", "assistant"}, {"content", words}}}}})},
      {"usage", {{"prompt_tokens", 150}, {"completion_tokens", 8}}}});
}

// Polls the record as the window's tick would until `done`, within 60 s.
template <class Done>
bool tick_until(QuickCommand& q, Done done) {
  for (int i = 0; i < 3000 && !done(); ++i) {
    q.handle_event(std::chrono::steady_clock::now());
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

TEST(QuickPeers, ARequestBecomesAPlanThatRunsOnTheSession) {
  rdv_fixtures::WorkerSession env{"rdv-quick-peers"};
  rdv_fixtures::ScopedEnv key{"RUDIVEDAVA_AI_API_KEY", "local-key"};
  rdv_fixtures::TempDir captures("rdv-quick-captures");
  auto handle = session::SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(),
                                               rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  const json::Value connected =
      handle.request(session::SessionCommand::from_json_slice(R"({"op":"connect","camera":"sim:0","timeout_ms":10000})"));
  ASSERT_EQ(connected["connected"]["id"], "sim:0") << connected.dump();

  FakeProvider provider(KeyCheck::bearer("local-key"));
  runtime::Threads threads;
  rudivedava::assistant::credentials::TokenCache tokens;
  runner::NativeParts parts;
  parts.actor = runner::assistant_actor("desktop:1");
  parts.capture_root = captures.path();
  parts.forward_codec = "h264";
  parts.forward_bitrate = "4M";
  parts.forward_fps = 30;
  parts.session = std::make_shared<session::LocalClient>(handle);
  parts.sources = std::make_shared<tools::context::System>(*rdv_fixtures::programs(), rdv_fixtures::families(),
                                                           rdv_fixtures::ledgers());
  auto native = std::make_shared<runner::NativeServices>(std::move(parts), threads, tokens,
                                                         std::make_shared<rudivedava::assistant::vision::VisionCache>());
  auto [ca, connect_to] = provider.network();
  native->set_http_for_test(
      std::make_shared<const rudivedava::assistant::http::Http>(rudivedava::assistant::http::Http::create_for_test({ca, connect_to})));

  QuickCommand q;
  q.services = native;
  const auto custom = *rudivedava::assistant::provider::ProviderId::from_text("custom");
  q.settings.provider = custom;
  rudivedava::assistant::provider::ProviderSettings chosen;
  chosen.base_url = provider.url("/v1");
  chosen.model = "local-model";
  q.settings.providers[custom] = chosen;

  // A plan that already holds a stream with credentials in its address and
  // a password typed into its card.
  (void)q.plan.propose({"stream_to_url", args("stream_to_url", {{"camera", "sim:0"},
                                                                {"url", "rtsp://viewer:hunter2@example.com/live"}})});
  q.update(input::Open{true}, std::chrono::steady_clock::now());
  ASSERT_TRUE(tick_until(q, [&] { return q.context.has_value(); })) << q.error.value_or("");
  q.update(input::SetSecret{1, "password", sys::SecretBuffer("s3cret-pass")}, std::chrono::steady_clock::now());

  provider.push(Step::ok(
      tool_call("capture_photos", args("capture_photos", {{"camera", "sim:0"}, {"count", 1}, {"replace_step", nullptr}}))));
  provider.push(Step::ok(text("I planned one photo.")));
  q.update(input::PromptChanged{"Take a photo"}, std::chrono::steady_clock::now());
  q.update(input::Send{}, std::chrono::steady_clock::now());
  ASSERT_TRUE(q.turn) << q.error.value_or("");
  EXPECT_EQ(q.status, "Asking OpenAI-compatible…");
  ASSERT_TRUE(tick_until(q, [&] { return !q.turn; }));
  EXPECT_EQ(q.status, "Ready") << q.error.value_or("");
  ASSERT_EQ(q.plan.steps().size(), 2u);
  EXPECT_EQ(q.plan.steps()[1].call.tool, "capture_photos");
  const auto* reply = std::get_if<entry::Reply>(&q.transcript.back());
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->text, "I planned one photo.");
  EXPECT_EQ(q.usage.input, 250u);

  const auto seen = provider.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.body.find("hunter2"), std::string::npos) << "plan arguments reach the model redacted";
    EXPECT_EQ(r.body.find("s3cret-pass"), std::string::npos) << "typed secrets never leave the window";
  }

  // The stream cannot run here; the photo can.
  q.update(input::RemoveStep{1}, std::chrono::steady_clock::now());
  ASSERT_TRUE(tick_until(q, [&] {
    return !q.plan.steps().empty() && q.plan.steps()[0].checked && !attention_text(q).has_value();
  })) << attention_text(q).value_or(std::pair<tools::StepId, std::string>{0, "none"}).second;
  q.update(input::RunPlan{q.plan.revision()}, std::chrono::steady_clock::now());
  ASSERT_TRUE(q.run) << q.error.value_or("");
  ASSERT_TRUE(tick_until(q, [&] { return !q.run; }));
  EXPECT_EQ(q.status, "Done") << q.error.value_or("");
  EXPECT_TRUE(q.plan.steps().empty());
  EXPECT_TRUE(std::holds_alternative<entry::Status>(q.transcript.back()));
  EXPECT_TRUE(q.context) << "gathered again after the run";
  EXPECT_TRUE(threads.stop().empty()) << "every worker ended";
  handle.shutdown();
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::quick
