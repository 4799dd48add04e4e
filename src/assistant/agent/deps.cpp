/*
 * Puts this computer's credentials, tool context and time behind the interfaces the agent uses.
 * Deps::native wires them into one bundle, and Deps::gather overwrites the time of a gathered
 * context with the bundle's clock, so both follow one time. The clock's anchor is a wall time
 * paired with a monotonic time; a reading projects from that pair and moves it when the wall clock
 * is ahead. Threads meet through one sequence count, which a writer makes odd with claim and even
 * again with publish.
 */
#include "assistant/agent/deps.hpp"

#include <time.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "assistant/credential_resolve/resolve.hpp"
#include "assistant/google_token/token.hpp"
#include "assistant/log/log.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::assistant::agent {

namespace {

using std::chrono::steady_clock;

// Seconds too large to multiply by 1000 saturate, and a time before the epoch gives 0. For
// example, 12 s and 345,678,901 ns give 12,345.
std::uint64_t wall_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(ts.tv_sec);
  if (seconds > std::numeric_limits<std::uint64_t>::max() / 1000) return std::numeric_limits<std::uint64_t>::max();
  return seconds * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
}

}  // namespace

Result<Auth> NativeCredentials::resolve(ProviderId provider, const ProviderSettings& settings) const {
  return credentials::resolve_with_settings(*source_, provider, settings);
}

Result<Auth> NativeCredentials::resolve_bounded(ProviderId provider, const ProviderSettings& settings,
                                                Duration timeout, const Stop& stop) const {
  return credentials::resolve_with_settings_bounded(*source_, provider, settings, timeout, stop);
}

Result<Auth> NativeCredentials::refresh_vertex(ProviderId, Duration timeout, const Stop& stop) const {
  // Fixed on entry, so the time spent fetching the token counts against the last check below.
  const auto deadline = steady_clock::now() + timeout;
  if (stop.load()) return unexpected(Error(std::string(credentials::kStopped)));
  if (timeout <= Duration::zero()) return unexpected(credentials::timeout_failure());
  credentials::BoundedSource bounded(*source_, stop, timeout);
  Result<std::optional<google::GoogleToken>> token = google::token(bounded);
  if (!token) return unexpected(std::move(token).error());
  // A fetch can succeed and still hold no token: nothing failed, but there is no sign-in to use.
  if (!*token) return unexpected(Error(std::string(kGoogleSignInGone)));
  Auth auth;
  credentials::HeaderCredential header;
  header.name = "authorization";
  header.value.append("Bearer ");
  // The header takes its copy through the view, so this append has to come before the token is
  // released below.
  header.value.append((*token)->access_token.view());
  header.quota_project = (*token)->quota_project;
  (*token)->access_token.release();
  auth.credential = std::move(header);
  // A token that arrives after the stop or the deadline is dropped; the stop is reported first
  // when both apply.
  if (stop.load()) return unexpected(Error(std::string(credentials::kStopped)));
  if (steady_clock::now() >= deadline) return unexpected(credentials::timeout_failure());
  return auth;
}

tools::context::Context NativeContext::gather(const tools::context::ToolHost& host) const {
  return tools::context::Context::gather(host, folder_, policy_, defaults_, *sources_);
}

std::shared_ptr<const SystemClock> SystemClock::shared() {
  // C++ runs this initialiser once even when threads race to it. make_shared could not reach the
  // private constructor, hence the plain new.
  static const std::shared_ptr<const SystemClock> clock(new SystemClock(Native{}));
  return clock;
}

std::uint64_t SystemClock::read_wall() const { return wall_ ? wall_() : wall_ms(); }

steady_clock::time_point SystemClock::read_mono() const { return mono_ ? mono_() : steady_clock::now(); }

bool SystemClock::claim(std::uint64_t sequence) const {
  // `sequence` is a copy, so the value a failed exchange writes back is lost and the caller has to
  // load the count again.
  return sequence_.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed);
}

