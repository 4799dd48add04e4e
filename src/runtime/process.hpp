#pragma once
// The process-level owner, made once at start-up (by `main`, or by a test)
// and passed down: its settings and its threads, which own the helper
// processes that outlive a call. At exit the threads stop first, newest
// first and within their bound, then the settings go.

#include <chrono>

#include "runtime/settings.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::runtime {

class Process {
 public:
  // Probes the host and reads the environment.
  explicit Process(std::chrono::milliseconds stop_bound = std::chrono::seconds(5));
  // Fixed settings inputs.
  Process(efficiency::HostFacts host, std::optional<efficiency::Mode> environment,
          std::chrono::milliseconds stop_bound = std::chrono::seconds(5));
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  Settings& settings() { return settings_; }
  Threads& threads() { return threads_; }

 private:
  Settings settings_;  // declared first: the threads may use it until they stop
  Threads threads_;
};

}  // namespace rudivedava::runtime
