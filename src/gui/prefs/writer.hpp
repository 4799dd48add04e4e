#pragma once
// Saving the preferences: the copy that may be stored, the file written
// now, and the writer that saves snapshots off the interface thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "gui/prefs/prefs.hpp"

namespace rudivedava::gui::prefs {

// What may be stored of a record: a recording address carrying sign-in
// details becomes the default recording pattern, and a recent camera whose
// target carries them is left out. The window's own record keeps both.
Prefs stored_copy(Prefs prefs);

// Writes the stored copy of the record to `file` now: a missing folder made
// with mode 0700, an existing one refused unless private, the document
// written to "{file}.{pid}.tmp" (0600), flushed and renamed over the file.
// Throws the failure, naming the file.
void write_file(const std::filesystem::path& file, const Prefs& prefs);

// Saves snapshots on one thread ("rudivedava-settings"), so that the
// interface never waits for the disk. Every save takes a generation, rising
// in the order savers took them; the thread writes a destination's
// snapshot only when its generation is newer than the last it handled
// there, so a late older snapshot never replaces a newer one.
class Writer {
 public:
  // A save's outcome: nothing when saved, else the text to show.
  using Outcome = std::optional<std::string>;
  using Reply = std::function<void(const Outcome&)>;

  // Starts the thread that runs its argument; a test gives one that fails.
  using Start = std::function<std::thread(std::function<void()>)>;

  // The workbench's file, which `queue` saves to. A thread that cannot be
  // started leaves the writer without one: the window goes on, and every
  // save fails with "Could not start the settings writer: {cause}" (the
  // start is not tried again).
  explicit Writer(std::filesystem::path file, const Start& start = {});
  // Writes what is queued, waiting at most 5 s; what is still queued then
  // is dropped, its replies told "The settings writer stopped before
  // saving.". A write still under way 5 s later ends the process with a
  // line saying so.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Queues a snapshot for `destination` under the next generation: the
  // generation, or "The settings save generation is exhausted." or "The
  // settings writer is unavailable." when nothing was queued. Never
  // blocks. A reply, when given, is called once on the writer's thread.
  std::variant<std::uint64_t, std::string> save(std::filesystem::path destination, Prefs snapshot, Reply reply = {});
  // Sends a request as it travels to the thread, its generation already
  // taken; false when the thread no longer receives.
  bool send(std::filesystem::path destination, Prefs snapshot, std::uint64_t generation, Reply reply = {});

  // Saves to the workbench's file; a save that cannot be queued is kept as
  // the last error and returned, for the window to show.
  std::optional<std::string> queue(Prefs prefs);
  // As queue, and `written` hears once how it went: nothing when saved,
  // else the text, on the writer's thread (the outcome of a newer snapshot
  // for one it skipped, "The settings writer stopped before saving." for
  // one it dropped), or at once when it could not be queued (also returned).
  std::optional<std::string> queue(Prefs prefs, std::function<void(std::optional<std::string>)> written);
  // Waits until nothing is queued or written, at most `most`; false when
  // the time ran out.
  bool flush(std::chrono::milliseconds most);
  // Why the thread could not be started; none while it runs.
  const std::optional<std::string>& start_failure() const { return start_failure_; }
  // The workbench file's last outcome.
  std::optional<std::string> last_error() const;
  // Snapshots written or refused (skipped ones not counted).
  std::uint64_t writes() const;
  // Every later save to the workbench's file fails with this text and
  // writes nothing: the file in the way holds what the person may want back.
  void refuse(std::string why);
  // The generation the next save starts from (its own is one more).
  void set_generation(std::uint64_t generation) { generation_.store(generation); }

 private:
  struct State;
  std::filesystem::path file_;
  std::shared_ptr<State> state_;
  std::atomic<std::uint64_t> generation_{0};
  std::optional<std::string> start_failure_;
  std::thread thread_;
};

}  // namespace rudivedava::gui::prefs
