/*
 * Finds AWS credentials and a profile's region in environment variables and the shared AWS files.
 * bedrock_chain tries the key variables first unless the caller names a profile, then settles on
 * one profile, reads both files, and returns either checked credentials with a description of
 * their source or a message for the user. Files go through read_file, which limits their kind and
 * size, and then scan, whose entries are views into the text read. That text must therefore
 * outlive the entries, and results are built before it goes away.
 */
#include "aws/chain.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys/fd.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::aws {

namespace {

constexpr std::string_view kSso =
    "AWS profile {} uses SSO or credential_process, which Rudivedava cannot read; export "
    "AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY or use a Bedrock API key (AWS_BEARER_TOKEN_BEDROCK).";
constexpr std::string_view kNone =
    "no AWS credentials are configured; set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, choose an AWS profile, or "
    "use a Bedrock API key (AWS_BEARER_TOKEN_BEDROCK)";

// Fills the first "{}" only; a pattern without one comes back unchanged.
std::string with(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// A text variable; unset when empty or not UTF-8.
std::optional<std::string_view> text_var(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0' || !utf8::is_valid(v)) return std::nullopt;
  return std::string_view(v);
}

// Unlike text_var, this takes an empty or non-UTF-8 value as set, since a path may hold any bytes.
// An empty variable thus replaces the default path and leads to a failed read.
std::optional<std::string> path_var(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The variable wins outright. Otherwise a HOME of "/home/u" or "/home/u/" gives
// "/home/u/.aws/config". Without HOME there is no path, which callers must tell apart from a file
// that can't be read.
std::optional<std::string> locate(const char* variable, const char* file) {
  if (auto v = path_var(variable)) return v;
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  std::string out(home);
  if (!out.ends_with('/')) out += '/';
  return out + ".aws/" + file;
}

struct Read {
  sys::SecretBuffer text;
  int error = 0;        // errno of a failed read; 0 when read
  std::string message;  // the reason, for "cannot read PATH: REASON"
};

// The file's bytes when it is a regular file of at most 64 KiB and the file
// opened is the one examined: a FIFO or a device is never read.
Read read_file(const std::string& path) {
  Read r;
  struct stat before {};
  // Examined before opening, so that a FIFO or device is turned away without being opened. Links
  // are followed, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &before) != 0) {
    r.error = errno;
    r.message = std::strerror(errno);
    return r;
  }
  // Moves r out, so the result has to be returned at once. EINVAL keeps a refusal distinct from
  // ENOENT, which bedrock_chain treats as having no file.
  auto refuse = [&](const char* why) {
    r.error = EINVAL;
    r.message = why;
    return std::move(r);
  };
  if (!S_ISREG(before.st_mode)) return refuse("not a regular file");
  if (before.st_size > static_cast<off_t>(kMaxProfileFile)) return refuse("larger than 64 KiB");
  // The path may have been replaced since the check: O_NONBLOCK keeps the open from waiting on a
  // FIFO, and O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    r.error = errno;
    r.message = std::strerror(errno);
    return r;
  }
  struct stat after {};
  // Device and inode together identify a file, so a match shows that the size and type checks
  // above were made on this one.
  if (::fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
      !S_ISREG(after.st_mode)) {
    ::close(fd);
    return refuse("the file changed while it was opened");
  }
  for (;;) {
    char* at = r.text.spare(4096);
    const ssize_t n = sys::restart_interrupted([&] { return ::read(fd, at, 4096); });
    if (n < 0) {
      r.error = errno;
      r.message = std::strerror(errno);
      // Drops what was read so far, so a failed read leaves no partial text to be scanned.
      r.text.release();
      break;
    }
    if (n == 0) break;
    r.text.commit(static_cast<std::size_t>(n));
    // Counted again because the file can grow after its size was taken; reading stops at the first
    // block that passes the limit.
    if (r.text.size() > kMaxProfileFile) {
      r.text.release();
      ::close(fd);
      return refuse("larger than 64 KiB");
    }
  }
  ::close(fd);
  return r;
}

struct Entry {
  std::string_view key, value;  // views into the file text
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The config file writes its headings as [profile dev], but the default one may be plain
// [default]. A blank must follow the word, so [profiledev] doesn't match dev. The length test
// comes first because it guards name[7].
bool config_section_matches(std::string_view name, std::string_view profile) {
  if (profile == "default" && name == "default") return true;
  if (!name.starts_with("profile") || name.size() <= 7 || !blank(name[7])) return false;
  return sys::trim(name.substr(7)) == profile;
}

struct Sections {
  std::vector<Entry> entries;
  bool has_default_header = false;
};

// The key and value lines of the profile's sections, in file order.
Sections scan(std::string_view text, std::string_view profile, bool config) {
  Sections out;
  bool in = false;
  std::size_t start = 0;
  // The <= lets a last line without a newline through. For "a=1" the size is 3, start moves to 4
  // after that line, and the loop ends.
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    line = sys::trim(line);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string_view name = sys::trim(line.substr(1, line.size() - 2));
      // Noted whichever profile is wanted; bedrock_chain uses it to choose its final message.
      if (name == "default") out.has_default_header = true;
      in = config ? config_section_matches(name, profile) : name == profile;
      continue;
    }
    // A # or ; starts a comment only at the beginning of a line; later in the line it stays part
    // of the value.
    if (!in || line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Splits at the first equals sign, so a value may contain more: "aws_session_token = ab=="
    // keeps "ab==".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out.entries.push_back({sys::trim(line.substr(0, eq)), sys::trim(line.substr(eq + 1))});
  }
  return out;
}

// True for empty text, so callers test for that themselves. Space is outside the range, and so are
// bytes above 0x7E whether char is signed or not.
bool printable(std::string_view s) {
  for (char c : s) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// Returns the complaint, or nothing when all parts pass. The secret is held to its length only,
// and a missing token is fine while an empty one is not.
std::optional<std::string> check(std::string_view id, std::string_view secret, std::optional<std::string_view> token) {
  if (id.empty() || id.size() > 128 || !printable(id)) return "AWS access key ID is empty or invalid";
  if (secret.empty() || secret.size() > 4096) return "AWS secret access key must contain 1..4096 bytes";
  if (token) return check_session_token(*token);
  return std::nullopt;
}

bool valid_profile_name(std::string_view p) {
  if (p.empty() || p.size() > 64) return false;
  for (char c : p) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::variant<Found, std::string> make(std::string_view id, std::string_view secret,
                                      std::optional<std::string_view> token, std::string description) {
  if (auto e = check(id, secret, token)) return *e;
  Found f{Credentials{std::string(id), sys::SecretBuffer(secret), std::nullopt}, std::move(description)};
  if (token) f.credentials.session_token.emplace(*token);
  return f;
}

}  // namespace

std::optional<std::string> check_session_token(std::string_view token) {
  if (token.empty() || token.size() > 16384 || !printable(token))
    return "AWS session token must contain 1..16384 printable ASCII characters without whitespace";
  return std::nullopt;
}

std::variant<Found, std::string> bedrock_chain(std::optional<std::string_view> caller_profile) {
  if (!caller_profile) {
    // The key ID decides: a secret set without it is ignored and the search goes on to the
    // profiles. With an ID but no secret the search stops, so a half-finished setup doesn't
    // quietly use another account.
    if (auto id = text_var("AWS_ACCESS_KEY_ID")) {
      auto secret = text_var("AWS_SECRET_ACCESS_KEY");
      if (!secret)
        return std::string(
            "AWS_ACCESS_KEY_ID is set without AWS_SECRET_ACCESS_KEY; set both, or unset AWS_ACCESS_KEY_ID to use an "
            "AWS profile");
      return make(*id, *secret, text_var("AWS_SESSION_TOKEN"), "AWS_ACCESS_KEY_ID");
    }
  }
  std::string profile, description;
  // Whether a profile was chosen explicitly; if so, the final message is about that profile and
  // not about missing credentials in general.
  bool named = true;
  if (caller_profile) {
    profile = std::string(*caller_profile);
    description = "AWS profile " + profile;
  } else if (auto env = text_var("AWS_PROFILE")) {
    profile = std::string(*env);
    description = "AWS profile " + profile + " (AWS_PROFILE)";
  } else {
    profile = "default";
    description = "AWS profile default";
    named = false;
  }
  if (!valid_profile_name(profile))
    return std::string("AWS profile name must contain 1-64 ASCII letters, digits, dots, underscores or hyphens");

  const auto config_path = locate("AWS_CONFIG_FILE", "config");
  const auto credentials_path = locate("AWS_SHARED_CREDENTIALS_FILE", "credentials");
  bool sso = false, process = false;
  Read config;
  if (config_path) config = read_file(*config_path);
  Read credentials;
  if (credentials_path) credentials = read_file(*credentials_path);
  // Looks through both files before any key is used, since either may hold the sign-in settings.
  auto survey = [&](const Read& r, bool is_config) {
    for (const Entry& e : scan(r.text.view(), profile, is_config).entries) {
      sso = sso || e.key.starts_with("sso_");
      process = process || e.key == "credential_process";
    }
  };
  // A Read that was never filled also has error 0, so the path must be tested as well.
  if (config_path && config.error == 0) survey(config, true);
  if (credentials_path && credentials.error == 0) survey(credentials, false);
  // Any sso_ key ends the search even if the profile also holds plain keys, whereas
  // credential_process counts only once no key pair was found.
  if (sso) return with(kSso, profile);

  std::string failure;
  bool default_header = false;
  if (!credentials_path) {
    failure = "cannot locate the AWS credentials file";
  } else if (credentials.error != 0) {
    failure = "cannot read " + *credentials_path + ": " + credentials.message;
  } else {
    const Sections s = scan(credentials.text.view(), profile, false);
    default_header = s.has_default_header;
    std::optional<std::string_view> id, secret, token;
    // Later lines overwrite earlier ones, so the last value wins, also across repeated sections of
    // the same profile.
    for (const Entry& e : s.entries) {
      if (e.key == "aws_access_key_id") id = e.value;
      if (e.key == "aws_secret_access_key") secret = e.value;
      if (e.key == "aws_session_token") token = e.value;
    }
    // A key with nothing after the equals sign still counts as present, so it fails the checks in
    // make with a precise message.
    if (id && secret) return make(*id, *secret, token, description);
    failure = "profile [" + profile + "] in " + *credentials_path + " has no aws_access_key_id and aws_secret_access_key";
  }
  if (process) return with(kSso, profile);
  if (named) return failure;
  // A missing file is normal when nothing was configured, so only other errors count. For the
  // implied default profile, a [default] heading or an unreadable file gives the specific failure;
  // otherwise the general advice is returned.
  const bool unreadable = credentials_path && credentials.error != 0 && credentials.error != ENOENT;
  if (credentials_path && (default_header || unreadable)) return failure;
  return std::string(kNone);
}

// Consults the config file alone, and every failure gives nothing without a reason.
std::optional<std::string> profile_region(std::string_view profile) {
  const auto path = locate("AWS_CONFIG_FILE", "config");
  if (!path) return std::nullopt;
  const Read config = read_file(*path);
  if (config.error != 0) return std::nullopt;
  std::optional<std::string_view> region;
  for (const Entry& e : scan(config.text.view(), profile, true).entries) {
    if (e.key == "region") region = e.value;
  }
  // Accepts names such as "eu-west-1"; capitals, dots or spaces make the whole value count as
  // absent.
  if (!region || region->empty() || region->size() > 64) return std::nullopt;
  for (char c : *region) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  }
  // Copied into a string because the view points into config, which is destroyed on return.
  return std::string(*region);
}

}  // namespace rudivedava::aws
