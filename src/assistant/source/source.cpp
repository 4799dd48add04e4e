/*
 * Gives credential code its access to the environment, the OS credential store, files, gcloud,
 * HTTP and the AWS chain. NativeSource does the real work and reports failures as short fixed
 * messages or the underlying error. BoundedSource wraps another Source and passes most calls
 * through guard(), which checks the stop flag and the deadline before and after the inner call.
 * Where the inner source has a bounded variant, it also receives the time left and the flag, so
 * the operation can end early.
 */
#include "assistant/source/source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "assistant/google/gcloud.hpp"
#include "assistant/settings/store.hpp"
#include "aws/chain.hpp"
#include "keychain/keychain.hpp"
#include "sys/fd.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::credentials {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFile = 65'536;

Error message(std::string text) { return Error(std::move(text)); }

template <class T>
Result<T> failed(std::string text) {
  return unexpected(message(std::move(text)));
}

// Replaces the store's own error. The unavailable category gets the store_not_running code, which
// callers can test for; other failures carry only the caller's sentence.
Error keyring_error(const Error& e, std::string_view other) {
  if (e.category() == Category::unavailable)
    return Error(store_not_running, "could not open the OS credential store", Category::unavailable);
  return message(std::string(other));
}

Result<Secret> keyring_failure(const Error& e, std::string_view other) { return unexpected(keyring_error(e, other)); }

Result<Done> keyring_done(const Error& e, std::string_view other) { return unexpected(keyring_error(e, other)); }

// Wipes what a discarded result holds.
void wipe(Result<Secret>& r) {
  if (r && *r) (*r)->release();
}
void wipe(Result<sys::SecretBuffer>& r) {
  if (r) r->release();
}
// Releases the secret key and the session token; the other fields are left alone.
void wipe(Result<aws::Credentials>& r) {
  if (r) {
    r->secret_access_key.release();
    if (r->session_token) r->session_token->release();
  }
}
// Fallback for results without an overload above; it does nothing. A new result type that holds a
// secret needs its own overload, declared before guard(), or a discarded value would be dropped
// here without an explicit wipe.
template <class T>
void wipe(Result<T>&) {}

}  // namespace

Error timeout_failure() {
  http::ProviderError e;
  e.kind = http::ProviderErrorKind::timeout;
  return http::ProviderError::error(e);
}

// ---- NativeSource --------------------------------------------------------

Result<Secret> NativeSource::environment(std::string_view name) {
  // getenv needs a terminated string and a string_view promises none, hence the copy of the name.
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || *v == '\0') return Secret{};
  sys::SecretBuffer value{std::string_view(v)};
  if (!utf8::is_valid(value.view())) return failed<Secret>(std::string(name) + " contains invalid text");
  return Secret{std::move(value)};
}

namespace {

// Takes the result by value so that it owns the plain string it clears. The key is copied into a
// SecretBuffer first, then the string's bytes are zeroed; the other order would copy zeros. A
// store without an entry gives an empty Secret, not a failure.
Result<Secret> saved(Result<std::optional<std::string>> got) {
  if (!got) return keyring_failure(got.error(), "could not read the OS credential store");
  if (!*got) return Secret{};
  sys::SecretBuffer key(**got);
  sys::zero((*got)->data(), (*got)->size());
  return Secret{std::move(key)};
}

}  // namespace

Result<Secret> NativeSource::keychain(std::string_view account) {
  return saved(keychain::read_secret(keychain::kAiService, account));
}

Result<Secret> NativeSource::keychain_bounded(std::string_view account, Duration remaining,
                                              const std::atomic<bool>& stop) {
  // Turns the time left into a fixed point on the steady clock, which changes to the system time
  // do not move.
  const keychain::Bound bound{&stop, std::chrono::steady_clock::now() +
                                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(remaining)};
  return saved(keychain::read_secret(keychain::kAiService, account, bound));
}

Result<Done> NativeSource::save_key(std::string_view account, std::string_view key) {
  auto done = keychain::store_secret(keychain::kAiService, account, key);
  if (!done) return keyring_done(done.error(), "could not save the API key in the OS credential store");
  return Done{};
}

Result<Done> NativeSource::delete_key(std::string_view account) {
  auto done = keychain::delete_secret(keychain::kAiService, account);
  if (!done) return keyring_done(done.error(), "could not remove the API key from the OS credential store");
  return Done{};
}

// Records the flag in the settings file through settings::set_saved_key(), so it can fail like any
// other save. Warnings from that save are not passed on.
Result<Done> NativeSource::saved_hint(provider::ProviderId provider, bool saved) {
  auto done = settings::set_saved_key(provider, saved);
  if (!done) return unexpected(done.error());
  return Done{};
}

