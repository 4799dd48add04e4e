/*
 * Turns a parsed resources command into a change of the saved limits and returns the report that
 * follows. A given command is first tried on a scratch policy, so range and host errors surface
 * before the monitor changes its limits; for Configure the same parsing then runs again on the
 * saved policy. Without a command it goes straight to the report.
 */
#include "cli/resources_command.hpp"

#include <thread>

#include "cli/report.hpp"
#include "match/match.hpp"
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

// --cpu-threads and --camera-buffers over the current limits.
void configure(const ResourcesCommand::Configure& c, res::Policy& policy) {
  if (!c.cpu_threads && !c.camera_buffers)
    throw Error("Choose --cpu-threads, --camera-buffers, or use resources reset.");
  // Works on a copy, so a value that fails to parse or fails the final check leaves the caller's
  // policy as it was. An option that was not given keeps its current limit.
  res::Policy next = policy;
  if (c.cpu_threads) {
    if (is_auto(*c.cpu_threads)) {
      next.cpu_threads.reset();
    } else {
      try {
        next.cpu_threads = media::parse_u32(*c.cpu_threads);
      } catch (const Error& e) {
        throw Error(e).context("CPU thread limit must be auto or 1..64");
      }
    }
  }
  if (c.camera_buffers) {
    if (is_auto(*c.camera_buffers)) {
      next.buffer_bytes.reset();
    } else {
      next.buffer_bytes = storage::parse_bytes(*c.camera_buffers);
    }
  }
  res::check(next);
  policy = next;
}

}  // namespace

void parse_limits(const ResourcesCommand& command, res::Policy& policy) {
  using R = ResourcesCommand;
  match::match(
      command.value, [](const R::Status&) {}, [&](const R::Configure& c) { configure(c, policy); },
      [&](const R::Reset&) { policy = res::Policy{}; });
}

res::Snapshot run(const std::optional<ResourcesCommand>& command, res::Monitor& monitor, storage::Ledgers& ledgers) {
  // A bad option is refused before any file or directory is touched.
  if (command) {
    // Starts from the defaults, so this trial judges the options of this command line and not the
    // limits saved earlier.
    res::Policy scratch;
    try {
      parse_limits(*command, scratch);
      res::check_for_host(scratch, monitor.sample().cpu_cores);
    } catch (const Error& e) {
      // A failure with an OS error number does not come from the user's input, so it passes
      // unchanged; the rest become input errors.
      if (e.os_error() != 0) throw;
      throw invalid_input(e.text());
    }
  }
  if (command) {
    using R = ResourcesCommand;
    match::match(
        command->value, [](const R::Status&) {},
        [&](const R::Configure&) { monitor.update([&](res::Policy& p) { parse_limits(*command, p); }); },
        [&](const R::Reset&) { monitor.configure(res::Policy{}); });
  }
  // The first sample of a process has no load figure yet; one more second
  // gives it one.
  if (!monitor.sample().cpu_percent) std::this_thread::sleep_for(std::chrono::milliseconds(1010));
  return res::snapshot_of(monitor, ledgers);
}

}  // namespace rudivedava::cli::resources
