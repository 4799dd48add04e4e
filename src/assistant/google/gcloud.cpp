/*
 * Runs gcloud to print an access token and returns it only if the command succeeds in time and the
 * output is well formed. The calling thread watches the child, the stop flag and the deadline,
 * while a second thread drains the pipe and hands the bytes over through a shared channel. The
 * failures handled here all give the same fixed message, so command output never reaches an error.
 */
#include "assistant/google/gcloud.hpp"

#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "process/process.hpp"
#include "sys/fd.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::google {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReadLimit = 16'386;  // a full token and a CR LF

// One message from the reader; dropped when nobody waits any more.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  // The predicate of the wait: it covers a reader that finishes before the caller starts waiting,
  // as well as spurious wakeups.
  bool done = false;
  bool failed = false;
  sys::SecretBuffer bytes;
};

void read_output(sys::Fd fd, const std::shared_ptr<Channel>& channel, const std::stop_token& token) {
  sys::SecretBuffer bytes;
  bool failed = false;
  while (bytes.size() < kReadLimit) {
    if (token.stop_requested()) {
      failed = true;
      break;
    }
    pollfd p{fd.get(), POLLIN, 0};
    // The 100 ms timeout lets the loop notice a stop request even while the pipe stays open and
    // silent.
    const int ready = sys::restart_interrupted([&] { return ::poll(&p, 1, 100); });
    if (ready < 0) {
      failed = true;
      break;
    }
    if (ready == 0) continue;
    char* at = bytes.spare(kReadLimit - bytes.size());
    const ssize_t n = sys::restart_interrupted([&] { return ::read(fd.get(), at, kReadLimit - bytes.size()); });
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    bytes.commit(static_cast<std::size_t>(n));
  }
  fd.reset();
  if (failed) bytes.release();
  std::lock_guard lock(channel->mutex);
  channel->done = true;
  channel->failed = failed;
  channel->bytes = std::move(bytes);
  channel->ready.notify_all();
}

// The house child environment, prompts switched off.
std::vector<std::string> gcloud_environment() {
  std::vector<std::string> env = process::child_environment();
  // Inherited entries go first, so the child sees exactly one value for this variable.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("CLOUDSDK_CORE_DISABLE_PROMPTS="); });
  env.emplace_back("CLOUDSDK_CORE_DISABLE_PROMPTS=1");
  return env;
}

}  // namespace

// Spaces and line ends are refused as well, so command output must be trimmed before it comes
// here.
bool valid_access_token(std::string_view token) {
  if (token.empty() || token.size() > 16'384) return false;
  for (unsigned char c : token) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

Result<sys::SecretBuffer> run_gcloud_bounded(const std::filesystem::path& program, std::chrono::nanoseconds limit,
                                             const std::atomic<bool>& stop, runtime::Threads& threads) {
  const auto fail = [] { return unexpected(Error(std::string(kGcloudFailed))); };
  if (stop.load() || limit <= std::chrono::nanoseconds(0)) return fail();
  // The caller's limit can shorten the 10 seconds but not extend them.
  const auto deadline = Clock::now() + std::min<std::chrono::nanoseconds>(limit, std::chrono::seconds(10));

  process::Command command;
  command.program = program.string();
  command.args = {"auth", "print-access-token", "--quiet"};
  command.env = gcloud_environment();
  command.in = process::Stdio::null;
  command.out = process::Stdio::pipe;
  command.err = process::Stdio::null;
  process::Child child;  // killed and reaped on every way out
  try {
    child = process::spawn(command);
  } catch (const Error&) {
    return fail();
  }
  auto channel = std::make_shared<Channel>();
  try {
    // The reader starts before the wait for exit, since a child blocked on a full pipe would never
    // exit. It shares ownership of the channel and so may finish after this function has returned.
    auto fd = std::make_shared<sys::Fd>(std::move(child.out));
    threads.start("gcloud output", [fd, channel](std::stop_token token) { read_output(std::move(*fd), channel, token); });
  } catch (const Error&) {
    return fail();
  }

  for (;;) {
    std::optional<int> status;
    try {
      status = child.try_wait();
    } catch (const Error&) {
      child.kill();
      return fail();
    }
    if (status) {
      if (*status != 0) return fail();
      break;
    }
    const auto now = Clock::now();
    if (stop.load() || now >= deadline) {
      child.kill();
      (void)child.wait();
      return fail();
    }
    // The check above leaves the difference positive; with 10 ms left it sleeps 10 ms, not 25.
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(25), deadline - now));
  }

  sys::SecretBuffer output;
  {
    std::unique_lock lock(channel->mutex);
    // After exit the reader gets up to 100 ms, never past the deadline, as another process may
    // still hold the pipe open.
    const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
    if (!channel->ready.wait_until(lock, until, [&] { return channel->done; }) || channel->failed) return fail();
    output = std::move(channel->bytes);
  }
  if (!utf8::is_valid(output.view())) return fail();
  const std::string_view token = sys::trim(output.view());
  // Output cut off at the 16,386-byte read limit with nothing to trim is over 16,384 and fails
  // here.
  if (!valid_access_token(token)) return fail();
  // A token that arrives after a stop or the deadline is dropped.
  if (stop.load() || Clock::now() >= deadline) return fail();
  return sys::SecretBuffer(token);
}

}  // namespace rudivedava::assistant::google
