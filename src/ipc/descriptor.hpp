#pragma once
// How a running session is found: its name, the private session directory
// and the descriptor file "{name}.json" in it that carries the session's
// kind, process id, loopback address and access token. Anyone who can read
// the descriptor can reach the session, so the directory and the file stay
// private to the user.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::ipc {

inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::uint64_t kDescriptorCap = 4096;

// A session name without a descriptor file. The message names the fix.
inline constexpr ErrorCode missing_session_code{"ipc.missing_session"};

enum class SessionKind : std::uint8_t { gui, serve };
// "gui", "serve".
std::string_view kind_word(SessionKind kind);
json::WordSet words_of(SessionKind);

// An IPv4 or IPv6 socket address as descriptors write it: "127.0.0.1:PORT"
// or "[::1]:PORT".
struct SocketAddress {
  bool ipv6 = false;
  std::string host;  // the address in its canonical text, without brackets
  std::uint16_t port = 0;

  static std::optional<SocketAddress> parse(std::string_view text);
  static SocketAddress loopback(std::uint16_t port) { return {false, "127.0.0.1", port}; }
  std::string to_string() const;
  bool is_ipv4_loopback() const { return !ipv6 && host == "127.0.0.1"; }
  bool operator==(const SocketAddress&) const = default;
};

struct Descriptor {
  std::uint32_t version = kProtocolVersion;
  std::string name;
  SessionKind kind = SessionKind::serve;
  std::uint32_t pid = 0;
  SocketAddress address;
  std::string token;

  // The compact file form and its line feed, keys in declaration order.
  std::string to_text() const;
  // Exactly the six keys, each once; the values are not checked here.
  static Descriptor parse(std::string_view text);
  bool operator==(const Descriptor&) const = default;
};

// 1..64 ASCII letters, digits, '-' or '_', and none of the names kept for
// bookkeeping files or Windows devices. Throws the first broken rule.
void validate_name(std::string_view name);

// RUDIVEDAVA_SESSION_DIR when set and not empty (unchanged, relative or
// not), else the runtime directory. Looked up afresh on every call.
std::filesystem::path session_dir();

// dir / "{name}.json", after validate_name.
std::filesystem::path descriptor_path(const std::filesystem::path& dir, std::string_view name);

// One descriptor, fully checked: a private regular file of at most 4096
// bytes whose content names this session, protocol version 1, a non-zero
// pid, 127.0.0.1 with a non-zero port and a 64-digit hexadecimal token.
// An absent file throws under missing_session_code.
Descriptor load_descriptor(const std::filesystem::path& dir, std::string_view name);

// Writes the descriptor through `temp` (created new, 0600, flushed) and
// renames it over `final_path`. The caller removes `temp` on failure.
void write_descriptor(const std::filesystem::path& dir, std::string_view name, const Descriptor& descriptor,
                      const std::filesystem::path& temp, const std::filesystem::path& final_path);

// The valid descriptors of a directory, by name; damaged, foreign and other
// files are skipped. A directory whose status cannot be read gives an empty
// list and is not created; one that is not private is an error.
std::vector<Descriptor> descriptors_in(const std::filesystem::path& dir);

// The descriptors of the session directory whose sessions answer a probe.
std::vector<Descriptor> active_sessions();

// A session of the session directory as it is listed: a stale descriptor
// is not active.
struct SessionEntry {
  std::string name;
  SessionKind kind = SessionKind::serve;
  std::uint64_t pid = 0;
  bool active = false;
  bool operator==(const SessionEntry&) const = default;
};
const json::Record<SessionEntry>& record_of(const SessionEntry*);

// The sessions of the session directory, in name order.
std::vector<SessionEntry> sessions();
// {"sessions":[{"active","kind","name","pid"}, ...]} of sessions().
json::Value list();

// The named session's descriptor; when it has none, an error that lists
// the running sessions and suggests a close name.
Descriptor read_descriptor(std::string_view name);

// Where a session started as a system service would keep its descriptor
// when that differs from the directory this login reads. This system keeps
// every session in the one session directory, so both give nothing.
std::optional<std::filesystem::path> service_dir_hint();
std::optional<std::pair<std::filesystem::path, std::vector<std::string>>> session_dirs();

}  // namespace rudivedava::ipc
