/*
 * Runs the snapshot source against a local HTTP server and checks what each fetch turns into and
 * when it happens. A test sets `Hub::answer`, opens a session on `Hub::source` and calls `next`;
 * `outcome` makes the result comparable text, and `fetches` shows whether a request reached the
 * server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixtures/fake_hub.hpp"
#include "fixtures/hub_pictures.hpp"
#include "hubs/homeassistant/homeassistant.hpp"
#include "hubs/sources/hub_sources.hpp"
#include "sys/secret.hpp"

namespace rudivedava::hubs::sources {
namespace {

using namespace std::chrono_literals;

struct Hub {
  std::atomic<int> fetches{0};
  std::function<std::string()> answer;
  // Declared after `fetches` and `answer`, which its handler uses, so it is built after them and
  // destroyed before them. `answer` has to be set before the first request, since calling an empty
  // `std::function` throws.
  rdv_fixtures::HttpServer server{[this](const rdv_fixtures::HttpRequest&) {
    ++fetches;
    return answer();
  }};

  std::shared_ptr<SnapshotSource> source(double fps = 1.0) {
    registry::Hub h;
    h.name = "home";
    h.kind = registry::Kind::home_assistant;
    h.url = "http://127.0.0.1:" + std::to_string(server.port());
    auto token = std::make_shared<const secret::Secret>(
        secret::Secret::make(registry::Kind::home_assistant, sys::SecretBuffer("token-of-the-test-hub")));
    auto s = std::make_shared<SnapshotSource>();
    s->request.path = "/api/camera_proxy/camera.door";
    s->request.what = "the camera image";
    s->request.accept = "image/*";
    s->request.limits.body_cap = 33'554'432;
    s->camera = "camera camera.door on hub home";
    s->access = std::make_shared<homeassistant::HaAccess>(h, client::connection(h), token, "camera.door");
    s->fps = fps;
    s->offline_header = "x-frigate-offline";
    return s;
  }
};

std::string outcome(Result<pump::Next, pump::Failure> r) {
  if (!r) return "fail: " + r.error().message;
  if (auto* f = std::get_if<types::Frame>(&*r)) return "frame " + std::to_string(f->width);
  return std::string("skip: ") + std::get<pump::Skip>(*r).reason;
}

TEST(SnapshotSource, AnswersBecomeFramesSkipsOrFailures) {
  Hub hub;
  const std::string jpeg = rdv_fixtures::make_jpeg(12, 4);
  struct Row {
    std::string answer;
    std::string outcome;
  } rows[] = {
      {rdv_fixtures::jpeg_answer(jpeg), "frame 12"},
      {rdv_fixtures::jpeg_answer(jpeg, "X-Frigate-Offline: TRUE\r\n"), "skip: the hub reports the camera offline"},
      {rdv_fixtures::jpeg_answer("GIF89a...."), "skip: the image is neither JPEG nor PNG"},
      {rdv_fixtures::jpeg_answer(""), "fail: camera camera.door on hub home returned an empty image"},
      {rdv_fixtures::json_answer(404, "{}"),
       "fail: camera camera.door not found on hub home; list cameras with `rudivedava hub cameras home`"},
  };
  // An interval of 1 ms keeps the waits between the rows negligible.
  auto source = hub.source(1000.0);
  pump::Signals signals;
  auto session = *source->open(signals);
  // One session serves all rows, so a skip or a failure must leave it able to fetch again.
  for (const auto& row : rows) {
    hub.answer = [&] { return row.answer; };
    EXPECT_EQ(outcome(session->next(signals)), row.outcome);
  }
}

TEST(SnapshotSource, WaitsItsIntervalUnlessWokenAndStopsWhenCancelled) {
  Hub hub;
  const std::string jpeg = rdv_fixtures::make_jpeg(4, 4);
  hub.answer = [&] { return rdv_fixtures::jpeg_answer(jpeg); };
  auto source = hub.source(0.01);  // every 100 s
  pump::Signals signals;
  auto session = *source->open(signals);
  EXPECT_FALSE(session->continuous());
  EXPECT_EQ(outcome(session->next(signals)), "frame 4");  // the first at once
  std::jthread waker([&] {
    std::this_thread::sleep_for(50ms);
    // The request is counted before the wake, so the session finds it when it looks; `seen` then
    // catches up to 1.
    signals.wake->requests.fetch_add(1);
    signals.wake->wake();
  });
  EXPECT_EQ(outcome(session->next(signals)), "frame 4");  // woken long before its 100 s
  EXPECT_EQ(signals.seen.load(), 1u);
  EXPECT_EQ(hub.fetches.load(), 2);
  signals.cancel->cancel();
  // Cancelling wins over the interval: `next` fails without another fetch, and the count stays at
  // 2.
  EXPECT_EQ(outcome(session->next(signals)), "fail: cancelled");
  EXPECT_EQ(hub.fetches.load(), 2);
}

}  // namespace
}  // namespace rudivedava::hubs::sources
