// A 40-round assistant task against the bare work its rounds consist of.
//   task/40-rounds   run_blocking of a task whose model answers each round
//                    after 20 ms with one get_overview on a scripted host
//                    (and a remember note, which keeps the identical-call
//                    limit out of the way; the last adds finish_task); against the
//                    same 40 requests built, sent, waited for and parsed by
//                    the model session, with 40 direct get_overview reads,
//                    in one loop (target <= 1.1x): the runtime's own
//                    bookkeeping (log records, limiter, human-change
//                    passes, redaction) stays small beside a model round.
// Each iteration times the task and the reference alternately, so a change
// in the machine's load reaches both alike. The clock skips the pacing
// between rounds; the 20 ms of each reply are real.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "assistant/agent/deps.hpp"
#include "assistant/agent/session.hpp"
#include "assistant/protocol/wire.hpp"
#include "assistant/run/seed.hpp"
#include "assistant/run/task.hpp"
#include "common/ratio_reporter.hpp"
#include "common/scratch.hpp"
#include "fixtures/chat_model.hpp"
#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "runtime/threads.hpp"
#include "tools/read/read.hpp"

namespace {

namespace rdv = rudivedava;
namespace fs = std::filesystem;
using namespace rdv::assistant;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 40;
constexpr auto kReplyDelay = std::chrono::milliseconds(20);

// The wall clock with the task's waits skipped instead of slept.
class SkippingClock final : public agent::Clock {
 public:
  std::uint64_t now_ms() const override {
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(real.count()) + skipped_.load();
  }
  bool wait(agent::Duration d, const agent::Stop& stop) const override {
    if (stop.load()) return false;
    skipped_ += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    return true;
  }

 private:
  mutable std::atomic<std::uint64_t> skipped_ = 0;
};

class HostContext final : public agent::ContextSource {
 public:
  rdv::tools::context::Context gather(const rdv::tools::context::ToolHost& host) const override {
    return rdv_fixtures::ContextBuilder{}.snapshot(host.snapshot()).build();
  }
};

rdv::session::SessionSnapshot session_of_one_camera() {
  rdv_fixtures::SnapshotBuilder s;
  s.camera(rdv_fixtures::camera_info("sim:0"), 100);
  std::vector<rdv::genicam::FeatureInfo> features;
  for (const char* name : {"ExposureTime", "Gain", "Width", "Height"}) {
    rdv::genicam::FeatureInfo f;
    f.name = name;
    f.kind = "Float";
    f.writable = true;
    f.value = rdv::json::Value(100.0);
    features.push_back(f);
  }
  s.last().features = std::make_shared<const std::vector<rdv::genicam::FeatureInfo>>(std::move(features));
  return s.build();
}

// The last round finishes the task besides its overview.
rdv_fixtures::Said round_reply(int i) {
  std::vector<rdv_fixtures::Call> calls = {
      rdv_fixtures::Call{fmt::format("o{}", i), "get_overview"},
      rdv_fixtures::Call{fmt::format("r{}", i), "remember", {{"notes", fmt::format("round {} looked at the overview", i)}}}};
  if (i == kRounds - 1) calls.push_back(rdv_fixtures::finish_call());
  rdv_fixtures::Said s = rdv_fixtures::calls(std::move(calls));
  s.before = [] { std::this_thread::sleep_for(kReplyDelay); };
  return s;
}

struct Bench {
  fs::path dir = rdv_bench::scratch_root("assistant-task");
  std::shared_ptr<rdv_fixtures::ScriptedHost> host = std::make_shared<rdv_fixtures::ScriptedHost>(true, "cli:bench");
  std::shared_ptr<rdv_fixtures::ChatModel> model = std::make_shared<rdv_fixtures::ChatModel>();
  agent::Deps deps;
  rdv::runtime::Threads threads;
  run::CredentialWorkers workers{threads};

