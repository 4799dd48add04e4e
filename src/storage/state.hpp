#pragma once
// The storage state directory and its bookkeeping files.
//
// Two directories, because Linux clears the runtime directory at logout:
//   * default_state_dir(): the runtime default ($XDG_RUNTIME_DIR/rudivedava,
//     else $HOME/.cache/rudivedava/sessions) for session descriptors, locks
//     and frame rings;
//   * state_dir(): where the storage ledger, journal, policy and summary and
//     the other persistent stores live ($XDG_STATE_HOME/rudivedava, default
//     ~/.local/state/rudivedava). RUDIVEDAVA_SESSION_DIR, when set and not
//     empty, replaces both.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "statefile/statefile.hpp"

namespace rudivedava::storage {

using FileStatus = statefile::Status;

// Caps on reading, in bytes.
inline constexpr std::uint64_t kLedgerCap = 64ull << 20;
inline constexpr std::uint64_t kJournalCap = 128ull << 20;
inline constexpr std::uint64_t kPolicyCap = 4096;
inline constexpr std::uint64_t kSummaryCap = 4096;

inline constexpr const char* kLockFile = "storage.lock";
inline constexpr const char* kLedgerFile = "storage.json";
inline constexpr const char* kJournalFile = "storage.journal";
inline constexpr const char* kPolicyFile = "storage-policy.json";
inline constexpr const char* kSummaryFile = "storage-summary.json";

// The runtime default; creates nothing and cannot fail.
std::filesystem::path default_state_dir();
// The storage state directory: RUDIVEDAVA_SESSION_DIR when set and not
// empty, else the persistent default. Creates nothing and cannot fail.
std::filesystem::path state_dir();

// Creates the directory (0700, with parents) when its status cannot be read
// and checks that it is private (sys::check_private_dir).
void ensure_state_dir(const std::filesystem::path& dir);
// ensure_state_dir, then the canonical path, so two spellings of one
// directory share one ledger and one lock.
std::filesystem::path prepare_state_dir(const std::filesystem::path& dir);

// The status of a bookkeeping file: a regular file within `cap` bytes with
// no group or other permission bit. Refusals: "invalid storage bookkeeping
// file {}" (not regular, or too large; tested first) and "storage
// bookkeeping file must be private: {}". A status failure, "not found"
// included, is thrown as that operating-system error.
FileStatus check_bookkeeping_file(const std::filesystem::path& path, std::uint64_t cap);
// Reads a checked bookkeeping file whole; nothing when it does not exist.
std::optional<std::string> read_bookkeeping_file(const std::filesystem::path& path, std::uint64_t cap);

// Whether a replaced file and its directory are flushed to stable storage.
enum class Durability : std::uint8_t { cached, synced };

// Replaces dir/name atomically through "storage-{nonce}.tmp" (0600). The
// operating-system error is thrown without context.
void write_private(const std::filesystem::path& dir, std::string_view name, std::string_view bytes,
                   Durability durability);

// 32 lower-case hexadecimal digits of 16 random bytes; names reservations,
// journals and temporary files. Fails with "storage reservation nonce: {}".
std::string reservation_nonce();

// "storage-{32 hex digits}.lease" and "storage-{32 hex digits}.tmp".
bool is_lease_name(std::string_view name);
bool is_temporary_name(std::string_view name);

// The bookkeeping refusals in statefile's form.
const statefile::Messages& bookkeeping_messages();

}  // namespace rudivedava::storage
