#pragma once
// The window's small background jobs: the thumbnail of the newest capture
// and the next free file number of an output template. Each runs on a
// thread of the window's own set (joined when the last window lets the set
// go) and answers once, as a message; a thread the system refuses drops the
// request without a trace.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "gui/task/task.hpp"
#include "naming/naming.hpp"
#include "runtime/threads.hpp"
#include "types/types.hpp"

namespace rudivedava::gui {

// The output a number is kept for: its template and the destination chosen
// for it.
struct NextNumberKey {
  std::string output;
  std::optional<std::string> destination;
  auto operator<=>(const NextNumberKey&) const = default;
};

// A next-number answer with the inputs it was worked out for.
struct NextNumberRecord {
  std::string output;  // empty: the job ended without an answer
  std::string camera_label;
  std::string date;  // the local date, "%Y-%m-%d"
  std::optional<std::string> destination;
  std::optional<std::uint32_t> number;  // none: the template takes no number, or its folder is unknown
  std::uint64_t generation = 0;
  friend bool operator==(const NextNumberRecord&, const NextNumberRecord&) = default;
};

// The window's known next numbers: at most eight, one job at a time, and
// the keys whose number was worked out before a later save.
struct NextNumbers {
  static constexpr std::size_t kKept = 8;
  bool running = false;
  std::uint64_t generation = 0;
  std::map<NextNumberKey, NextNumberRecord> records;
  std::set<NextNumberKey> stale;

  // The key is to be asked (again) for this camera label and date.
  bool needs(const NextNumberKey& key, std::string_view camera_label, std::string_view date) const;
  // The number known for the key, label and date.
  std::optional<std::uint32_t> number(const NextNumberKey& key, std::string_view camera_label,
                                      std::string_view date) const;
  // A file was saved: every kept number may be behind now.
  void saved();
  // A job's answer; one worked out before the last save is kept but asked
  // again.
  void apply(NextNumberRecord record);
};

// The job's work: the output resolved with its destination, then the number
// its {seq} takes next at that time; nothing is created.
NextNumberRecord probe_next_number(NextNumberRecord input, const naming::NamingTime& time);

// Start the jobs; none when no thread could be had. The tasks yield
// NextNumberReady and ThumbnailReady (the key, and the picture unless the
// frame could not be shown).
std::optional<Task> next_number_task(runtime::Threads& threads, NextNumberRecord input, naming::NamingTime time);
std::optional<Task> thumb_task(runtime::Threads& threads, types::SharedFrame frame, std::string key);

// The record a NextNumberReady carries; none when it holds none.
const NextNumberRecord* next_number_of(const Message& m);

}  // namespace rudivedava::gui