  Bench() {
    host->set_snapshot(session_of_one_camera());
    deps.host = host;
    deps.clock = std::make_shared<SkippingClock>();
    deps.context = std::make_shared<HostContext>();
    deps.sources = std::make_shared<rdv_fixtures::FakeSources>();
    deps.credentials = std::make_shared<rdv_fixtures::Resolver>();
    deps.http = std::make_shared<const http::Http>(http::Http::with_transport(model));
    deps.log_dir = dir / "runs";
    const auto groq = *provider::ProviderId::from_text("groq");
    deps.settings.provider = groq;
    provider::ProviderSettings s;
    s.model = "m-1";
    s.vision = provider::VisionSetting::off;
    deps.settings.providers[groq] = s;
  }

  void task() {
    for (int i = 0; i < kRounds; ++i) model->push(round_reply(i));
    run::RunRequest r;
    r.goal = "Look at the overview forty times, then finish.";
    r.scope.cameras = {"sim:0"};
    r.mode = run::TaskMode::autonomous;
    r.limits.max_rounds = kRounds;
    run::RunControl control;
    auto out = run::run_blocking(std::move(r), deps, std::make_shared<approval::DenyApprover>(rdv::session::SessionActor{
                                                         "cli:bench", "Bench", rdv::session::ActorKind::human}),
                                 control, [](const run::TaskEvent&) {}, run::TaskThreads{threads, workers});
    if (!out || out->outcome != run::OutcomeKind::finished || out->totals.rounds != kRounds) {
      fmt::print(stderr, "the task did not finish its rounds: {}\n", out ? out->summary : out.error().text());
      std::abort();
    }
  }

  // The same rounds without the task: requests built, sent and parsed by
  // the model session, and the overview read directly.
  void reference() {
    for (int i = 0; i < kRounds; ++i) model->push(round_reply(i));
    const agent::Stop stop = false;
    auto session = agent::ModelSession::open(deps, *deps.settings.provider, deps.settings.providers.begin()->second, true,
                                             false, std::nullopt, stop);
    if (!session) std::abort();
    // The task's own prompt and tools, so the bodies are the task's.
    conversation::Conversation conv(session->provider, session->model, run::task_system_prompt(),
                                    protocol::assistant_tools(true));
    if (!conv.append_user("Look at the overview forty times, then finish.", *session->wire)) std::abort();
    const rdv::tools::context::Context ctx = deps.gather(*host);
    for (int i = 0; i < kRounds; ++i) {
      auto reply = session->send(conv, deps, stop, std::nullopt);
      if (!reply) std::abort();
      std::vector<conversation::CallRecord> calls = reply->calls;
      if (!conv.push_reply(std::move(*reply))) std::abort();
      rdv::tools::read::ReadOptions options(rdv::tools::exec::Audience::model);
      auto read = rdv::tools::read::run_read(*host, ctx, rdv::tools::ToolCall{"get_overview", rdv::json::Value::object()}, options);
      if (!read) std::abort();
      // The task's results carry the remaining budget; so do these.
      const rdv::json::Value remaining = limits::Remaining{}.to_value();
      rdv::json::Value overview = read->value;
      overview["limits_remaining"] = remaining;
      std::vector<conversation::ResultRecord> results{
          {calls[0].id, calls[0].name, std::move(overview), false, {}},
          {calls[1].id, calls[1].name, {{"remembered", true}, {"limits_remaining", remaining}}, false, {}}};
      if (calls.size() > 2)
        results.push_back({calls[2].id, calls[2].name, {{"finished", true}, {"limits_remaining", remaining}}, false, {}});
      if (!conv.append_results(std::move(results), *session->wire, session->vision)) std::abort();
    }
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_Task(benchmark::State& st) {
  Bench b;
  Clock::duration ours{}, reference{};
  int round = 0;
  for (auto _ : st) {
    for (int k = 0; k < 2; ++k) {
      const auto t0 = Clock::now();
      if ((k + round) % 2 == 0) {
        b.task();
        ours += Clock::now() - t0;
      } else {
        b.reference();
        reference += Clock::now() - t0;
      }
    }
    ++round;
  }
  st.counters["ours_ms"] = ms(ours) / round;
  st.counters["reference_ms"] = ms(reference) / round;
  st.counters["ratio"] = ms(ours) / ms(reference);
}

BENCHMARK(BM_Task)->Name("task/40-rounds")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("a 40-round task / its 40 model rounds and overview reads",
                         "task/40-rounds/iterations:3/real_time", "target <= 1.1");
  benchmark::Shutdown();
  return 0;
}