void SystemClock::publish(std::uint64_t sequence, Anchor anchor) const {
  // Nothing stored below may be seen before the odd count that claimed it.
  std::atomic_thread_fence(std::memory_order_release);
  anchor_wall_.store(anchor.wall, std::memory_order_relaxed);
  anchor_mono_.store(anchor.mono.time_since_epoch().count(), std::memory_order_relaxed);
  // The count goes from 4 to 5 in claim and to 6 here. This release store pairs with the acquire
  // load in now_ms, so a reader that sees 6 sees the new anchor too.
  sequence_.store(sequence + 2, std::memory_order_release);
}

std::uint64_t SystemClock::now_ms() const {
  const std::uint64_t wall = read_wall();
  for (;;) {
    std::uint64_t sequence = sequence_.load(std::memory_order_acquire);
    if (sequence % 2 != 0) {
      // Another reading is storing a new anchor: two stores away.
      std::this_thread::yield();
      continue;
    }
    Anchor anchor;
    // No anchor yet: one thread sets it, and a thread that loses the claim goes round again to
    // read the winner's.
    if (sequence == 0) {
      if (!claim(sequence)) continue;
      anchor = {wall, read_mono()};
      publish(sequence, anchor);
      sequence += 2;
    } else {
      anchor = {anchor_wall_.load(std::memory_order_relaxed),
                steady_clock::time_point(steady_clock::duration(anchor_mono_.load(std::memory_order_relaxed)))};
      // The anchor holds only if no writer claimed it while it was read.
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) != sequence) continue;
    }
    const auto now = read_mono();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - anchor.mono).count();
    const std::uint64_t step = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
    const std::uint64_t projected = anchor.wall > std::numeric_limits<std::uint64_t>::max() - step
                                        ? std::numeric_limits<std::uint64_t>::max()
                                        : anchor.wall + step;
    // With an anchor of 1,000 ms and 500 ms elapsed the projection is 1,500. A wall reading of 800
    // still returns 1,500, while one of 2,000 moves the anchor there and returns 2,000.
    if (projected >= wall) return projected;
    // A reading that moved the anchor first may already be ahead of `wall`:
    // project from its anchor instead.
    if (!claim(sequence)) continue;
    publish(sequence, {wall, now});
    return wall;
  }
}

bool SystemClock::wait(Duration duration, const Stop& stop) const {
  const auto deadline = steady_clock::now() + duration;
  while (!stop.load()) {
    const auto now = steady_clock::now();
    if (now >= deadline) return true;
    // Short sleeps let a stop be noticed after about 100 ms; a wait of 250 ms sleeps 100, 100 and
    // 50.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, std::chrono::milliseconds(100)));
  }
  return false;
}

Deps Deps::native(tools::context::SharedHost host, settings::Settings settings, std::filesystem::path working_dir,
                  storage::StoragePolicy policy, tools::context::RecordingDefaults defaults,
                  std::shared_ptr<tools::context::Sources> sources, runtime::Threads& threads,
                  credentials::TokenCache& tokens, std::shared_ptr<vision::VisionCache> vision_cache) {
  Deps deps;
  deps.settings = std::move(settings);
  deps.log_dir = log::directory();
  deps.host = std::move(host);
  deps.credentials = std::make_shared<const NativeCredentials>(std::make_shared<credentials::NativeSource>(threads, tokens));
  deps.http = std::make_shared<const http::Http>(http::Http::create());
  // Copied because the context takes the pointer by move next; both then share one set of sources.
  deps.sources = sources;
  deps.context = std::make_shared<const NativeContext>(std::move(working_dir), std::move(policy), std::move(defaults),
                                                       std::move(sources));
  deps.clock = SystemClock::shared();
  deps.secret_source = std::make_shared<tools::exec::NoSecrets>();
  deps.vision_cache = std::move(vision_cache);
  return deps;
}

tools::context::Context Deps::gather(const tools::context::ToolHost& h) const {
  tools::context::Context ctx = context->gather(h);
  const std::uint64_t now = clock->now_ms();
  ctx.now_ms = now > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(now);
  return ctx;
}

}  // namespace rudivedava::assistant::agent