// Reads a credentials file of at most 65,536 bytes. A missing file gives an empty Secret, so the
// caller can tell "not there" from "there but unusable", which is a failure. The path is examined
// before opening and the descriptor again afterwards, because the path may point to something else
// in between.
Result<Secret> NativeSource::file(const fs::path& path) {
  const std::string& p = path.native();
  struct stat before {};
  // c_str() would end at an embedded NUL, and a different path would be opened.
  if (p.find('\0') != std::string::npos) return failed<Secret>("Google ADC file could not be read");
  if (::lstat(p.c_str(), &before) != 0) {
    if (errno == ENOENT) return Secret{};
    return failed<Secret>("Google ADC file could not be read");
  }
  if (!S_ISREG(before.st_mode)) return failed<Secret>("Google ADC file must be a regular, non-symlink file");
  if (before.st_size > static_cast<off_t>(kMaxFile)) return failed<Secret>("Google ADC file exceeds 64 KiB");
  // O_NONBLOCK: a FIFO swapped in after the check cannot hang the open.
  sys::Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return failed<Secret>("Google ADC file could not be read");
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0) return failed<Secret>("Google ADC file could not be read");
  if (!S_ISREG(held.st_mode) || held.st_size > static_cast<off_t>(kMaxFile)) {
    return failed<Secret>("Google ADC file must be a regular file no larger than 64 KiB");
  }
  // Device and inode together identify a file, so a mismatch means the path was replaced between
  // lstat and open.
  if (held.st_dev != before.st_dev || held.st_ino != before.st_ino) {
    return failed<Secret>("Google ADC file changed while being opened");
  }
  sys::SecretBuffer bytes;
  // Reads up to one byte past the limit, because the file can grow after fstat. At exactly 65,536
  // bytes the loop asks for one more, gets 0 and accepts the file; a 65,537th byte ends the loop
  // and is refused below. Short reads just go round again.
  while (bytes.size() <= kMaxFile) {
    char* at = bytes.spare(kMaxFile + 1 - bytes.size());
    const ssize_t n = sys::restart_interrupted([&] { return ::read(fd.get(), at, kMaxFile + 1 - bytes.size()); });
    if (n < 0) return failed<Secret>("Google ADC file could not be read");
    if (n == 0) break;
    bytes.commit(static_cast<std::size_t>(n));
  }
  if (bytes.size() > kMaxFile) return failed<Secret>("Google ADC file exceeds 64 KiB");
  return Secret{std::move(bytes)};
}

// Searches PATH from left to right and returns the first match. With "bin::/usr/bin" the relative
// and the empty entry are skipped and only /usr/bin/gcloud is tried. An unset PATH or no match
// gives an empty optional, not a failure.
Result<std::optional<fs::path>> NativeSource::gcloud() {
  auto path = environment("PATH");
  if (!path) return unexpected(path.error());
  if (!*path) return std::optional<fs::path>{};
  std::string_view rest = (*path)->view();
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // A relative entry would run a program from the working directory.
    if (!entry.empty() && entry.front() == '/') {
      const fs::path candidate = fs::path(entry) / "gcloud";
      struct stat st {};
      // stat follows symlinks, so a link to an executable regular file is accepted. One execute
      // bit, whoever it is for, is enough.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
        return std::optional<fs::path>{candidate};
      }
    }
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return std::optional<fs::path>{};
}

Result<sys::SecretBuffer> NativeSource::run_gcloud(const fs::path& program) {
  // Stands in for a stop flag where the caller has none: it stays false, so only the ten seconds
  // limit the run.
  static const std::atomic<bool> never{false};
  return google::run_gcloud_bounded(program, std::chrono::seconds(10), never, threads_);
}

Result<sys::SecretBuffer> NativeSource::run_gcloud_bounded(const fs::path& program, Duration remaining,
                                                           const std::atomic<bool>& stop) {
  return google::run_gcloud_bounded(program, remaining, stop, threads_);
}

// Permission comes from GCE_METADATA_HOST being set and not empty. A value with invalid text makes
// environment() fail and so counts as no permission.
bool NativeSource::metadata_allowed() {
  auto v = environment("GCE_METADATA_HOST");
  return v && *v;
}

namespace {

// Uses a client made for this one request, on the test network when one was given. A ProviderError
// becomes a failed Result that carries it.
Result<http::ProviderReply> send(http::ProviderRequest& request, const std::atomic<bool>& stop,
                                 const std::optional<http::TestNetwork>& network) {
  auto got = (network ? http::Http::create_for_test(*network) : http::Http::create()).send_json(request, stop);
  if (auto* e = std::get_if<http::ProviderError>(&got)) return unexpected(http::ProviderError::error(*e));
  return std::move(std::get<http::ProviderReply>(got));
}

// Only ever shortens the timeout. With 12 s remaining, a request set to 30 s or to nothing gets 12
// s, and one set to 5 s keeps it. The cast drops fractions of a millisecond.
void lower_timeout(http::ProviderRequest& request, Duration remaining) {
  const auto ms = std::chrono::duration_cast<http::Millis>(remaining);
  if (!request.timeout || *request.timeout > ms) request.timeout = ms;
}

}  // namespace

Result<http::ProviderReply> NativeSource::send_json(http::ProviderRequest& request) {
  static const std::atomic<bool> never{false};
  return send(request, never, network_);
}

