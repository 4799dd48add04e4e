#pragma once
// Saving the preferences: the file written now, and the writer that saves
// records off the interface thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gui/prefs/prefs.hpp"

namespace rudivedava::gui::prefs {

// Writes the record to `file` now: its folder made private when missing,
// the document pretty-printed and replaced atomically. Throws the failure.
void write_file(const std::filesystem::path& file, const Prefs& prefs);

// Saves records off the interface thread, the newest only: a record queued
// while another is written replaces any still waiting. Failures are kept
// for the workbench to show.
class Writer {
 public:
  explicit Writer(std::filesystem::path file);
  ~Writer();  // writes what is still queued, then stops
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void queue(Prefs prefs);
  // As queue, and `written` hears on the writer's thread how the write that
  // took this record (or a later one that replaced it) went: nothing when it
  // was saved, else the error. A writer that stops first drops it unheard.
  void queue(Prefs prefs, std::function<void(std::optional<std::string>)> written);
  // Waits until nothing is queued or written, at most `most`; false when
  // the time ran out.
  bool flush(std::chrono::milliseconds most);
  // The last write's failure, none when it succeeded.
  std::optional<std::string> last_error() const;
  std::uint64_t writes() const;
  // Every later save fails with this text and writes nothing: the file in
  // the way holds what the person may want back.
  void refuse(std::string why);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace rudivedava::gui::prefs
