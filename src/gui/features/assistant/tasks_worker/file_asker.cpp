/*
 * Hands each dialog between threads through a shared Slot: ask queues it and sleeps, take moves
 * the queue out, and the returned callback fills the slot and wakes the sleepers. The mutex guards
 * the slots' answers, the queue and the closed flag.
 */
#include "gui/features/assistant/tasks_worker/file_asker.hpp"

#include <utility>

namespace rudivedava::gui::features::assistant::tasks_worker {

std::optional<std::filesystem::path> FileAsker::ask(const platform::FileDialog& dialog) {
  auto slot = std::make_shared<Slot>(Slot{dialog, std::nullopt});
  std::unique_lock lock(mutex_);
  if (closed_) return std::nullopt;
  queued_.push_back(slot);
  any_queued_.store(true, std::memory_order_release);
  // One condition variable serves every asker, so each wake-up rechecks its own slot.
  answered_.wait(lock, [&] { return closed_ || slot->answer.has_value(); });
  return slot->answer.value_or(std::nullopt);
}

std::vector<FileAsker::Asked> FileAsker::take() {
  std::vector<std::shared_ptr<Slot>> slots;
  if (!any_queued_.load(std::memory_order_acquire)) return {};
  {
    std::lock_guard lock(mutex_);
    slots = std::exchange(queued_, {});
    any_queued_.store(false, std::memory_order_relaxed);
  }
  std::vector<Asked> out;
  for (auto& slot : slots) {
    std::weak_ptr<FileAsker> self = weak_from_this();
    out.push_back({slot->dialog, [self, slot](std::optional<std::string> path) {
                     auto asker = self.lock();
                     if (!asker) return;
                     {
                       std::lock_guard lock(asker->mutex_);
                       if (slot->answer) return;
                       // A cancelled dialog stores an empty path inside a filled outer optional,
                       // so the waiting thread still sees an answer.
                       slot->answer = path ? std::optional<std::filesystem::path>(std::move(*path)) : std::nullopt;
                     }
                     asker->answered_.notify_all();
                   }});
  }
  return out;
}

void FileAsker::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queued_.clear();
    any_queued_.store(false, std::memory_order_relaxed);
  }
  answered_.notify_all();
}

AskFile FileAsker::function() {
  // The function shares ownership, so the asker must already be held by a shared_ptr.
  return [self = shared_from_this()](const platform::FileDialog& dialog) { return self->ask(dialog); };
}

}  // namespace rudivedava::gui::features::assistant::tasks_worker
