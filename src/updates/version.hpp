#pragma once
// The value rules of the update check: strict Semantic Versioning 2.0.0
// versions, http/https addresses normalised and joined without resolving dot
// segments, and the rule deciding which links of a release may be kept and
// opened. Pure functions; a refusal is an empty optional or false.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rudivedava::updates {

struct Version {
  // A numeric identifier, or an alphanumeric one with its text.
  using Identifier = std::variant<std::uint64_t, std::string>;

  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<Identifier> pre;  // empty for a release; build metadata is never kept

  static std::optional<Version> parse(std::string_view text);

  // Semantic Versioning precedence.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

struct Url {
  std::string text;    // origin followed by path
  std::string origin;  // lower-case scheme, "://", lower-case authority
  std::string path;    // the rest as given, "/" when nothing follows the authority
  bool loopback = false;

  static std::optional<Url> parse(std::string_view text);
  // The link resolved against this address, or nothing.
  std::optional<std::string> join(std::string_view link) const;
};

// The maker's web-site prefix and release-pages prefix (build configuration).
inline constexpr std::string_view kSitePrefix = "https://rudivedava.dev/";  // runtime::kWebsite with its slash
inline constexpr std::string_view kReleasePagesPrefix = "https://github.com/rudivedava/rudivedava/releases/";
// The maker's downloads page, named by fixes and announcements.
inline constexpr std::string_view kDownloadsPage = "https://rudivedava.dev/download/";
// The built-in release list.
inline constexpr std::string_view kManifestUrl = "https://rudivedava.dev/releases.json";

// Whether a link may be kept in an outcome and opened: already normalised,
// and under the maker's prefixes or, when given, "origin/".
bool link_allowed(std::string_view address, std::optional<std::string_view> override_origin);

}  // namespace rudivedava::updates
