/*
 * Keeps the update state on disk, finds the policy that turns checks off, and converts errors and
 * times to and from text. Settings::load() answers bad state with defaults, and record() holds a
 * lock around load, change and save so that concurrent checks do not overwrite each other. A
 * failure is stored as the string from UpdateError::code() and mapped back by Outcome::failure(),
 * so those two lists have to agree. policy_from() asks the environment before the files and judges
 * both with is_off().
 */
#include "updates/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

#include "error/error.hpp"
#include "json/fields.hpp"
#include "sys/bounded_io.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "updates/members.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::updates {

namespace {

// Both caps are inclusive: a file of exactly this size is read, and one more byte makes
// read_capped() treat it like an unreadable one.
constexpr std::size_t kSettingsCap = 65536;
constexpr std::size_t kPolicyCap = 4096;

// The Unicode White_Space set. Zero-width characters such as U+200B are not part of it, so
// trimming leaves them in place.
bool is_white(char32_t c) {
  if ((c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200a) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Covers C0, DEL and C1, including tab and line breaks, which is_white() accepts too.
bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

// Decodes the whole value first, so that multi-byte spaces can be trimmed from the end as easily
// as from the start: "OFF" followed by U+00A0 becomes "off".
std::string trim_ascii_lower(std::string_view v) {
  std::size_t b = 0, e = v.size();
  // Unicode white space around the value, as people type it.
  std::vector<char32_t> cps;
  std::size_t i = 0;
  while (i < v.size()) {
    auto c = utf8::next_code_point(v, i);
    // A malformed sequence becomes U+FFFD instead of ending the loop, which relies on
    // next_code_point to move i forward.
    cps.push_back(c.value_or(0xfffd));
  }
  b = 0;
  e = cps.size();
  while (b < e && is_white(cps[b])) ++b;
  while (e > b && is_white(cps[e - 1])) --e;
  std::string out;
  for (std::size_t k = b; k < e; ++k) {
    char32_t c = cps[k];
    // Only A to Z are lowered, which is enough for the ASCII words this is compared with and does
    // not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    utf8::append(out, c);
  }
  return out;
}

// Reads at most cap + 1 bytes of a file; nothing when it cannot be read or is longer than cap.
std::optional<std::string> read_capped(const std::filesystem::path& path, std::size_t cap) {
  // Non-blocking, and regular files only: a FIFO or device in its place must not hang a check.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  // The open descriptor is examined, not the path, so the answer is about the very file that is
  // read next.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  bool failed = false;
  try {
    // The extra byte tells a full file from one that is too long: with a cap of 4096, a result of
    // 4097 bytes means too long, and the rest need not be read.
    out = sys::read_up_to(fd, cap + 1);
  } catch (const Error&) {
    // The error becomes a flag so that the close below runs for a failed read as well.
    failed = true;
  }
  ::close(fd);
  if (failed || out.size() > cap) return std::nullopt;
  return out;
}

// ---- reading the stored outcome ------------------------------------------------

using members::Malformed;
using members::opt_string;
using members::string_or_empty;

// Throws Malformed on a wrong type, and Settings::load() then drops the whole file. Unknown
// members are ignored.
Outcome read_outcome(const json::Value& v) {
  if (!v.is_object()) throw Malformed{};
  Outcome o;
  o.latest = opt_string(v, "latest");
  o.date = opt_string(v, "date");
  o.url = opt_string(v, "url");
  o.checksums_url = opt_string(v, "checksums_url");
  o.platform = opt_string(v, "platform");
  o.error = opt_string(v, "error");
  if (auto it = v.find("highlights"); it != v.end()) {
    // Missing highlights leave the list empty, but null is malformed here, unlike for `download`
    // and `status`; write_outcome() writes an array even when it is empty.
    if (!it->is_array()) throw Malformed{};
    for (const auto& h : *it) {
      if (!h.is_string()) throw Malformed{};
      o.highlights.push_back(h.get<std::string>());
    }
  }
  if (auto it = v.find("download"); it != v.end() && !it->is_null()) {
    if (!it->is_object()) throw Malformed{};
    Download d;
    d.name = string_or_empty(*it, "name");
    d.url = string_or_empty(*it, "url");
    d.sha256 = string_or_empty(*it, "sha256");
    d.platform = string_or_empty(*it, "platform");
    if (auto s = it->find("size"); s != it->end()) d.size = members::unsigned_number(*s);
    o.download = std::move(d);
  }
  if (auto it = v.find("status"); it != v.end() && !it->is_null()) {
    std::uint64_t status = members::unsigned_number(*it);
    // Tested before the narrowing, which would otherwise wrap: 65736 would be stored as 200.
    if (status > 65535) throw Malformed{};
    o.status = static_cast<std::uint16_t>(status);
  }
  return o;
}

// An absent value is written as null, so the set of keys in the file does not vary.
void write_opt(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

// The member names have to match those in read_outcome(); a name changed on one side only would be
// lost or rejected at the next load.
void write_outcome(json::Writer& w, const Outcome& o) {
  w.begin_object();
  write_opt(w, "latest", o.latest);
  write_opt(w, "date", o.date);
  write_opt(w, "url", o.url);
  write_opt(w, "checksums_url", o.checksums_url);
  w.key("highlights").begin_array();
  for (const auto& h : o.highlights) w.string(h);
  w.end_array();
  w.key("download");
  if (o.download) {
    w.begin_object();
    w.field("name", o.download->name);
    w.field("url", o.download->url);
    w.field("sha256", o.download->sha256);
    w.field("size", o.download->size);
    w.field("platform", o.download->platform);
    w.end_object();
  } else {
    w.null();
  }
  write_opt(w, "platform", o.platform);
  write_opt(w, "error", o.error);
  w.key("status");
  if (o.status) {
    w.u64(*o.status);
  } else {
    w.null();
  }
  w.end_object();
}

// The release part of `version --check`, every member written (null when
// absent).
constexpr json::Field<Download> kDownloadFields[] = {
    json::field<&Download::name>("name"),
    json::field<&Download::platform>("platform"),
    json::field<&Download::sha256>("sha256"),
    json::field<&Download::size>("size"),
    json::field<&Download::url>("url"),
};
constexpr json::Record<Download> kDownload{"struct Download", kDownloadFields};

constexpr json::Field<FoundRelease> kReleaseFields[] = {
    json::field<&FoundRelease::checksums_url>("checksums_url"),
    json::field<&FoundRelease::date>("date"),
    json::field<&FoundRelease::download>("download"),
    json::field<&FoundRelease::highlights>("highlights"),
    json::field<&FoundRelease::url>("url"),
    json::field<&FoundRelease::version>("version"),
};
constexpr json::Record<FoundRelease> kRelease{"struct FoundRelease", kReleaseFields};

}  // namespace

const json::Record<Download>& record_of(const Download*) { return kDownload; }
const json::Record<FoundRelease>& record_of(const FoundRelease*) { return kRelease; }

// ---- policy source and errors ------------------------------------------------------

std::string PolicySource::describe() const {
  if (kind == Kind::Environment) return "RUDIVEDAVA_UPDATE_CHECK";
  // A native path may hold bytes that are not UTF-8, while the result goes into JSON and messages.
  return utf8::lossy(path.native());
}

// These strings are stored in the settings file as well as reported. Renaming one makes failure()
// read files already written with the old name as malformed.
std::string_view UpdateError::code() const {
  switch (kind_) {
    case Kind::bad_url: return "bad_url";
    case Kind::offline: return "offline";
    case Kind::unreachable: return "unreachable";
    case Kind::timeout: return "timeout";
    case Kind::http_status: return "http_status";
    case Kind::too_large: return "too_large";
    case Kind::malformed: return "malformed";
    case Kind::unsupported_schema: return "unsupported_schema";
    case Kind::redirected: return "redirected";
    case Kind::policy_off: return "policy_off";
    case Kind::not_compiled: return "not_compiled";
  }
  return "malformed";
}

// Only http_status uses status_ and only policy_off uses source_; the other texts are fixed.
std::string UpdateError::text() const {
  switch (kind_) {
    case Kind::bad_url:
      return "RUDIVEDAVA_UPDATE_URL must be an https:// URL, or http:// to this computer (127.0.0.1, [::1] or "
             "localhost), without a query";
    case Kind::offline: return "No network connection";
    case Kind::unreachable: return "The release list server could not be reached";
    case Kind::timeout: return "The release list server didn't respond within 10 seconds";
    case Kind::http_status: return fmt::format("The release list server returned an error (HTTP {})", status_);
    case Kind::too_large: return "The release list is larger than 256 KiB";
    case Kind::malformed: return "The release list was not in a format this version understands";
    case Kind::unsupported_schema: return "This version can't read the release list. See the downloads page.";
    case Kind::redirected: return "The release list moved; this version doesn't follow redirects";
    case Kind::policy_off: return "Update checks are turned off on this computer by " + source_.describe();
    case Kind::not_compiled: return "This build has no update check.";
  }
  return {};
}

Category UpdateError::category() const {
  switch (kind_) {
    case Kind::bad_url: return Category::usage;
    case Kind::offline:
    case Kind::unreachable:
    case Kind::http_status: return Category::unavailable;
    case Kind::timeout: return Category::timeout;
    case Kind::policy_off:
    case Kind::not_compiled: return Category::unsupported;
    // Takes the failures of the list itself, such as too_large, malformed, unsupported_schema and
    // redirected. A kind added later also lands here unless it gets its own case.
    default: return Category::operation_failed;
  }
}

// UpdateFailure carries the kind and status, so a handler can tell failures apart without parsing
// the message.
Error UpdateError::into_error() const { return Error(UpdateFailure{kind_, status_}, text(), category()); }

// ---- outcome ---------------------------------------------------------------------

std::optional<FoundRelease> Outcome::release() const {
  // The version decides whether there is a release; the other members are disregarded without it.
  if (!latest) return std::nullopt;
  return FoundRelease{checksums_url, date, download, highlights, url, *latest};
}

json::Value Outcome::release_json() const { return json::Codec<std::optional<FoundRelease>>::value(release()); }

std::optional<UpdateError> Outcome::failure() const {
  if (!error) return std::nullopt;
  using K = UpdateError::Kind;
  const std::string& c = *error;
  if (c == "offline") return K::offline;
  if (c == "unreachable") return K::unreachable;
  if (c == "timeout") return K::timeout;
  if (c == "too_large") return K::too_large;
  if (c == "unsupported_schema") return K::unsupported_schema;
  if (c == "redirected") return K::redirected;
  // A missing status becomes 0, which failure_text() in the report code takes as "status not
  // known".
  if (c == "http_status") return UpdateError::http(status.value_or(0));
  // The fallback for "malformed" itself and for every code without a branch above, so an
  // unfamiliar code still counts as a failure.
  return K::malformed;
}

// ---- settings file -------------------------------------------------------------

Settings Settings::load(const std::filesystem::path& dir) {
  auto bytes = read_capped(dir / kSettingsFile, kSettingsCap);
  if (!bytes) return {};
  try {
    json::Value doc = json::parse(*bytes);
    if (!doc.is_object()) return {};
    Settings s;
    if (auto it = doc.find("schema_version"); it != doc.end()) {
      // The range is tested before the cast, since 4294967297 would otherwise wrap to 1 and pass
      // for the supported schema. Negative and fractional numbers fail the unsigned test.
      if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) return {};
      s.schema_version = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    if (auto it = doc.find("automatic"); it != doc.end() && !it->is_null()) {
      if (!it->is_boolean()) return {};
      s.automatic = it->get<bool>();
    }
    s.skipped = opt_string(doc, "skipped");
    s.last_checked = opt_string(doc, "last_checked");
    if (auto it = doc.find("last_outcome"); it != doc.end() && !it->is_null()) s.last_outcome = read_outcome(*it);
    if (s.schema_version != 1) return {};
    return s;
  } catch (const Malformed&) {
    return {};
  } catch (const std::exception&) {
    return {};
  }
}

std::string Settings::text() const {
  std::string out;
  json::Writer w(out, json::Layout::pretty);
  w.begin_object();
  // Written as a constant because load() accepts no other value, whatever the member holds.
  w.field("schema_version", std::uint64_t{1});
  w.key("automatic");
  if (automatic) {
    w.boolean(*automatic);
  } else {
    w.null();
  }
  write_opt(w, "skipped", skipped);
  write_opt(w, "last_checked", last_checked);
  w.key("last_outcome");
  if (last_outcome) {
    write_outcome(w, *last_outcome);
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

void Settings::save(const std::filesystem::path& dir) const {
  statefile::WriteOptions options;
  // The process id gives processes that save at the same time different temporary files.
  options.temp_name = fmt::format("{}.{}.tmp", kSettingsFile, ::getpid());
  statefile::replace(dir, kSettingsFile, text(), options);
}

// The directory is ensured first because the lock file lives in it. The lock is only opened here;
// the caller still has to wait for it, as record() does.
statefile::Lock open_lock(const std::filesystem::path& dir) {
  sys::ensure_private_dir(dir);
  return statefile::Lock::open(dir / kLockFile, {"invalid update lock file {}", "update lock file must be private: {}"},
                               "create update lock file");
}

Settings record(const std::filesystem::path& dir, TimePoint now, const CheckResult& result) {
  statefile::Lock lock = open_lock(dir);
  // The wait must come before the load. Two processes that loaded the same state would otherwise
  // each save their own copy, and the later save would undo the earlier one.
  lock.wait();
  Settings s = Settings::load(dir);
  // Set for failed checks too, so it is the time of the last attempt, not of the last success.
  s.last_checked = rfc3339(now);
  if (const auto* outcome = std::get_if<Outcome>(&result)) {
    // A success replaces the entire outcome, so nothing of an earlier error or release is left
    // over.
    s.last_outcome = *outcome;
  } else {
    const auto& e = std::get<UpdateError>(result);
    // A failure keeps what was known before: after 1.4.0 was found, a timeout leaves `latest` at
    // 1.4.0 and sets only the error, so status() can still report it as available.
    Outcome o = s.last_outcome.value_or(Outcome{});
    o.error = std::string(e.code());
    // Cleared for the other kinds, so that a 503 from an earlier check does not linger beside a
    // later "timeout".
    o.status = e.kind() == UpdateError::Kind::http_status ? std::optional<std::uint16_t>(e.status()) : std::nullopt;
    s.last_outcome = std::move(o);
  }
  s.save(dir);
  return s;
}

// ---- policy --------------------------------------------------------------------

std::vector<std::filesystem::path> policy_paths() { return {"/etc/rudivedava/policy.json"}; }

// Case and surrounding white space do not matter, so " Off " counts; other words such as "no" or
// "disabled" do not.
bool is_off(std::string_view value) {
  std::string v = trim_ascii_lower(value);
  return v == "off" || v == "0" || v == "false" || v == "never";
}

std::optional<PolicySource> policy_from(std::optional<std::string_view> environment,
                                        const std::vector<std::filesystem::path>& paths) {
  // The environment can only turn checks off. A value such as "on" falls through to the files and
  // does not override a policy found there.
  if (environment && utf8::is_valid(*environment) && is_off(*environment)) return PolicySource::environment();
  for (const auto& p : paths) {
    auto bytes = read_capped(p, kPolicyCap);
    // A file that is missing, too long or not UTF-8 has no say, and the search goes on to the next
    // path.
    if (!bytes || !utf8::is_valid(*bytes)) continue;
    try {
      json::Value doc = json::Value::parse(*bytes);
      if (!doc.is_object()) continue;
      auto it = doc.find("update_check");
      if (it == doc.end() || !it->is_string() || !is_off(it->get<std::string>())) continue;
      return PolicySource::file(p);
    } catch (const std::exception&) {
      continue;
    }
  }
  return std::nullopt;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !utf8::is_valid(v)) return std::nullopt;
  // Copied because a later change to the environment may invalidate the pointer from getenv.
  return std::string(v);
}

std::optional<PolicySource> policy() {
  auto env = env_text("RUDIVEDAVA_UPDATE_CHECK");
  // The view points into `env`, which therefore has to outlive the call.
  return policy_from(env ? std::optional<std::string_view>(*env) : std::nullopt, policy_paths());
}

std::optional<std::string> unrecognized_env() {
  auto v = env_text("RUDIVEDAVA_UPDATE_CHECK");
  // A blank value counts as unset, so it is not reported as unrecognized.
  if (!v || trim_ascii_lower(*v).empty() || is_off(*v)) return std::nullopt;
  std::string out;
  std::size_t i = 0, kept = 0;
  // At most 40 code points are kept for quoting. Control characters are dropped without being
  // counted, so a line break in the variable cannot split the message.
  while (i < v->size() && kept < 40) {
    char32_t c = utf8::next_code_point(*v, i).value_or(0xfffd);
    if (is_control(c)) continue;
    utf8::append(out, c);
    ++kept;
  }
  return out;
}

// Joins each run of white space, control and bidirectional formatting characters into one space
// and keeps at most 200 code points. For example, a line break, "a", a tab, U+202E and "b" become
// "a b".
std::string sanitize(std::string_view text) {
  std::string lossy = utf8::lossy(text);
  std::string out;
  std::size_t i = 0, kept = 0;
  bool pending_space = false;
  while (i < lossy.size() && kept < 200) {
    char32_t c = utf8::next_code_point(lossy, i).value_or(0xfffd);
    bool bidi = c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
    // Tab to carriage return and U+0085 are left out here because is_white() catches them in the
    // same condition.
    bool control = (c <= 0x1f && !(c >= 0x09 && c <= 0x0d)) || c == 0x7f || (c >= 0x80 && c <= 0x9f && c != 0x85);
    if (bidi || control || is_white(c)) {
      // The space is only noted here and written before the next kept character, so a run at the
      // start or at the end of the input adds nothing.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
      // The joining space counts towards the limit; without this break the character after it
      // could be number 201.
      if (++kept == 200) break;
    }
    utf8::append(out, c);
    ++kept;
  }
  return out;
}

// ---- time ------------------------------------------------------------------------

std::string rfc3339(TimePoint t) {
  // floor rounds towards the earlier second for times before 1970 too: half a second before the
  // epoch becomes -1, where a plain cast would give 0.
  std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

namespace {

// Requires exactly n ASCII digits, with no sign or space. `out` is meaningful only when the result
// is true, since a failure may leave it partly filled.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t k = at; k < at + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    out = out * 10 + (s[k] - '0');
  }
  return true;
}

// The Gregorian rule: 2000 is a leap year, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must already be known to be 1 to 12, because it indexes the table.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool valid_date(std::string_view s) {
  int y, m, d;
  // The length is tested first so that the fixed positions can be read.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return false;
  // The month range has to stand before days_in_month(), which short-circuiting then keeps from
  // seeing month 0 or 13.
  return m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // Twenty characters is the shortest form, 19 for date and time plus "Z", so the fixed positions
  // below are in range.
  if (s.size() < 20 || !valid_date(s.substr(0, 10))) return std::nullopt;
  // The results of these three calls need no test, as valid_date() has accepted the same digits.
  digits(s, 0, 4, y);
  digits(s, 5, 2, mo);
  digits(s, 8, 2, d);
  if ((s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (!digits(s, 11, 2, h) || !digits(s, 14, 2, mi) || !digits(s, 17, 2, sec)) return std::nullopt;
  // Second 60 is accepted for leap seconds and counts as the first second of the next minute.
  if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A point needs at least one digit after it. The fraction is checked but not kept, so 12.9
    // seconds count as 12.
    if (i == start) return std::nullopt;
  }
  int offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    // The length test comes first because the colon and both digit pairs lie within these six
    // characters.
    if (i + 6 > s.size() || s[i + 3] != ':' || !digits(s, i + 1, 2, oh) || !digits(s, i + 4, 2, om) || oh > 23 ||
        om > 59) {
      return std::nullopt;
    }
    // The offset is subtracted below to reach UTC: +02:00 gives 7200, so 12:00+02:00 becomes
    // 10:00Z.
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Text left after the zone makes the whole value invalid.
  if (i != s.size()) return std::nullopt;
  const auto days = std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(static_cast<unsigned>(mo)) /
                                          std::chrono::day(static_cast<unsigned>(d)));
  // Counted in seconds first: the nanosecond clock spans only 1677 to 2262.
  const std::int64_t at = std::int64_t{days.time_since_epoch().count()} * 86400 + h * 3600 + mi * 60 + sec - offset;
  using std::chrono::seconds;
  // The longest span the clock can hold, in whole seconds. Staying strictly inside it on both
  // sides keeps the conversion to clock ticks from overflowing; with a nanosecond clock a date in
  // 2300 is refused.
  const auto span = std::chrono::duration_cast<seconds>(TimePoint::duration::max()).count();
  if (at >= span || at <= -span) return std::nullopt;
  return TimePoint(seconds(at));
}

}  // namespace rudivedava::updates
