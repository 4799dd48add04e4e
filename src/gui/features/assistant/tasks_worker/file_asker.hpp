#pragma once
// The save dialogs a review thread needs answered: the thread asks and
// waits, the interface thread takes what was asked on its tick, shows the
// platform's dialog and hands its answer back. Closing the window answers
// every waiting ask with a cancellation, so no thread waits on a dialog
// that will never show.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/features/assistant/tasks_worker/services.hpp"
#include "gui/platform/shell.hpp"

namespace rudivedava::gui::features::assistant::tasks_worker {

class FileAsker : public std::enable_shared_from_this<FileAsker> {
 public:
  // A dialog taken for showing and the answer it is owed: the chosen path,
  // or none when cancelled. Answering twice keeps the first.
  struct Asked {
    platform::FileDialog dialog;
    std::function<void(std::optional<std::string>)> answer;
  };

  // On a worker thread: waits for the person's answer; none when they
  // cancel or the window closes.
  std::optional<std::filesystem::path> ask(const platform::FileDialog& dialog);
  // On the interface thread: the dialogs asked for since the last take.
  std::vector<Asked> take();
  // Every waiting ask is cancelled, and every later one at once.
  void close();
  // `ask` of this asker, as the native services call it.
  AskFile function();

 private:
  struct Slot {
    platform::FileDialog dialog;
    std::optional<std::optional<std::filesystem::path>> answer;
  };
  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<std::shared_ptr<Slot>> queued_;
  // Whether queued_ holds any, written under the lock: a take with none
  // waiting, on every tick, does not lock.
  std::atomic<bool> any_queued_{false};
  bool closed_ = false;
};

}  // namespace rudivedava::gui::features::assistant::tasks_worker