Result<http::ProviderReply> NativeSource::send_json_bounded(http::ProviderRequest& request, Duration remaining,
                                                            const std::atomic<bool>& stop) {
  lower_timeout(request, remaining);
  return send(request, stop, network_);
}

Result<aws::Credentials> NativeSource::aws_chain(std::optional<std::string_view> profile) {
  auto got = aws::bedrock_chain(profile);
  if (auto* m = std::get_if<std::string>(&got)) return failed<aws::Credentials>(std::move(*m));
  return std::move(std::get<aws::Found>(got).credentials);
}

std::optional<std::string> NativeSource::aws_region(std::string_view profile) { return aws::profile_region(profile); }

std::uint64_t NativeSource::now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives a negative count, which the unsigned cast would turn into a
  // huge time.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// ---- BoundedSource -------------------------------------------------------

Duration BoundedSource::left() const {
  // Past the deadline this gives zero, so inner calls never receive a negative duration.
  const auto now = std::chrono::steady_clock::now();
  return now >= deadline_ ? Duration(0) : std::chrono::duration_cast<Duration>(deadline_ - now);
}

// Runs one inner call between two checks. A stop is tested before the deadline, so it is the one
// reported when both apply. After the call even a successful result is wiped and dropped if the
// task was stopped or ran out of time meanwhile. Calls that take neither limit, such as file() and
// aws_chain(), therefore run to their end and are judged afterwards.
template <class T, class Call>
Result<T> BoundedSource::guard(Call&& call) {
  if (stop_.load()) return unexpected(message(std::string(kStopped)));
  if (std::chrono::steady_clock::now() >= deadline_) return unexpected(timeout_failure());
  Result<T> got = call();
  if (stop_.load()) {
    wipe(got);
    return unexpected(message(std::string(kStopped)));
  }
  if (std::chrono::steady_clock::now() >= deadline_) {
    wipe(got);
    return unexpected(timeout_failure());
  }
  return got;
}

Result<Secret> BoundedSource::environment(std::string_view name) {
  return guard<Secret>([&] { return inner_.environment(name); });
}

Result<Secret> BoundedSource::keychain(std::string_view account) {
  // left() is evaluated inside the lambda, after guard()'s first check, so the store gets the time
  // remaining at that moment.
  return guard<Secret>([&] { return inner_.keychain_bounded(account, left(), stop_); });
}

// The caller's limit and flag are ignored; this object's own deadline and stop flag apply.
Result<Secret> BoundedSource::keychain_bounded(std::string_view account, Duration, const std::atomic<bool>&) {
  return keychain(account);
}

Result<Done> BoundedSource::save_key(std::string_view, std::string_view) {
  return failed<Done>("credential store is unavailable");
}

Result<Done> BoundedSource::delete_key(std::string_view) { return failed<Done>("credential store is unavailable"); }

// Reports success without recording anything, so a caller that sends the hint carries on.
Result<Done> BoundedSource::saved_hint(provider::ProviderId, bool) { return Done{}; }

Result<Secret> BoundedSource::file(const fs::path& path) {
  return guard<Secret>([&] { return inner_.file(path); });
}

Result<std::optional<fs::path>> BoundedSource::gcloud() {
  return guard<std::optional<fs::path>>([&] { return inner_.gcloud(); });
}

Result<sys::SecretBuffer> BoundedSource::run_gcloud(const fs::path& program) {
  return guard<sys::SecretBuffer>([&] { return inner_.run_gcloud_bounded(program, left(), stop_); });
}

Result<sys::SecretBuffer> BoundedSource::run_gcloud_bounded(const fs::path& program, Duration, const std::atomic<bool>&) {
  return run_gcloud(program);
}

// A bool cannot carry the reason, so a stopped or expired task simply gets no permission.
bool BoundedSource::metadata_allowed() {
  if (stop_.load() || std::chrono::steady_clock::now() >= deadline_) return false;
  return inner_.metadata_allowed();
}

Result<http::ProviderReply> BoundedSource::send_json(http::ProviderRequest& request) {
  return guard<http::ProviderReply>([&] { return inner_.send_json_bounded(request, left(), stop_); });
}

Result<http::ProviderReply> BoundedSource::send_json_bounded(http::ProviderRequest& request, Duration remaining,
                                                             const std::atomic<bool>&) {
  // The caller's limit is applied first and the inner call gets this object's time left. With a
  // NativeSource inside, the shortest of the request's timeout, the caller's limit and the time
  // left wins. The caller's stop flag is not used.
  lower_timeout(request, remaining);
  return send_json(request);
}

Result<aws::Credentials> BoundedSource::aws_chain(std::optional<std::string_view> profile) {
  return guard<aws::Credentials>([&] { return inner_.aws_chain(profile); });
}

// The return type has no room for an error, so a stop or a timeout looks the same as a profile
// without a region.
std::optional<std::string> BoundedSource::aws_region(std::string_view profile) {
  auto got = guard<std::optional<std::string>>([&] { return Result<std::optional<std::string>>(inner_.aws_region(profile)); });
  return got ? *got : std::nullopt;
}

}  // namespace rudivedava::assistant::credentials
