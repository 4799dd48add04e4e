#pragma once
// The connect field's file check: whether a typed text, exactly as typed,
// names an existing regular file. The check runs on a worker thread so
// that a slow file system never holds the window; the tick polls the
// answer. Dropping the future abandons the answer, not the worker, which
// ends after its one query.

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "runtime/threads.hpp"

namespace rudivedava::gui::sidebar {

// True when the text names a regular file (links followed). A worker that
// cannot start leaves the future broken: the check ended without answer.
std::future<bool> probe_file(runtime::Threads& workers, std::string text);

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
