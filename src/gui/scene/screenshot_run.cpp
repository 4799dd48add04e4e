/*
 * Saves a single picture on its own thread, which the caller polls without blocking, and opens the
 * state of a frame sequence. The future carries the writer's result from the thread to poll.
 */
#include "gui/scene/screenshot_run.hpp"

#include "gui/scene/video/png.hpp"

namespace rudivedava::gui::scene {

SingleWriter::SingleWriter(Image picture, std::filesystem::path path, video::WriteFrame write) {
  std::promise<std::optional<std::string>> promise;
  outcome_ = promise.get_future();
  if (!write) write = [](const Image& shot, const std::filesystem::path& p) { return write_png(shot, p, false); };
  // A writer that throws ends without an answer: the run reports it as a
  // writer that stopped, never as an abort.
  thread_ = std::thread([promise = std::move(promise), picture = std::move(picture), path = std::move(path),
                         write = std::move(write)]() mutable {
    try {
      promise.set_value(write(picture, path));
    } catch (...) {
    }
  });
}

SingleWriter::~SingleWriter() {
  // Blocks until the write is done; destroying a joinable std::thread would terminate the program.
  if (thread_.joinable()) thread_.join();
}

SingleWriter::State SingleWriter::poll(std::string& error) {
  // get() below empties the future, so written or failed is reported once and later polls answer
  // stopped.
  if (!outcome_.valid()) return State::stopped;
  if (outcome_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return State::busy;
  try {
    std::optional<std::string> failure = outcome_.get();
    if (!failure) return State::written;
    error = std::move(*failure);
    return State::failed;
  } catch (const std::future_error&) {
    // A promise destroyed without a value makes get() throw broken_promise, which is how a writer
    // that threw arrives here.
    return State::stopped;
  }
}

std::optional<std::string> open_sequence(ScreenshotRun& run, std::size_t writers) {
  std::optional<video::TimingLog> log;
  if (auto failure = video::TimingLog::create(run.output, log)) return "Open renderer frame timing: " + *failure;
  Sequence s{.sink = video::VideoSink::with_writers(writers), .timing = std::move(*log)};
  // Copied once, so the run's cadence must be set before this call.
  s.frames.period = run.cadence.interval;
  run.sequence.emplace(std::move(s));
  return std::nullopt;
}

}  // namespace rudivedava::gui::scene
