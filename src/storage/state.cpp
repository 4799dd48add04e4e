/*
 * Gives the storage code its own view of the shared statefile helpers: storage's refusal messages
 * go into checks and reads, and storage's naming scheme goes into atomic replacement. Leases and
 * temporary files share one name pattern built around a random nonce, so the two recognisers
 * differ only in the suffix they ask for.
 */
#include "storage/state.hpp"

#include <cerrno>

#include "error/error.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;

const statefile::Messages& bookkeeping_messages() {
  static const statefile::Messages m{"invalid storage bookkeeping file {}",
                                     "storage bookkeeping file must be private: {}"};
  return m;
}

namespace {

// The exact length is tested first, which keeps the 32-character slice in range: a lease name has
// 8 + 32 + 6 = 46 characters. Upper-case digits are refused.
bool is_nonce_name(std::string_view name, std::string_view suffix) {
  constexpr std::string_view kPrefix = "storage-";
  if (name.size() != kPrefix.size() + 32 + suffix.size() || !name.starts_with(kPrefix) || !name.ends_with(suffix)) {
    return false;
  }
  for (char c : name.substr(kPrefix.size(), 32)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

bool is_lease_name(std::string_view name) { return is_nonce_name(name, ".lease"); }
bool is_temporary_name(std::string_view name) { return is_nonce_name(name, ".tmp"); }

fs::path default_state_dir() { return statefile::default_runtime_dir(); }

fs::path state_dir() { return statefile::state_dir(); }

void ensure_state_dir(const fs::path& dir) { sys::ensure_private_dir(dir); }

fs::path prepare_state_dir(const fs::path& dir) { return statefile::prepare_dir(dir); }

FileStatus check_bookkeeping_file(const fs::path& path, std::uint64_t cap) {
  return statefile::check_file(path, cap, bookkeeping_messages());
}

std::optional<std::string> read_bookkeeping_file(const fs::path& path, std::uint64_t cap) {
  return statefile::read(path, cap, bookkeeping_messages());
}

std::string reservation_nonce() {
  try {
    return sys::random_hex();
  } catch (const Error& e) {
    throw e.context("storage reservation nonce");
  }
}

void write_private(const fs::path& dir, std::string_view name, std::string_view bytes, Durability durability) {
  statefile::WriteOptions options;
  options.full_sync = durability == Durability::synced;
  // Each call draws a new nonce and yields a name that is_temporary_name accepts. A failure to get
  // random bytes is thrown from here.
  options.temp_namer = [] { return "storage-" + reservation_nonce() + ".tmp"; };
  statefile::replace(dir, name, bytes, options);
}

}  // namespace rudivedava::storage
