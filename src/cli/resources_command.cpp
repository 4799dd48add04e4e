#include "cli/resources_command.hpp"

#include <thread>

#include "cli/report.hpp"
#include "media/url.hpp"
#include "resources/buffers/buffers.hpp"
#include "storage/policy.hpp"
#include "sys/text.hpp"

namespace rudivedava::cli::resources {

namespace {

namespace res = rudivedava::resources;

bool is_auto(std::string_view text) {
  return sys::iequals_ascii(text, "auto");
}

}  // namespace

void parse_limits(const ResourcesCommand& command, res::Policy& policy) {
  if (std::holds_alternative<ResourcesCommand::Reset>(command.value)) {
    policy = res::Policy{};
    return;
  }
  const auto* c = std::get_if<ResourcesCommand::Configure>(&command.value);
  if (c == nullptr) return;
  if (!c->cpu_threads && !c->camera_buffers) throw Error("Choose --cpu-threads, --camera-buffers, or use resources reset.");
  res::Policy next = policy;
  if (c->cpu_threads) {
    if (is_auto(*c->cpu_threads)) {
      next.cpu_threads.reset();
    } else {
      try {
        next.cpu_threads = media::parse_u32(*c->cpu_threads);
      } catch (const Error& e) {
        throw Error(e).context("CPU thread limit must be auto or 1..64");
      }
    }
  }
  if (c->camera_buffers) {
    if (is_auto(*c->camera_buffers)) {
      next.buffer_bytes.reset();
    } else {
      next.buffer_bytes = storage::parse_bytes(*c->camera_buffers);
    }
  }
  res::check(next);
  policy = next;
}

json::Value run(const std::optional<ResourcesCommand>& command, res::Monitor& monitor, storage::Ledgers& ledgers) {
  // A bad option is refused before any file or directory is touched.
  if (command) {
    res::Policy scratch;
    try {
      parse_limits(*command, scratch);
      res::check_for_host(scratch, monitor.sample().cpu_cores);
    } catch (const Error& e) {
      if (e.os_error() != 0) throw;
      throw invalid_input(e.text());
    }
  }
  if (command && std::holds_alternative<ResourcesCommand::Reset>(command->value)) {
    monitor.configure(res::Policy{});
  } else if (command && std::holds_alternative<ResourcesCommand::Configure>(command->value)) {
    monitor.update([&](res::Policy& p) { parse_limits(*command, p); });
  }
  // The first sample of a process has no load figure yet; one more second
  // gives it one.
  if (!monitor.sample().cpu_percent) std::this_thread::sleep_for(std::chrono::milliseconds(1010));
  return res::snapshot(monitor, ledgers);
}

}  // namespace rudivedava::cli::resources
