#pragma once
// What a benchmark's workbench window needs of its process: the efficiency
// decision of a roomy host with no override, and a resource monitor that
// outlives the window's workers.

#include <memory>

#include "fixtures/owner.hpp"
#include "gui/workbench/all_features.hpp"

namespace rdv_bench {

struct WindowHost {
  rudivedava::efficiency::HostFacts host{.cpu_cores = 8};
  rudivedava::efficiency::State process{{nullptr, [this]() -> const rudivedava::efficiency::HostFacts& { return host; }}};
  rudivedava::resources::Monitor monitor;

  WindowHost() = default;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // A start-up over `session`, nothing else set.
  rudivedava::gui::Launch launch(std::shared_ptr<rudivedava::session::Client> session) {
    rudivedava::gui::Launch l{.families = rdv_fixtures::families(), .efficiency = process, .resource_monitor = monitor};
    l.session = std::move(session);
    return l;
  }
  // A window booted from `start` whose start-up discovery is settled
  // (nothing waited for, no rediscovery due), after its first tick.
  rudivedava::gui::Workbench quiet_window(const rudivedava::gui::Launch& start) {
    using namespace rudivedava::gui;
    Workbench w = Workbench::boot(start, 1);
    settle_discovery(w);
    w.update_window(msg::SessionChanged{});
    return w;
  }
  // The start-up discovery as done: nothing waited for, no rediscovery due.
  static void settle_discovery(rudivedava::gui::Workbench& w) {
    w.discovery->done = true;
    w.discovery->searching = false;
    w.discovery->rediscover_at.reset();
    w.boot_answers = {};
  }
};

}  // namespace rdv_bench
