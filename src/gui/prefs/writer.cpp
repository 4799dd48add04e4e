#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "gui/prefs/writer.hpp"
#include "runtime/threads.hpp"
#include "statefile/statefile.hpp"

namespace rudivedava::gui::prefs {

void write_file(const std::filesystem::path& file, const Prefs& prefs) {
  const auto dir = statefile::prepare_dir(file.parent_path());
  statefile::replace(dir, file.filename().string(), prefs.serialize());
}

struct Writer::State {
  std::filesystem::path file;
  mutable std::mutex lock;
  std::condition_variable changed;
  std::optional<Prefs> queued;
  // Who waits to hear of the queued record's write.
  std::vector<std::function<void(std::optional<std::string>)>> waiting;
  bool writing = false;
  bool stopping = false;
  std::optional<std::string> error;
  std::optional<std::string> refusal;
  std::uint64_t writes = 0;
};

Writer::Writer(std::filesystem::path file) : state_(std::make_shared<State>()) {
  state_->file = std::move(file);
  thread_ = std::thread([s = state_] {
    runtime::name_thread("rudivedava-prefs-writer");
    std::unique_lock l(s->lock);
    for (;;) {
      s->changed.wait(l, [&] { return s->queued || s->stopping; });
      if (!s->queued) return;
      Prefs next = std::move(*s->queued);
      s->queued.reset();
      auto told = std::exchange(s->waiting, {});
      s->writing = true;
      std::optional<std::string> error = s->refusal;
      l.unlock();
      if (!error) {
        try {
          write_file(s->file, next);
        } catch (const std::exception& e) {
          error = std::string("Could not save the preferences to ") + s->file.string() + ": " + e.what();
        }
      }
      for (auto& written : told) written(error);
      l.lock();
      s->writing = false;
      s->error = std::move(error);
      ++s->writes;
      s->changed.notify_all();
    }
  });
}

Writer::~Writer() {
  {
    std::lock_guard l(state_->lock);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  thread_.join();
}

void Writer::queue(Prefs prefs) { queue(std::move(prefs), nullptr); }

void Writer::queue(Prefs prefs, std::function<void(std::optional<std::string>)> written) {
  {
    std::lock_guard l(state_->lock);
    state_->queued = std::move(prefs);
    if (written) state_->waiting.push_back(std::move(written));
  }
  state_->changed.notify_all();
}

bool Writer::flush(std::chrono::milliseconds most) {
  std::unique_lock l(state_->lock);
  return state_->changed.wait_for(l, most, [&] { return !state_->queued && !state_->writing; });
}

std::optional<std::string> Writer::last_error() const {
  std::lock_guard l(state_->lock);
  return state_->error;
}

void Writer::refuse(std::string why) {
  std::lock_guard l(state_->lock);
  state_->refusal = std::move(why);
}

std::uint64_t Writer::writes() const {
  std::lock_guard l(state_->lock);
  return state_->writes;
}

}  // namespace rudivedava::gui::prefs
