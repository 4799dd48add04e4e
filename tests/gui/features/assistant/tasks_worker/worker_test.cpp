// The task thread and review jobs with scripted services: the bounded event
// channel, the one Finished, approvals through the real channel approver
// with the typed secret reaching the tool and gone afterwards, and the
// pictures decoded for the sheet.

#include "gui/features/assistant/tasks_worker/tasks_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "assistant/http/provider_error.hpp"
#include "capture_file/png.hpp"
#include "fixtures/wait_for.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::assistant::tasks_worker {
namespace {

using rdv_fixtures::wait_for;
namespace approval = rudivedava::assistant::approval;
namespace alog = rudivedava::assistant::log;

// Scripted services: `script` plays the task on the task thread.
struct Scripted final : Services {
  using Script = std::function<Result<run::FinalReport>(const run::RunControl&, GuiApprover&, const run::EventSink&)>;
  Script script;
  std::vector<alog::RunSummary> past;

  session::SessionActor human_actor() const override { return {"desktop:1", "Desktop 1", session::ActorKind::human}; }
  Result<tools::context::Context> gather() const override { return unexpected(Error("no context here")); }
  Result<run::FinalReport> run(rudivedava::assistant::settings::Settings, run::RunRequest, const run::RunControl& control,
                               std::shared_ptr<GuiApprover> approver, const run::EventSink& events) const override {
    return script(control, *approver, events);
  }
  Result<json::Value, ApplyFailure> apply(const PlanSteps&, const std::vector<tools::exec::Checked>&, const Review&,
                                          const std::shared_ptr<std::atomic<bool>>&) const override {
    return json::Value{{"completed", json::Value::array()}};
  }
  Result<std::vector<alog::RunSummary>> runs() const override { return past; }
  Result<std::vector<json::Value>> read_log(std::string_view) const override {
    return std::vector<json::Value>{json::Value{{"a", 1}}, json::Value{{"b", 2}}};
  }
  Result<std::optional<std::filesystem::path>> export_log(std::string_view) const override {
    return unexpected(Error("disk full"));
  }
};

// Drains the handle's events until Finished, within a bound.
std::vector<Event> drain(WorkerHandle& h) {
  std::vector<Event> out;
  wait_for([&] {
    std::optional<Event> e;
    while (h.events.try_receive(e) == Bounded<Event>::Poll::value) out.push_back(std::move(*e));
    return !out.empty() && std::holds_alternative<event::Finished>(out.back());
  });
  return out;
}

std::size_t finished_count(const std::vector<Event>& events) {
  return std::count_if(events.begin(), events.end(), [](const Event& e) { return std::holds_alternative<event::Finished>(e); });
}

TEST(TaskWorker, AFailedStartEndsWithOneFinishedCarryingItsText) {
  runtime::Threads threads;
  auto handle = start(threads, std::make_shared<Unavailable>(), {}, {});
  ASSERT_TRUE(handle);
  auto events = drain(*handle);
  ASSERT_EQ(events.size(), 1u);
  const auto& f = std::get<event::Finished>(events[0]);
  EXPECT_EQ(f.error, kOpenSession);
  EXPECT_EQ(f.provider_message, std::nullopt);
  EXPECT_TRUE(handle->finished->load());
  std::optional<Event> none;
  EXPECT_TRUE(wait_for([&] { return handle->events.try_receive(none) == Bounded<Event>::Poll::disconnected; }));
}

TEST(TaskWorker, HoldsTheTaskAtThe33rdUndeliveredEvent) {
  runtime::Threads threads;
  auto services = std::make_shared<Scripted>();
  std::atomic<int> sent = 0;
  services->script = [&](const run::RunControl&, GuiApprover&, const run::EventSink& sink) -> Result<run::FinalReport> {
    for (int i = 0; i < 40; ++i) {
      sink(run::TaskEvent{run::ProgressEvent{run::ProgressEvent::Text{std::to_string(i)}}});
      sent = i + 1;
    }
    sink(run::TaskEvent{run::ProgressEvent{run::ProgressEvent::UsageReport{}}});  // not forwarded
    sink(run::TaskEvent{run::TaskEvent::Finished{run::FinalReport{}}});
    return run::FinalReport{};
  };
  auto handle = start(threads, services, {}, {});
  ASSERT_TRUE(handle);
  ASSERT_TRUE(wait_for([&] { return sent == 32; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sent, 32) << "the 33rd event waits for room";
  std::optional<Event> first;
  ASSERT_EQ(handle->events.try_receive(first), Bounded<Event>::Poll::value);
  EXPECT_EQ(std::get<event::Text>(*first).text, "0");
  EXPECT_TRUE(wait_for([&] { return sent == 33; }));

  auto rest = drain(*handle);
  ASSERT_EQ(rest.size(), 39u + 2u);
  for (int i = 1; i < 40; ++i) EXPECT_EQ(std::get<event::Text>(rest[i - 1]).text, std::to_string(i));
  EXPECT_TRUE(std::holds_alternative<event::Summary>(rest[39]));
  const auto& f = std::get<event::Finished>(rest[40]);
  EXPECT_EQ(f.error, std::nullopt);
  EXPECT_EQ(f.provider_message, std::nullopt);
  EXPECT_EQ(finished_count(rest), 1u);
}

TEST(TaskWorker, ClosingTheWindowStopsAHeldTaskAndJoinsIt) {
  auto services = std::make_shared<Scripted>();
  std::atomic<bool> stop_seen = false;
  services->script = [&](const run::RunControl& control, GuiApprover&, const run::EventSink& sink) -> Result<run::FinalReport> {
    for (int i = 0; i < 100 && !control.shared().stop.load(); ++i)
      sink(run::TaskEvent{run::ProgressEvent{run::ProgressEvent::Notice{"n"}}});
    stop_seen = control.shared().stop.load();
    return unexpected(Error("stopped"));
  };
  std::optional<WorkerHandle> handle;
  {
    runtime::Threads threads(std::chrono::seconds(5));
    auto started = start(threads, services, {}, {});
    ASSERT_TRUE(started);
    handle.emplace(std::move(*started));
    // Nobody drains: the task waits at 32 until the threads stop.
  }
  EXPECT_TRUE(stop_seen);
  EXPECT_TRUE(handle->finished->load());
}

TEST(TaskWorker, ApprovalSecretReachesTheToolOnlyForItsRequest) {
  runtime::Threads threads;
  auto services = std::make_shared<Scripted>();
  std::optional<std::string> seen_by_tool, seen_by_later_tool;
  approval::ApprovalDecision decision;
  services->script = [&](const run::RunControl&, GuiApprover& approver, const run::EventSink&) -> Result<run::FinalReport> {
    approval::ApprovalRequest request;
    request.run_id = "run-1";
    request.request_id = 1;
    request.call_id = 7;
    request.needs_typed_value = true;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    decision = approver.request(request, stop, std::chrono::seconds(5));
    seen_by_tool = approver.secrets()->secret(7, "password");
    // The next request clears what was typed for the last one.
    request.request_id = 2;
    approver.request(request, stop, std::chrono::milliseconds(20));
    seen_by_later_tool = approver.secrets()->secret(7, "password");
    return run::FinalReport{};
  };
  auto handle = start(threads, services, {}, {});
  ASSERT_TRUE(handle);
  std::optional<approval::ApprovalRequest> asked;
  ASSERT_TRUE(wait_for([&] { return (asked = handle->approvals.receive(std::chrono::milliseconds(0))).has_value(); }));
  handle->approver->secrets()->store(asked->call_id, std::string(kTypedField), sys::SecretBuffer("s3cret"));
  ASSERT_TRUE(handle->approver->approver()->respond(
      asked->run_id, asked->request_id, approval::ApprovalDecision::approved(services->human_actor(), false)));
  auto events = drain(*handle);
  EXPECT_EQ(decision.kind, approval::ApprovalDecision::Kind::approved);
  EXPECT_EQ(seen_by_tool, "s3cret");
  EXPECT_EQ(seen_by_later_tool, std::nullopt);
  EXPECT_EQ(handle->approver->secrets()->size(), 0u);
  // An answer to a request no longer waiting is not delivered.
  EXPECT_FALSE(handle->approver->approver()->respond("run-1", 1, approval::ApprovalDecision::denied({})));
}

TEST(TaskWorker, FinishedCarriesTheProviderMessageBesideTheText) {
  runtime::Threads threads;
  auto services = std::make_shared<Scripted>();
  services->script = [](const run::RunControl&, GuiApprover&, const run::EventSink&) -> Result<run::FinalReport> {
    rudivedava::assistant::http::ProviderError p;
    p.kind = rudivedava::assistant::http::ProviderErrorKind::auth;
    p.status = 401;
    p.provider_message = "Incorrect API key provided";
    return unexpected(rudivedava::assistant::http::ProviderError::error(p).context(
        "Could not reach https://user:pw@example.com/v1"));
  };
  auto handle = start(threads, services, {}, {});
  ASSERT_TRUE(handle);
  auto events = drain(*handle);
  ASSERT_EQ(events.size(), 1u);
  const auto& f = std::get<event::Finished>(events[0]);
  ASSERT_TRUE(f.error);
  EXPECT_EQ(f.error->find("pw@"), std::string::npos) << *f.error;
  EXPECT_EQ(f.provider_message, "Incorrect API key provided");
}

TEST(ReviewJobs, AnswerOnceEach) {
  runtime::Threads threads;
  auto services = std::make_shared<Scripted>();
  auto summary = [](std::string id, bool complete, bool active) {
    alog::RunSummary s;
    s.run_id = std::move(id);
    s.complete = complete;
    s.active = active;
    return s;
  };
  auto answer = [&](ReviewJob job) {
    auto rx = start_job(threads, services, std::move(job), std::make_shared<std::atomic<bool>>(false));
    EXPECT_TRUE(rx);
    std::optional<ReviewResult> got;
    EXPECT_TRUE(wait_for([&] { return rx->try_receive(got) == jobs::Channel<ReviewResult>::Poll::value; }));
    std::optional<ReviewResult> second;
    EXPECT_TRUE(wait_for([&] { return rx->try_receive(second) == jobs::Channel<ReviewResult>::Poll::disconnected; }));
    return *got;
  };
  auto latest_id = [&] {
    auto r = std::get<result::LatestRun>(answer(job::LatestRun{})).run;
    return r && *r ? (*r)->run_id : std::string("nothing");
  };
  EXPECT_EQ(latest_id(), "nothing");
  services->past = {summary("done", true, false), summary("running", false, true)};
  EXPECT_EQ(latest_id(), "nothing");
  services->past.push_back(summary("cut", false, false));
  services->past.push_back(summary("older", false, false));
  EXPECT_EQ(latest_id(), "cut");

  auto log = std::get<result::Log>(answer(job::ReadLog{"r"}));
  EXPECT_TRUE(log.ok);
  EXPECT_EQ(log.text, "{\"a\":1}\n{\"b\":2}\n");
  EXPECT_EQ(std::get<result::Exported>(answer(job::ExportLog{"r"})).path.error(), "disk full");
  EXPECT_EQ(std::get<result::PlanFailed>(answer(job::PlanRestore{})).error, "no context here");
  EXPECT_TRUE(std::get<result::Applied>(answer(job::Apply{})).completed);
}

TEST(ImageEvents, DecodeOnlyPicturesWithinTheDisplayBounds) {
  const std::uint8_t pixel[3] = {10, 20, 30};
  const auto png = frame::encode_png(pixel, 1, 1, 3, {});
  const std::string png_bytes(png.begin(), png.end());
  auto small = image_event("cam", "image/png", png_bytes, 1, 1);
  ASSERT_TRUE(small.picture);
  EXPECT_EQ(small.picture->rgba, (std::vector<std::uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(small.bytes, png_bytes.size());

  struct Case {
    const char* why;
    const char* media;
    std::uint32_t w, h;
  };
  const Case refused[] = {
      {"too large a side", "image/jpeg", 4000, 3000},
      {"declared size differs", "image/png", 2, 1},
      {"not a picture type", "image/gif", 1, 1},
      {"zero side", "image/png", 0, 1},
  };
  for (const auto& c : refused) {
    auto e = image_event("rtsp://admin:pw@cam/1", c.media, png_bytes, c.w, c.h);
    EXPECT_FALSE(e.picture) << c.why;
    EXPECT_EQ(e.width, c.w) << c.why;
    EXPECT_EQ(e.camera.find("pw@"), std::string::npos) << c.why;
  }
  const std::string big(1'572'865, 'x');
  EXPECT_FALSE(image_event("cam", "image/png", big, 1, 1).picture);
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks_worker
