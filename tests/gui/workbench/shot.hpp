#pragma once
// A workbench started for a screenshot run, over the session the test
// answers: the scene's words taken at start-up, its fixture cameras
// connected and started when the test says.

#include <filesystem>

#include <gtest/gtest.h>

#include "rig.hpp"

namespace rudivedava::gui {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    char tmpl[] = "/tmp/rdv-shot-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Folder() { fs::remove_all(path); }
};

ScreenshotLaunch request(const fs::path& output, std::optional<std::string> scene = std::nullopt,
                         std::uint32_t frames = 1, std::uint32_t fps = 8, std::uint32_t cameras = 1) {
  ScreenshotLaunch s;
  s.output = output;
  s.frames = frames;
  s.interval = std::chrono::nanoseconds(1'000'000'000 / fps);
  s.fixture_cameras = cameras;
  s.scene = std::move(scene);
  s.outcome->set(scene::kWindowClosed);
  return s;
}

// A workbench started for a screenshot run.
struct Shot {
  Rig rig;
  Folder folder;
  ScreenshotLaunch shot;
  Workbench w{rig.launch.families.get(), rig.launch.efficiency.get(), rig.monitor};
  Task started;

  explicit Shot(ScreenshotLaunch s, std::function<void(Rig&)> before = nullptr) : shot(std::move(s)) {
    rig.launch.screenshot = shot;
    if (before) before(rig);
    w = rig.boot();
    started = Inside::start_screenshot(w, shot);
  }
  Task tick(std::chrono::nanoseconds later = {}) {
    rig.clock += later;
    return rig.tick(w);
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (auto& s : rig.stub->sent) {
      const auto* connect = std::get_if<session::Connect>(&s.fields);
      out.push_back(s.op + " " + (connect ? connect->camera : s.camera.value_or("-")));
    }
    return out;
  }
  // What the session answers an operation the run sends: a connect, a
  // stream start and a switch to automatic control as they do; any other
  // with an empty document.
  static json::Value answer_to(const session::Fields& fields) {
    if (std::holds_alternative<session::Connect>(fields)) return {{"connected", nullptr}, {"worker_pid", 7}};
    if (std::holds_alternative<session::Start>(fields)) return {{"streaming", true}};
    if (std::holds_alternative<session::Auto>(fields)) return {{"auto", auto_::AutoStatus{}.to_value()}};
    return json::Value::object();
  }
  // Answers every operation sent so far; the connects the run started
  // with answer as the connect bar's messages.
  void answer_all() {
    for (auto& s : rig.stub->sent)
      try {
        s.reply.set_value(answer_to(s.fields));
      } catch (const std::future_error&) {
      }
    if (started.empty()) return;
    if (const auto answer = yielded<msg::ConnectBar>(std::exchange(started, Task{}))) w.update_window(*answer);
  }
  // Answers every operation sent so far, and hands the run the answers to
  // its own stream starts that the task brings.
  void answer_starts(const Task& starts) {
    answer_all();
    const std::size_t count = w.screenshot_run->camera_requests;
    for (const auto& a : yielded_all<msg::ScreenshotCameraAnswered>(starts, count)) w.update_window(a);
  }
  void stream(std::uint64_t frames) {
    for (auto& c : rig.stub->state.cameras) {
      c.streaming = true;
      c.frames = frames;
    }
  }
  std::optional<std::string> outcome() { return w.screenshot_run ? w.screenshot_run->outcome->take() : shot.outcome->take(); }
};

// Connects the fixture camera and starts it, the start answered as the
// run's message; the run then waits for its stream.
[[maybe_unused]] void connected(Shot& run) {
  run.rig.stub->connect("sim:0", false);
  run.answer_all();
  const Task starts = run.tick();
  ASSERT_EQ(run.sent().back(), "start sim:0");
  run.answer_starts(starts);
  ASSERT_EQ(run.w.screenshot_run->camera_requests, 0u);
}

}  // namespace
}  // namespace rudivedava::gui
