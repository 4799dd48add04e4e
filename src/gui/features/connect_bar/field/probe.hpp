#pragma once
// The connect field's file check: whether a typed text, exactly as typed,
// names an existing regular file. The check runs on a worker thread so
// that a slow file system never holds the window; the answer goes to the
// sender handed in. The worker ends after its one query.

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "gui/jobs/oneshot.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::sidebar {

// Sends true when the text names a regular file (links followed). A worker
// that cannot start drops the sender unsent: the check ended without answer.
void probe_file(::rudivedava::runtime::Threads& workers, std::string text, jobs::OneShot<bool>::Sender answer);

// A future's value when it is there, without waiting: none while it runs;
// `ended` set when the worker went without answering.
template <class T>
std::optional<T> poll(std::future<T>& answer, bool& ended) {
  ended = false;
  if (!answer.valid() || answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::exception&) {
    ended = true;
    return std::nullopt;
  }
}

}  // namespace rudivedava::gui::sidebar
