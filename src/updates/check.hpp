#pragma once
// The release list and the update check: the list's address and its
// environment override, fetching it (no redirects, 256 KiB), reading it
// strictly, choosing the announced release and this computer's download,
// and the requested and the automatic daily check, each recorded.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error/error.hpp"
#include "updates/settings.hpp"
#include "updates/version.hpp"

namespace rudivedava::updates {

// The words of the platform this build was made for.
inline constexpr std::string_view kOsWord = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kArchWord = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArchWord = "aarch64";
#elif defined(__arm__)
inline constexpr std::string_view kArchWord = "armv7";
#else
inline constexpr std::string_view kArchWord = "unknown";
#endif

inline constexpr std::size_t kManifestCap = 262144;

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // The body of a 200 response, or the error.
  virtual Result<std::string, UpdateError> get(const Url& url) = 0;
};

// Fetches over the program's HTTP client: 5 s to connect, 10 s in all, no
// redirects, User-Agent "rudivedava"; plain http to this computer never
// goes through a proxy.
class NativeFetcher : public Fetcher {
 public:
  Result<std::string, UpdateError> get(const Url& url) override;
};

Result<Url, UpdateError> manifest_url_from(std::optional<std::string_view> override_text);
// With RUDIVEDAVA_UPDATE_URL.
Result<Url, UpdateError> manifest_url();
// The origin of a valid RUDIVEDAVA_UPDATE_URL.
std::optional<std::string> override_origin();
Result<std::unique_ptr<Fetcher>, UpdateError> native();

// "macOS", "Linux", "x64", "ARM64" ... joined by a space.
std::string platform_label(std::string_view os, std::string_view arch);
std::string host_platform();

// Reads and selects one body: the outcome or the list's error.
Result<Outcome, UpdateError> select(std::string_view body, const Url& url,
                                    std::optional<std::string_view> override_origin, std::string_view os,
                                    std::string_view arch);
// Fetches, then selects for this build. Records nothing.
Result<Outcome, UpdateError> fetch(Fetcher& fetcher, const Url& url);

// One requested check: refused by a policy or a bad address without a
// trace; otherwise fetched and recorded.
Result<std::pair<Outcome, Settings>, UpdateError> check_with(Fetcher& fetcher, const std::filesystem::path& dir,
                                                             const Result<Url, UpdateError>& url,
                                                             const std::optional<PolicySource>& policy, TimePoint now);

// The desktop application's daily check, when one is due: nothing when no
// check ran, else the check's result and the settings after recording it.
std::optional<std::pair<CheckResult, Settings>> automatic_with(Fetcher& fetcher, const std::filesystem::path& dir,
                                                                TimePoint now);

}  // namespace rudivedava::updates
