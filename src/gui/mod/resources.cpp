// The window's share of the resources sheet: a change of the saved limits
// saved on one of the window's workers, one at a time, and the resource
// sample taken at most once a second against the process's monitor.
#include <fmt/format.h>

#include "gui/jobs/jobs.hpp"
#include "gui/jobs/oneshot.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/sidebar/probe.hpp"

namespace rudivedava::gui {

namespace {

Message saved_message(resources::SaveOutcome outcome) {
  return msg::Resources{ResourcesInput(resources::Input(resources::Saved{std::move(outcome)}))};
}

std::string start_error(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->text();
  return e.what();
}

}  // namespace

Task Workbench::resources_input(const resources::Input& input) {
  auto& r = resource_state;
  if (const auto* apply = std::get_if<resources::Apply>(&input)) {
    if (r.saving) return {};
    r.saving = true;
    r.error.reset();
    ++r.requests;
    // A sample taken before the change no longer tells what is in force.
    ++r.generation;
    auto [tx, rx] = jobs::OneShot<Message>::make();
    auto sender = std::make_shared<jobs::OneShot<Message>::Sender>(std::move(tx));
    try {
      if (!workers) throw Error("no worker threads in this window");
      workers->start("rudivedava-resource-settings",
                     [sender, &monitor = resource_monitor.get(), change = apply->change](std::stop_token) {
                       sender->send(saved_message(resources::save(monitor, change)));
                     });
    } catch (const std::exception& e) {
      return Task::message(saved_message(fmt::format("Could not save resource limits: {}", start_error(e))));
    }
    return worker_result_task(std::move(rx), saved_message(std::string("The resource settings worker stopped.")));
  }
  const auto& saved = std::get<resources::Saved>(input);
  r.saving = false;
  if (const auto* failure = std::get_if<std::string>(&saved.outcome)) {
    r.error = *failure;
  } else {
    r.saved = std::get<resources::limits::Policy>(saved.outcome);
    r.last_start.reset();  // the new limits are sampled at once
  }
  tick_resources();
  return {};
}

void Workbench::tick_resources() {
  auto& r = resource_state;
  if (r.sampler) {
    bool ended = false;
    auto got = sidebar::poll(*r.sampler, ended);
    if (got || ended) r.sampler.reset();
    if (ended) r.sample_error = "Resource sampling stopped. Trying again shortly.";
    if (got && got->generation == r.generation) {
      r.sample = std::move(*got);
      r.sample_error.reset();
    }
  }
  if (screenshot_run || !workers || !resources::sampling_due(r, now)) return;
  r.last_start = now;
  auto answer = std::make_shared<std::promise<resources::Sample>>();
  r.sampler = answer->get_future();
  try {
    workers->start("rudivedava-resources",
                   [answer, &monitor = resource_monitor.get(), generation = r.generation](std::stop_token) {
                     answer->set_value(resources::sample(monitor, generation));
                   });
  } catch (const std::exception& e) {
    r.sampler.reset();
    r.sample_error = fmt::format("Could not check resources: {}", start_error(e));
  }
}

}  // namespace rudivedava::gui
