#include "ipc/descriptor.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "hint/hint.hpp"
#include "ipc/client.hpp"
#include "json/fields.hpp"
#include "statefile/statefile.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::ipc {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKindWords[] = {"gui", "serve"};
constexpr std::string_view kNamesMessage = "session names use 1..64 letters, digits, '-' or '_'";
constexpr std::string_view kBookkeeping[] = {"hubs",         "storage",        "uploads",
                                             "destinations", "storage-policy", "storage-summary"};

struct AddressCodec {
  static SocketAddress read(const json::In& in) {
    auto parsed = SocketAddress::parse(in.string());
    if (!parsed) in.invalid_value("socket address");
    return *parsed;
  }
  static void write(json::Writer& w, const SocketAddress& a) { w.string(a.to_string()); }
  static json::Value value(const SocketAddress& a) { return json::Value(a.to_string()); }
};

constexpr json::Field<Descriptor> kDescriptorFields[] = {
    json::field<&Descriptor::version>("version"),
    json::field<&Descriptor::name>("name"),
    json::field<&Descriptor::kind>("kind"),
    json::field<&Descriptor::pid>("pid"),
    json::field<&Descriptor::address, AddressCodec>("address"),
    json::field<&Descriptor::token>("token"),
};
constexpr json::Record<Descriptor> kDescriptor{"struct Descriptor", kDescriptorFields};

const statefile::Messages kFileMessages{"invalid session descriptor", "session descriptor is not private"};

bool is_windows_device(std::string_view lower) {
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

bool is_token(std::string_view token) {
  return token.size() == 64 && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string missing_text(std::string_view name) {
  return fmt::format("session '{0}' not found; run rudivedava gui --name {0} or rudivedava serve --name {0}", name);
}

// The name of a directory entry split at its last dot; a name whose only
// dot is its first byte has no extension.
std::pair<std::string_view, std::string_view> stem_and_extension(std::string_view file) {
  auto dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {file, {}};
  return {file.substr(0, dot), file.substr(dot + 1)};
}

// A running session counts as close to the requested name when it is a few
// edits away or one name begins with the other.
bool close_name(std::string_view requested, std::string_view running) {
  if (hint::edit_distance(requested, running) <= 2) return true;
  if (requested.size() < 2) return false;
  std::string a = sys::ascii_lower(requested);
  std::string b = sys::ascii_lower(running);
  return a.starts_with(b) || b.starts_with(a);
}

}  // namespace

std::string_view kind_word(SessionKind kind) { return kKindWords[static_cast<std::size_t>(kind)]; }
json::WordSet words_of(SessionKind) { return {kKindWords, "enum SessionKind"}; }

std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    return std::nullopt;
  }
  SocketAddress out;
  out.port = static_cast<std::uint16_t>(port);
  char canonical[INET6_ADDRSTRLEN] = {};
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string inner(host.substr(1, host.size() - 2));
    in6_addr a6{};
    if (::inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return std::nullopt;
    ::inet_ntop(AF_INET6, &a6, canonical, sizeof canonical);
    out.ipv6 = true;
  } else {
    std::string inner(host);
    in_addr a4{};
    if (::inet_pton(AF_INET, inner.c_str(), &a4) != 1) return std::nullopt;
    ::inet_ntop(AF_INET, &a4, canonical, sizeof canonical);
  }
  out.host = canonical;
  return out;
}

std::string SocketAddress::to_string() const {
  return ipv6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

std::string Descriptor::to_text() const { return json::record_text(*this, kDescriptor) + "\n"; }

Descriptor Descriptor::parse(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return json::read_record(in, kDescriptor); });
}

void validate_name(std::string_view name) {
  if (name.empty() || name.size() > 64) throw Error(std::string(kNamesMessage));
  const std::string lower = sys::ascii_lower(name);
  if (std::find(std::begin(kBookkeeping), std::end(kBookkeeping), lower) != std::end(kBookkeeping)) {
    throw Error("session name is reserved for application bookkeeping; choose a different name");
  }
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) throw Error(std::string(kNamesMessage));
  }
  if (is_windows_device(lower)) throw Error("session name is reserved by Windows; choose a portable name");
}

fs::path session_dir() { return statefile::runtime_dir(); }

fs::path descriptor_path(const fs::path& dir, std::string_view name) {
  validate_name(name);
  return dir / fmt::format("{}.json", name);
}

