/*
 * Encodes frames to JPEG in a separate helper process and returns nullopt whenever the caller must
 * encode in another way. Accelerators keeps one Accelerator per backend, whose shared state moves
 * from Idle through Starting to a running Helper, back to Idle after disuse, or to Disabled for
 * good. The first frame only launches start_helper on a thread; later frames pass through a shared
 * buffer in exchange. The state's lock covers each whole exchange, so the idle watcher and the
 * destructor cannot take the helper away in the middle of one.
 */
#include "accel/accelerator.hpp"

#include <thread>

#include <fmt/format.h>

#include "jpeg/jpeg.hpp"

namespace rudivedava::accel {
namespace {

using Clock = Helper::Clock;
using Shared = Accelerator::Shared;

// Stops the helper after `idle` without frames. It takes the lock, so it
// never stops a helper in the middle of a frame. A stop request ends the
// watch and leaves the helper to its accelerator.
void watch_idle(std::stop_token stop, runtime::Threads& threads, std::weak_ptr<Shared> weak, const Timing& timing) {
  const std::chrono::milliseconds idle = timing.idle_timeout;
  auto shared = weak.lock();
  if (!shared) return;
  std::unique_lock g(shared->lock);
  for (;;) {
    auto* helper = std::get_if<Helper>(&shared->state);
    // give_up or the destructor has already replaced the helper, so there is nothing left to
    // watch.
    if (!helper) return;
    auto now = timing.clock();
    // A last use that is not in the past counts as no idle time instead of a negative span.
    Clock::duration elapsed = now > helper->last_used ? now - helper->last_used : Clock::duration::zero();
    if (elapsed >= idle) {
      Helper stopped = std::move(*helper);
      // Idle, unlike Disabled, lets the next frame start a new helper.
      shared->state = Accelerator::Idle{};
      abandon(threads, std::exchange(stopped.child, Child{}));
      return;  // `stopped` closes its channels and drops its shared file
    }
    // Held while waiting: the accelerator going away wakes it through
    // `changed`, and the pointer keeps the state alive until then.
    shared->changed.wait_for(g, stop, idle - elapsed, [] { return false; });
    if (stop.stop_requested()) return;
  }
}

void start_helper(std::stop_token stop, const HelperBackend& backend, std::string executable, Timing timing,
                  runtime::Threads& threads, std::weak_ptr<Shared> weak) {
  std::optional<Helper> helper;
  std::optional<Error> failure;
  try {
    // Runs without the lock, so frames arriving during a slow start see Starting and return at
    // once.
    helper.emplace(Helper::start(backend, executable, timing.start_timeout, threads, stop));
  } catch (const Error& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = Error(error_text(e));
  }
  auto shared = weak.lock();
  if (!shared) {
    // The accelerator went away during the start, so nobody else can dispose of the new child.
    if (helper) abandon(threads, std::exchange(helper->child, Child{}));
    return;
  }
  std::lock_guard g(shared->lock);
  if (failure) {
    // Missing driver libraries are the ordinary case on most hosts: no line.
    if (!failure->has(libraries_missing_code))
      print_stderr_line(
          fmt::format("rudivedava: {} unavailable ({}); using libjpeg-turbo", backend.name, failure->text()));
    shared->state = Accelerator::Disabled{};
    return;
  }
  helper->last_used = timing.clock();
  // Must precede the watcher's start, because watch_idle ends at once if it finds no Helper.
  shared->state = std::move(*helper);
  try {
    threads.start("rudivedava-jpeg-idle", [&threads, weak, timing](std::stop_token token) {
      watch_idle(std::move(token), threads, weak, timing);
    });
  } catch (const Error&) {
    // Without a watcher the helper just stays until its accelerator goes.
  }
}

}  // namespace

// Allows one extra millisecond per 50000 raw bytes: a 1920x1080 image with 3 channels has 6220800
// bytes and gets 124 ms.
std::chrono::milliseconds deadline_extra(std::uint64_t image_bytes) {
  return std::chrono::milliseconds(image_bytes / 50'000);
}

// Room for the raw image followed by the JPEG, which may exceed the raw size by 1 MiB. For 6220800
// bytes that makes 13490176.
std::uint64_t buffer_capacity(std::uint64_t image_bytes) { return 2 * image_bytes + 1'048'576; }

Accelerator::Accelerator(const HelperBackend& backend, std::string executable, runtime::Threads& threads,
                         Timing timing)
    : backend_(backend),
      executable_(std::move(executable)),
      threads_(threads),
      timing_(timing),
      shared_(std::make_shared<Shared>()) {}

// A start still in progress holds only a weak pointer; once that has expired, start_helper
// abandons the child itself.
Accelerator::~Accelerator() {
  std::lock_guard g(shared_->lock);
  if (auto* helper = std::get_if<Helper>(&shared_->state)) {
    abandon(threads_, std::exchange(helper->child, Child{}));
    shared_->state = Disabled{};  // its I/O ends with the channels
  }
  shared_->changed.notify_all();
}

StateKind Accelerator::state() const {
  std::lock_guard g(shared_->lock);
  // Relies on StateKind listing its values in the order of the variant's alternatives.
  return static_cast<StateKind>(shared_->state.index());
}

std::optional<Bytes> Accelerator::encode(const types::Frame& frame, const frame::Work& work) {
  std::lock_guard g(shared_->lock);
  State& state = shared_->state;
  if (std::holds_alternative<Idle>(state)) {
    if (!backend_.present || !backend_.present()) {
      state = Disabled{};
      return std::nullopt;
    }
    try {
      // The thread gets copies of the path and timing but only references to the backend and
      // threads, which must outlive it. The weak pointer keeps it from prolonging the state's
      // life.
      threads_.start("rudivedava-jpeg-start", [&helper = backend_, executable = executable_, timing = timing_,
                                               &threads = threads_, weak = std::weak_ptr<Shared>(shared_)](
                                                  std::stop_token token) {
        start_helper(std::move(token), helper, executable, timing, threads, weak);
      });
      // Cannot overwrite the thread's result, since start_helper needs the lock held here before
      // it stores one.
      state = Starting{};
    } catch (const Error&) {
      state = Disabled{};
    }
    return std::nullopt;  // this frame never waits for a helper to start
  }
  auto* helper = std::get_if<Helper>(&state);
  if (!helper) return std::nullopt;
  return exchange(*helper, frame, work);
}

// Needs the caller to hold the lock and the state to hold this helper. After give_up the
// references to helper and its buffer must not be used, so each such path returns at once.
std::optional<Bytes> Accelerator::exchange(Helper& helper, const types::Frame& frame, const frame::Work& work) {
  helper.last_used = timing_.clock();
  const std::uint64_t channels = jpeg::raster_channels(frame);
  const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
  // The limit is 67108864 pixels, so 8192x8192 still passes. The 64-bit product keeps large
  // dimensions from wrapping first.
  if (pixels == 0 || pixels > (std::uint64_t{1} << 26)) return std::nullopt;
  const std::uint64_t image = pixels * channels;
  const std::uint64_t needed = buffer_capacity(image);

  // Failures before the request is sent leave the backend as it is.
  try {
    // A buffer that is large enough is reused. Otherwise the old one is released before the new
    // one is created, so the two do not take up memory together.
    if (!helper.buffer || helper.buffer->size() < needed) {
      helper.buffer.reset();
      helper.buffer = SharedBuffer::create(backend_.mode, needed, image);
    }
    jpeg::fill_raster(frame, helper.buffer->bytes().first(static_cast<std::size_t>(image)), work);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  SharedBuffer& buffer = *helper.buffer;
  Request request{frame.width, frame.height, channels, buffer.path(), buffer.size()};
  if (!helper.jobs.send(std::move(request))) {
    give_up("helper I/O stopped");
    return std::nullopt;
  }
  auto deadline = Clock::now() + timing_.frame_timeout + deadline_extra(image);
  auto [status, outcome] = helper.replies.recv_until(deadline);
  if (!outcome) {
    // Keeping the helper would let its late reply be taken for the answer to the next frame.
    give_up("hardware encode exceeded its deadline");
    return std::nullopt;
  }
  if (auto* text = std::get_if<std::string>(&*outcome)) {
    give_up(*text);
    return std::nullopt;
  }
  const Reply& reply = std::get<Reply>(*outcome);
  // The helper keeps its mapping; the name is no longer needed.
  buffer.remove();
  // Only this frame is turned down; the helper stays for the next one.
  if (!reply.ok && reply.unsupported) return std::nullopt;
  if (!reply.ok) {
    give_up(reply.error ? *reply.error : std::string(encode_failed_text()));
    return std::nullopt;
  }
  // The JPEG starts right after the raw image, so a size beyond the remaining space would read
  // past the buffer.
  if (reply.bytes > buffer.size() - image) {
    give_up("helper reported an implausible size");
    return std::nullopt;
  }
  auto out = buffer.bytes().subspan(static_cast<std::size_t>(image), static_cast<std::size_t>(reply.bytes));
  // Copied out because the next frame overwrites the buffer.
  Bytes jpeg_bytes(out.begin(), out.end());
  if (!jpeg::well_formed(jpeg_bytes, frame.width, frame.height)) {
    give_up("helper returned a malformed JPEG");
    return std::nullopt;
  }
  return jpeg_bytes;
}

void Accelerator::give_up(std::string_view reason) {
  print_stderr_line(fmt::format("rudivedava: {} disabled ({}); using libjpeg-turbo", backend_.name, reason));
  // Throws unless the state holds a Helper. Moving it out first lets the state become Disabled
  // before the child is handed over.
  Helper helper = std::move(std::get<Helper>(shared_->state));
  shared_->state = Disabled{};
  shared_->changed.notify_all();
  abandon(threads_, std::exchange(helper.child, Child{}));
}

Accelerators::Accelerators(runtime::Threads& threads, Timing timing) : threads_(threads), timing_(timing) {}

Accelerator* Accelerators::find(const HelperBackend& backend) {
  std::lock_guard g(lock_);
  auto it = made_.find(&backend);
  return it == made_.end() ? nullptr : it->second.get();
}

std::optional<Bytes> Accelerators::encode(const HelperBackend& backend, const types::Frame& frame,
                                         const frame::Work& work) {
  if (!backend.supported || switched_off(backend)) return std::nullopt;
  try {
    Accelerator* accelerator = nullptr;
    {
      // Guards only the map. Encoding runs after it is released, so a slow backend does not hold
      // up another. The pointer stays valid because entries are not erased here.
      std::lock_guard g(lock_);
      auto& slot = made_[&backend];
      if (!slot) slot = std::make_unique<Accelerator>(backend, helper_executable(), threads_, timing_);
      accelerator = slot.get();
    }
    return accelerator->encode(frame, work);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace rudivedava::accel
