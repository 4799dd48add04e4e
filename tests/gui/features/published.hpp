#pragma once
// What a feature's task publishes through a fake shell, waited for a
// bounded time (two thousand pumps of 2 ms): none when nothing came.

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "gui/platform/fake/fake.hpp"
#include "gui/task/basic_task.hpp"

namespace rudivedava::gui::features::fixtures {

template <class Msg>
std::optional<Msg> published(const BasicTask<Msg>& task) {
  auto got = std::make_shared<std::optional<Msg>>();
  platform::fake::Shell shell;
  task.run(shell, [got](Msg m) { *got = std::move(m); });
  struct Loop final : platform::EventHandler {
    void on_event(const platform::Event&) override {}
    void draw(platform::WindowId, platform::Renderer&) override {}
  } loop;
  for (int i = 0; i < 2000 && !*got; ++i) {
    shell.pump(loop);
    if (!*got) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return *got;
}

}  // namespace rudivedava::gui::features::fixtures