Descriptor load_descriptor(const fs::path& dir, std::string_view name) {
  const fs::path path = descriptor_path(dir, name);
  auto st = statefile::status(path, statefile::Follow::no);
  if (!st) {
    if (st.error().os_error() == ENOENT) throw Error(missing_session_code, missing_text(name));
    throw st.error().context(missing_text(name));
  }
  std::optional<std::string> text = statefile::read(path, kDescriptorCap, kFileMessages);
  if (!text) throw Error(missing_session_code, missing_text(name));
  Descriptor d = Descriptor::parse(*text);
  if (d.version != kProtocolVersion || d.name != name || !d.address.is_ipv4_loopback() || d.address.port == 0 ||
      d.pid == 0 || !is_token(d.token)) {
    throw Error("invalid session descriptor or protocol version");
  }
  return d;
}

void write_descriptor(const fs::path& dir, std::string_view name, const Descriptor& descriptor, const fs::path& temp,
                      const fs::path& final_path) {
  sys::Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) throw Error::os(errno).context(fmt::format("cannot create session '{}' in {}", name, dir.string()));
  const std::string text = descriptor.to_text();
  sys::write_all(fd.get(), text);
  sys::full_sync(fd.get());
  fd.close();
  if (::rename(temp.c_str(), final_path.c_str()) != 0) throw Error::os(errno);
}

std::vector<Descriptor> descriptors_in(const fs::path& dir) {
  if (!statefile::status(dir, statefile::Follow::yes)) return {};
  sys::ensure_private_dir(dir);
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) throw Error::os(errno);
  std::unique_ptr<DIR, int (*)(DIR*)> closer(handle, ::closedir);
  std::vector<Descriptor> out;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(handle);
    if (!entry) {
      if (errno != 0) throw Error::os(errno);
      break;
    }
    auto [stem, extension] = stem_and_extension(entry->d_name);
    if (extension != "json" || !utf8::is_valid(stem)) continue;
    try {
      out.push_back(load_descriptor(dir, stem));
    } catch (const Error&) {
      // Damaged, foreign or unreadable descriptors are not sessions.
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Descriptor& a, const Descriptor& b) { return a.name < b.name; });
  return out;
}

std::vector<Descriptor> active_sessions() {
  std::vector<Descriptor> out;
  for (auto& d : descriptors_in(session_dir())) {
    if (probe(d)) out.push_back(std::move(d));
  }
  return out;
}

namespace {

constexpr json::Field<SessionEntry> kEntryFields[] = {
    json::field<&SessionEntry::name>("name"),
    json::field<&SessionEntry::kind>("kind"),
    json::field<&SessionEntry::pid>("pid"),
    json::field<&SessionEntry::active>("active"),
};
constexpr json::Record<SessionEntry> kEntry{"struct SessionEntry", kEntryFields};

}  // namespace

const json::Record<SessionEntry>& record_of(const SessionEntry*) { return kEntry; }

std::vector<SessionEntry> sessions() {
  std::vector<SessionEntry> out;
  for (const auto& d : descriptors_in(session_dir())) {
    out.push_back({d.name, d.kind, static_cast<std::uint64_t>(d.pid), probe(d)});
  }
  return out;
}

json::Value list() {
  json::Value entries = json::Value::array();
  for (const auto& e : sessions()) entries.push_back(json::record_value(e, kEntry));
  return json::Value{{"sessions", std::move(entries)}};
}

Descriptor read_descriptor(std::string_view name) {
  try {
    return load_descriptor(session_dir(), name);
  } catch (const Error& e) {
    if (!e.has(missing_session_code)) throw;
  }
  // No service directory is ever hinted here (service_dir_hint), so the
  // running sessions of the one session directory are all there is to offer.
  // A session that is not there is unavailable, as one that went away is.
  std::vector<Descriptor> running;
  try {
    running = active_sessions();
  } catch (const Error&) {
  }
  if (running.empty()) {
    throw Error(missing_session_code,
                fmt::format("session '{0}' is not running, and no sessions are running; start one with rudivedava "
                            "gui --name {0} or rudivedava serve --name {0}",
                            name),
                Category::unavailable);
  }
  std::string names;
  const Descriptor* suggestion = nullptr;
  std::size_t close = 0;
  for (const auto& d : running) {
    if (!names.empty()) names += ", ";
    names += fmt::format("{} ({})", d.name, kind_word(d.kind));
    if (close_name(name, d.name)) {
      ++close;
      suggestion = &d;
    }
  }
  std::string hint = close == 1 ? fmt::format("; did you mean --session {}?", suggestion->name) : std::string();
  throw Error(missing_session_code, fmt::format("session '{}' is not running. Running sessions: {}{}", name, names, hint),
              Category::unavailable);
}

std::optional<fs::path> service_dir_hint() { return std::nullopt; }

std::optional<std::pair<fs::path, std::vector<std::string>>> session_dirs() { return std::nullopt; }

}  // namespace rudivedava::ipc
