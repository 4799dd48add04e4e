/*
 * Passes frames from the offering thread through a locked queue to writer threads, whose outcomes
 * wait in a second queue until drain takes them. Both sides share one Shared record and hold its
 * lock to touch the queues, flags and counts once writers run. Closing lets the queued frames
 * finish, while an exception in a writer sets abandoned and leaves those still queued unwritten.
 */
#include "gui/scene/video/sink.hpp"

#include "gui/scene/video/png.hpp"

namespace rudivedava::gui::scene::video {

struct VideoSink::Shared {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Frame> queue;
  bool closed = false;
  std::size_t live_writers = 0;
  std::deque<std::optional<std::string>> results;  // nothing = written
  std::vector<bool> failed;                        // per writer: ended by an exception
  bool abandoned = false;                          // a writer failed: the run is over
  WriteFrame write;
};

namespace {

void writer(const std::shared_ptr<VideoSink::Shared>& s, std::size_t slot) {
  try {
    for (;;) {
      Frame frame;
      {
        std::unique_lock hold(s->lock);
        s->ready.wait(hold, [&] { return s->closed || s->abandoned || !s->queue.empty(); });
        // Closing alone does not end the loop while frames remain: with two queued, both are still
        // written before the empty queue breaks it.
        if (s->abandoned || s->queue.empty()) break;
        frame = std::move(s->queue.front());
        s->queue.pop_front();
      }
      // The lock is free during the write so that writers work side by side. The callable may
      // therefore run on several threads at once, and results come in the order of finishing, not
      // of offering.
      std::optional<std::string> outcome = s->write(frame.shot, frame.path);
      std::lock_guard hold(s->lock);
      s->results.push_back(std::move(outcome));
    }
  } catch (...) {
    // Never an abort: closing reports the writer as failed, and the others
    // stop after the frame in hand so that closing joins them promptly.
    {
      std::lock_guard hold(s->lock);
      s->failed[slot] = true;
      s->abandoned = true;
    }
    s->ready.notify_all();
  }
  // Reached after a normal end and after an exception alike, so offer sees zero once no writer is
  // left.
  std::lock_guard hold(s->lock);
  --s->live_writers;
}

}  // namespace

std::unique_ptr<VideoSink> VideoSink::with_writers(std::size_t count) {
  return with_writers(count, [](const Image& shot, const std::filesystem::path& path) {
    return write_png(shot, path, true);
  });
}

std::unique_ptr<VideoSink> VideoSink::with_writers(std::size_t count, WriteFrame write) {
  std::unique_ptr<VideoSink> sink(new VideoSink());
  sink->shared_ = std::make_shared<Shared>();
  sink->shared_->write = std::move(write);
  sink->shared_->failed.assign(count, false);
  sink->shared_->live_writers = count;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      sink->writers_.emplace_back(writer, sink->shared_, i);
    } catch (...) {
      // A writer that cannot start counts as one that stopped.
      std::lock_guard hold(sink->shared_->lock);
      // With count 3 and a failure at i = 1, writers 1 and 2 never run, so 2 are taken off and 1
      // stays live.
      sink->shared_->live_writers -= count - i;
      break;
    }
  }
  return sink;
}

VideoSink::~VideoSink() {
  {
    std::lock_guard hold(shared_->lock);
    shared_->closed = true;
  }
  shared_->ready.notify_all();
  for (std::thread& t : writers_) {
    if (t.joinable()) t.join();
  }
}

Offered VideoSink::offer(Frame& frame) {
  {
    std::lock_guard hold(shared_->lock);
    if (closed_ || shared_->closed) return {false, "screenshot writers already closed"};
    if (shared_->live_writers == 0) return {false, "screenshot writers stopped"};
    if (shared_->queue.size() >= kQueueCapacity) return {false, std::nullopt};
    shared_->queue.push_back(std::move(frame));
  }
  shared_->ready.notify_one();
  return {true, std::nullopt};
}

std::optional<std::string> VideoSink::drain(std::uint32_t& written) {
  std::lock_guard hold(shared_->lock);
  while (!shared_->results.empty()) {
    std::optional<std::string> outcome = std::move(shared_->results.front());
    shared_->results.pop_front();
    // For the outcomes written, error, written, this raises the count by one, returns the error
    // and leaves the third for the next call.
    if (outcome) return outcome;
    ++written;
  }
  return std::nullopt;
}

std::variant<std::string, std::uint32_t> VideoSink::close(std::uint32_t written) {
  {
    std::lock_guard hold(shared_->lock);
    closed_ = true;
    shared_->closed = true;
  }
  shared_->ready.notify_all();
  std::optional<std::string> failure;
  for (std::size_t i = 0; i < writers_.size(); ++i) {
    if (writers_[i].joinable()) writers_[i].join();
    // Locked after the join, since a writer needs the lock to finish, and released before drain
    // takes it again.
    std::lock_guard hold(shared_->lock);
    if (shared_->failed[i]) failure = "screenshot writer panicked";
  }
  if (failure) return *failure;
  if (std::optional<std::string> error = drain(written)) return *error;
  return written;
}

}  // namespace rudivedava::gui::scene::video
