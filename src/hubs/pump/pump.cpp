#include "hubs/pump/pump.hpp"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "hubs/registry/store.hpp"

namespace rudivedava::hubs::pump {

using namespace std::chrono_literals;

std::string_view mode_word(std::uint8_t mode) {
  switch (mode) {
    case 1: return "mjpeg";
    case 2: return "snapshot";
    case 3: return "rtsp";
    default: return "auto";
  }
}

namespace {

std::uint8_t entropy_byte() {
  std::uint8_t b = 0;
  if (::getentropy(&b, 1) != 0) b = 0;
  return b;
}

// A wait on `changed` of at most `limit` and never past 500 ms, so that a
// replaced clock is looked at again soon.
template <class Pred>
void wait_changed(Shared& s, std::unique_lock<std::mutex>& lock, Clock::duration limit, Pred&& pred) {
  const auto slice = std::clamp<Clock::duration>(limit, Clock::duration::zero(), 500ms);
  s.changed.wait_for(lock, slice, pred);
}

}  // namespace

bool report_failure(Pump& p, const Failure& f) {
  Shared& s = *p.shared;
  if (f.permanent) {
    if (f.rejected) {
      try {
        if (p.mark_rejected) {
          p.mark_rejected(*f.rejected);
        } else {
          registry::Store(p.state_dir).set_rejected(p.hub, p.digest, true, *f.rejected, registry::MarkWait::once);
        }
      } catch (const std::exception&) {
        // The mark is a hint for discovery; the camera's own stop says enough.
      }
    }
    {
      std::lock_guard lock(s.mutex);
      s.status = "stopped: " + f.message;
      s.stop_error = std::pair{f.category, f.message};
    }
    s.changed.notify_all();
    return false;
  }
  const auto now = p.now();
  {
    std::lock_guard lock(s.mutex);
    ++s.reconnects;
    if (f.reconnect_now) {
      p.retry_at = now;
      s.status = "reconnecting: " + f.message;
    } else {
      const std::uint32_t n = p.attempts;
      if (p.attempts != std::numeric_limits<std::uint32_t>::max()) ++p.attempts;
      Clock::duration delay;
      if (f.retry_after) {
        delay = std::min<Clock::duration>(*f.retry_after, 300s);
      } else {
        const double base = std::min(std::pow(2.0, std::min<std::uint32_t>(n, 5)), 30.0);
        const std::uint8_t r = p.random_byte ? p.random_byte() : entropy_byte();
        const double seconds = base * (0.8 + 0.4 * r / 255.0);
        delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
      }
      p.retry_at = now + delay;
      const auto whole = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
      s.status = fmt::format("reconnecting (attempt {}, next in {} s): {}", p.attempts, whole < 1 ? 1 : whole,
                             f.message);
    }
  }
  s.changed.notify_all();
  return true;
}

void run(Pump& p, std::stop_token stop) {
  Shared& s = *p.shared;
  std::stop_callback on_stop(stop, [&s] {
    {
      std::lock_guard lock(s.mutex);
      s.stop_requested = true;
      if (s.cancel) s.cancel->cancel();
    }
    s.changed.notify_all();
    if (s.wake) s.wake->wake();
  });
  const bool snapshot_source = p.source->mode() == 2;
  auto continuous = [&] { return p.session ? p.session->continuous() : !snapshot_source; };
  auto close = [&] {
    p.session.reset();
    p.signals.reset();
    p.connected_at.reset();
  };
  for (;;) {
    std::unique_lock lock(s.mutex);
    if (s.stop_requested) break;
    const auto now = p.now();
    const bool acquiring = s.acquiring;
    const bool pending = s.request.has_value();
    const bool lingering = s.linger_until && now < *s.linger_until;
    auto idle = [&] {
      s.cancel.reset();
      lock.unlock();
      close();
      lock.lock();
      wait_changed(s, lock, 500ms, [&] { return s.stop_requested || s.acquiring || s.request.has_value(); });
    };
    if (!acquiring) {
      if (lingering && continuous()) {
        const auto until = *s.linger_until;
        wait_changed(s, lock, until - now, [&] { return s.stop_requested || s.acquiring || !s.linger_until; });
        continue;
      }
      if (continuous() || !pending) {
        idle();
        continue;
      }
    }
    if (!p.session) {
      if (now < p.retry_at) {
        wait_changed(s, lock, p.retry_at - now, [&] { return s.stop_requested; });
        continue;
      }
      auto signals = std::make_unique<Signals>();
      signals->wake = s.wake;
      const bool open = !s.stop_requested && (s.acquiring || (lingering && (continuous() || pending)) ||
                                              (pending && snapshot_source));
      if (!open) continue;
      s.cancel = signals->cancel;
      lock.unlock();
      auto opened = p.source->open(*signals);
      if (!opened) {
        if (signals->cancelled()) continue;
        if (!report_failure(p, opened.error())) break;
        continue;
      }
      p.session = *std::move(opened);
      p.signals = std::move(signals);
      p.connected_at = p.now();
      lock.lock();
      s.status = fmt::format("streaming ({})", mode_word(p.source->mode()));
      lock.unlock();
      s.changed.notify_all();
      continue;
    }
    lock.unlock();
    auto got = p.session->next(*p.signals);
    if (!got) {
      const bool cancelled = p.signals->cancelled();
      close();
      if (!cancelled && !report_failure(p, got.error())) break;
      continue;
    }
    if (auto* skip = std::get_if<Skip>(&*got)) {
      lock.lock();
      ++s.skipped;
      s.skip_reason = skip->reason;
      continue;
    }
    if (p.signals->cancelled()) {
      close();
      continue;
    }
    types::Frame frame = std::get<types::Frame>(std::move(*got));
    const auto at = p.now();
    if (p.connected_at && at - *p.connected_at >= 30s) p.attempts = 0;
    lock.lock();
    if (p.signals->cancelled()) continue;
    if (snapshot_source && p.signals->seen.load() != s.wake->requests.load()) {
      // A request came in after this image was started: fetch another now.
      lock.unlock();
      s.wake->wake();
      p.session->recycle(std::move(frame.data));
      continue;
    }
    if (s.acquiring) {
      const std::pair size{frame.width, frame.height};
      if (!s.size) {
        s.size = size;
      } else if (*s.size != size) {
        ++s.dropped_other_size;
        lock.unlock();
        p.session->recycle(std::move(frame.data));
        continue;
      }
    }
    ++s.frames;
    frame.frame_id = s.frames;
    const auto since = at - p.started_at;
    frame.timestamp_ns =
        since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    // A frame replaced before the back end took it lends its pixels to the
    // next picture.
    std::vector<std::uint8_t> untaken;
    if (s.latest) untaken = std::move(s.latest->frame.data);
    s.latest = Latest{at, s.frames, std::move(frame)};
    lock.unlock();
    s.changed.notify_all();
    if (!untaken.empty()) p.session->recycle(std::move(untaken));
  }
  {
    std::lock_guard lock(s.mutex);
    s.stopped = true;
    s.cancel.reset();
  }
  s.changed.notify_all();
  close();
}

Result<First, Failure> first(const SourceFactory& source, Signals& signals, std::chrono::milliseconds wait,
                             std::string_view address) {
  struct Watch {
    std::mutex mutex;
    std::condition_variable cv;
    bool pending = true;
    bool timed_out = false;
  };
  auto watch = std::make_shared<Watch>();
  const auto deadline = Clock::now() + wait;
  auto timeout = [&] {
    Failure f;
    f.message = fmt::format(
        "timed out waiting for the first frame from {} after {} ms; raise --timeout-ms or try stream=snapshot", address,
        wait.count());
    f.category = Category::timeout;
    f.try_next = true;
    return f;
  };
  std::jthread watchdog;
  try {
    watchdog = std::jthread([watch, deadline, cancel = signals.cancel] {
      std::unique_lock lock(watch->mutex);
      if (!watch->cv.wait_until(lock, deadline, [&] { return !watch->pending; })) {
        watch->timed_out = true;
        cancel->cancel();
      }
    });
  } catch (const std::system_error&) {
    Failure f;
    f.message = fmt::format("cannot wait for the first frame from {}: no thread could be started", address);
    return unexpected(std::move(f));
  }
  auto finish = [&] {
    {
      std::lock_guard lock(watch->mutex);
      watch->pending = false;
    }
    watch->cv.notify_all();
    watchdog.join();
    return watch->timed_out;
  };
  auto opened = source.open(signals);
  if (!opened) {
    if (finish()) return unexpected(timeout());
    return unexpected(std::move(opened).error());
  }
  std::unique_ptr<FrameSession> session = *std::move(opened);
  for (;;) {
    auto got = session->next(signals);
    if (!got) {
      if (finish()) return unexpected(timeout());
      return unexpected(std::move(got).error());
    }
    if (auto* frame = std::get_if<types::Frame>(&*got)) {
      if (finish()) return unexpected(timeout());
      return First{std::move(session), std::move(*frame)};
    }
    if (signals.cancelled()) {
      finish();
      return unexpected(timeout());
    }
  }
}

std::shared_ptr<Shared> start(runtime::Threads& threads, std::shared_ptr<Pump> pump, First first,
                              Clock::duration linger) {
  const auto now = Clock::now();
  auto shared = std::make_shared<Shared>();
  shared->wake = pump->signals->wake;
  shared->status = fmt::format("connected ({})", mode_word(pump->source->mode()));
  first.frame.frame_id = 1;
  shared->latest = Latest{now, 1, std::move(first.frame)};
  shared->frames = 1;
  shared->cancel = pump->signals->cancel;
  shared->linger_until = now + linger;
  pump->session = std::move(first.session);
  pump->started_at = now;
  pump->shared = shared;
  try {
    threads.start("rudivedava-hub-pump", [pump](std::stop_token stop) { run(*pump, stop); });
  } catch (const std::exception&) {
    throw Error::categorized(Category::operation_failed, "cannot start the hub camera frame pump");
  }
  return shared;
}

}  // namespace rudivedava::hubs::pump
