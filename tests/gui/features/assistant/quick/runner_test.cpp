// The Quick Command's runner: event images decoded only within their limits
// and as declared, the bounded channel a worker reports over, and the jobs
// against the services without a session, each ending in exactly one
// final event before its channel reports the worker gone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixtures/hub_pictures.hpp"
#include "assistant/http/provider_error.hpp"
#include "gui/features/assistant/quick/runner.hpp"
#include "runtime/threads.hpp"
#include "gui/features/assistant/quick/calls.hpp"

namespace rudivedava::gui::features::assistant::runner {
namespace {

using namespace std::chrono_literals;

tools::read::Image image(std::string mime, std::string bytes, std::uint32_t w, std::uint32_t h,
                         std::string caption = "frame") {
  return tools::read::Image{std::move(caption), std::move(mime), std::make_shared<const std::string>(std::move(bytes)), w, h};
}

std::string png(std::uint32_t w, std::uint32_t h, int depth, int type, std::vector<std::uint8_t> samples,
                std::vector<png_color> palette = {}) {
  return rdv_fixtures::make_png(w, h, depth, type, samples, false, palette);
}

TEST(DecodeImage, ConvertsEachColourTypeToPremultipliedRgba) {
  struct Case {
    const char* name;
    std::string png;
    std::vector<std::uint8_t> rgba;
  } cases[] = {
      {"gray", png(1, 1, 8, PNG_COLOR_TYPE_GRAY, {200}), {200, 200, 200, 255}},
      {"gray alpha", png(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {200, 0}), {0, 0, 0, 0}},
      {"half-transparent rgba", png(1, 1, 8, PNG_COLOR_TYPE_RGBA, {200, 100, 0, 128}), {100, 50, 0, 128}},
      {"rgb", png(1, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3}), {1, 2, 3, 255}},
      {"rgba", png(1, 1, 8, PNG_COLOR_TYPE_RGBA, {255, 100, 0, 255}), {255, 100, 0, 255}},
      {"indexed colour", png(1, 1, 8, PNG_COLOR_TYPE_PALETTE, {0}, {png_color{1, 2, 3}}), {1, 2, 3, 255}},
      {"16-bit gray, its high bytes", png(1, 1, 16, PNG_COLOR_TYPE_GRAY, {0x12, 0x34}), {0x12, 0x12, 0x12, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = sheet::decode_image(image("image/png", c.png, 1, 1));
    ASSERT_TRUE(out.image);
    EXPECT_EQ(*out.image->pixels, c.rgba);
  }
  const auto jpeg = sheet::decode_image(image("image/jpeg", rdv_fixtures::make_jpeg(16, 8), 16, 8));
  ASSERT_TRUE(jpeg.image);
  EXPECT_EQ(jpeg.image->width, 16u);
  EXPECT_EQ(jpeg.image->pixels->size(), 16u * 8 * 4);
}

TEST(DecodeImage, KeepsWhatItCannotDecodeWithoutAPicture) {
  const std::string good = png(2, 2, 8, PNG_COLOR_TYPE_RGB, std::vector<std::uint8_t>(12, 9));
  struct Case {
    const char* name;
    tools::read::Image in;
  } cases[] = {
      {"declared size differs", image("image/png", good, 3, 2)},
      {"a jpeg declared a png", image("image/png", rdv_fixtures::make_jpeg(16, 8), 16, 8)},
      {"a png over 2048 a side, declared smaller",
       image("image/png", png(2049, 1, 8, PNG_COLOR_TYPE_GRAY, std::vector<std::uint8_t>(2049, 0)), 2048, 1)},
      {"webp", image("image/webp", "RIFF....WEBP", 1, 1)},
      {"2049 wide", image("image/png", good, 2049, 2)},
      {"over 1.5 MiB", image("image/png", good + std::string(sheet::kMaxEncodedBytes, '\0'), 2, 2)},
      {"jpeg of another size", image("image/jpeg", rdv_fixtures::make_jpeg(16, 8), 8, 8)},
      {"not a png", image("image/png", "junk", 2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = sheet::decode_image(c.in);
    EXPECT_FALSE(out.image);
    EXPECT_EQ(out.label, "frame");
    EXPECT_EQ(out.mime, c.in.mime);
    EXPECT_EQ(out.width, c.in.width);
    EXPECT_EQ(out.data, c.in.data);
  }
  const auto redacted = sheet::decode_image(image("image/webp", "", 1, 1, "rtsp://me:pw@example.com/x"));
  EXPECT_EQ(redacted.label.find("pw"), std::string::npos);
}

TEST(Channel, AWorkerAheadByACapacityWaitsForTheWindow) {
  auto [tx, rx] = Channel<int>::make(kChannelCapacity);
  runtime::Threads threads;
  std::atomic<int> sent{0};
  auto sender = std::make_shared<Channel<int>::Sender>(std::move(tx));
  threads.start("rdv-test-sender", [&, sender](std::stop_token stop) mutable {
    for (int i = 0; i < 40; ++i)
      if (sender->send(i, stop)) ++sent;
    sender.reset();
  });
  sender.reset();  // the worker holds the only sending end
  for (int spin = 0; spin < 500 && sent.load() < 32; ++spin) std::this_thread::sleep_for(2ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sent.load(), 32) << "the 33rd waits";
  std::optional<int> v;
  int read = 0;
  for (int spin = 0; spin < 2000 && read < 40; ++spin) {
    const auto poll = rx.try_receive(v);
    if (poll == Channel<int>::Poll::value) {
      EXPECT_EQ(*v, read++);
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_EQ(read, 40);
  for (int spin = 0; spin < 500 && rx.try_receive(v) != Channel<int>::Poll::disconnected; ++spin)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(rx.try_receive(v), Channel<int>::Poll::disconnected);
}

TEST(Channel, AWaitingWorkerGivesUpWhenTheWindowLetsGoOrItsThreadStops) {
  auto made = Channel<int>::make(1);
  auto rx = std::make_optional(std::move(made.second));
  runtime::Threads threads;
  std::atomic<bool> second{true};
  auto sender = std::make_shared<Channel<int>::Sender>(std::move(made.first));
  threads.start("rdv-test-sender", [&, sender](std::stop_token stop) {
    (void)sender->send(1, stop);
    second = sender->send(2, stop);
  });
  std::this_thread::sleep_for(20ms);
  rx.reset();
  EXPECT_TRUE(threads.stop().empty());
  EXPECT_FALSE(second.load());

  // A thread asked to stop gives up its wait as well.
  auto full = Channel<int>::make(1);
  auto held = std::make_shared<Channel<int>::Sender>(std::move(full.first));
  runtime::Threads stopping;
  std::atomic<bool> kept{true};
  stopping.start("rdv-test-sender", [&, held](std::stop_token stop) {
    (void)held->send(1, stop);
    kept = held->send(2, stop);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(stopping.stop().empty());
  EXPECT_FALSE(kept.load());
}

// Drains a channel whose worker has ended.
template <class T>
std::vector<T> drain(typename Channel<T>::Receiver& rx) {
  std::vector<T> out;
  std::optional<T> v;
  while (rx.try_receive(v) == Channel<T>::Poll::value) out.push_back(std::move(*v));
  EXPECT_EQ(rx.try_receive(v), Channel<T>::Poll::disconnected);
  return out;
}

TEST(Unavailable, EveryJobFailsAtOnceWithOneFinalAnswer) {
  const SharedServices none = std::make_shared<Unavailable>();
  EXPECT_EQ(none->actor_id(), std::nullopt);

  auto turned = turn(none, {}, {}, nullptr, std::make_shared<agent::Stop>(false));
  ASSERT_TRUE(turned);
  auto events = drain<TurnEvent>(*turned);
  ASSERT_EQ(events.size(), 1u);
  const auto& finished = std::get<turn_event::Finished>(events[0]);
  EXPECT_EQ(std::get<Failure>(finished.result), (Failure{std::string(kNotConfigured), std::nullopt}));

  auto gathered = gather(none);
  ASSERT_TRUE(gathered);
  auto details = drain<GatherResult>(*gathered);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(std::get<Failure>(details[0]).message, kNoSession);

  std::vector<tools::check::PlanStep> steps{{1, {"capture_photos", json::Value::object()}},
                                            {2, {"capture_photos", json::Value::object()}}};
  auto applied = apply(none, steps, {}, nullptr, std::make_shared<agent::Stop>(false));
  ASSERT_TRUE(applied);
  auto run = drain<ApplyEvent>(*applied);
  ASSERT_EQ(run.size(), 1u);
  const auto& end = std::get<apply_event::Finished>(run[0]);
  const auto& failed = std::get<PlanFailed>(end.outcome);
  EXPECT_EQ(failed.error.text(), kNotConfigured);
  EXPECT_EQ(failed.failure.failed_step, 1u);
  EXPECT_EQ(failed.failure.step_count, 2u);
  EXPECT_EQ(end.context, nullptr);

  auto exported = export_plan(none, "/nonexistent/plan.json", {});
  ASSERT_TRUE(exported);
  auto written = drain<ExportResult>(*exported);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(std::get<ExportFailed>(written[0]).text, kNotConfigured);
}

// A provider that never answers: a request or a run waits on its stop
// flag, for at most ten seconds, on real threads.
class Silent final : public Services {
 public:
  explicit Silent(runtime::Threads& threads) : threads_(threads) {}
  std::optional<std::string> actor_id() const override { return std::nullopt; }
  Result<tools::context::Context> gather() const override { return unexpected(Error("no session")); }
  Result<agent::PlanTurnOutcome> turn(rudivedava::assistant::settings::Settings, agent::PlanRequest, SecretSource,
                                      const agent::ProgressSink&, const StopFlag& stop) const override {
    wait(*stop);
    return unexpected(Error("stopped"));
  }
  ApplyOutcome apply(std::vector<tools::check::PlanStep> steps, std::vector<tools::exec::Checked>, SecretSource,
                     const StepProgressSink&, const StopFlag& stop) const override {
    wait(*stop);
    return PlanFailed{tools::exec::PlanFailure{json::Value::array(), 1, steps.size()}, Error("stopped")};
  }
  ExportResult export_plan(const std::filesystem::path&, const tools::plan::PlanDocument&) const override {
    return ExportFailed{"no"};
  }
  bool start(std::string name, std::function<void(std::stop_token)> body) const override {
    threads_.start(std::move(name), std::move(body));
    return true;
  }

 private:
  static void wait(const agent::Stop& stop) {
    for (int i = 0; i < 10'000 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  runtime::Threads& threads_;
};

// The window's threads stopping (its close, Ctrl-C) stops a request and a
// run in flight at once, as Stop does, instead of waiting on the provider.
TEST(Runner, StoppingTheThreadsStopsARequestAndARunInFlight) {
  runtime::Threads threads;
  const SharedServices silent = std::make_shared<Silent>(threads);
  const auto asking = std::make_shared<agent::Stop>(false);
  const auto running = std::make_shared<agent::Stop>(false);
  auto turned = turn(silent, {}, {}, nullptr, asking);
  auto applied = apply(silent, {{1, {"capture_photos", json::Value::object()}}}, {}, nullptr, running);
  ASSERT_TRUE(turned && applied);
  threads.stop();
  EXPECT_TRUE(asking->load());
  EXPECT_TRUE(running->load());
  // Both workers have ended: their channels close.
  (void)drain<TurnEvent>(*turned);
  (void)drain<ApplyEvent>(*applied);
}

TEST(Runner, FailuresAreRedactedAndProviderWordsKept) {
  const Failure plain = failure_of(Error("rtsp://me:hunter2@example.com/live refused").context("could not connect"));
  EXPECT_EQ(plain.message.find("hunter2"), std::string::npos);
  EXPECT_TRUE(plain.message.starts_with("could not connect: ")) << plain.message;
  EXPECT_EQ(plain.provider_message, std::nullopt);

  rudivedava::assistant::http::ProviderError refused;
  refused.kind = rudivedava::assistant::http::ProviderErrorKind::rejected;
  refused.provider_message = "model not allowed";
  refused.show_message = true;
  const Failure provider = failure_of(rudivedava::assistant::http::ProviderError::error(refused));
  EXPECT_EQ(provider.message, refused.text());
  EXPECT_EQ(provider.provider_message, "model not allowed");

  EXPECT_EQ(assistant_actor("desktop:42").id, "assistant:desktop:42");
  EXPECT_EQ(assistant_actor("desktop:42").kind, session::ActorKind::agent);
}

TEST(Runner, APlanWithStreamCredentialsIsRefusedBeforeAnyDialog) {
  tools::plan::PlanDocument doc;
  doc.calls.push_back({"stream_to_url", rdv_quick_tests::args("stream_to_url", {{"camera", "sim:0"},
                                                                               {"url", "rtmp://user:secret@example.com/live"}})});
  const auto refused = export_refusal(doc);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "This plan file contains stream credentials. Remove them before exporting the plan.");
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::runner
