#pragma once
// The saved hubs: "hubs.json" in a private state directory, changed only
// under the advisory lock on "hubs.lock" (across processes and threads),
// read without it (a change replaces the file whole, so a reader sees the
// old list or the new one). A change made from an old copy of a record is
// refused by comparing record digests.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "hubs/registry/hub.hpp"
#include "statefile/statefile.hpp"

namespace rudivedava::hubs::registry {

struct File {
  std::uint32_t version = 1;
  std::vector<Hub> hubs;
};

inline constexpr std::size_t kMaxHubs = 256;
inline constexpr std::size_t kMaxFileBytes = 1 << 20;
// How long a change waits for another holder of the lock before it is
// refused as busy (naming the lock file) rather than hanging on a stuck
// process.
inline constexpr std::chrono::milliseconds kLockPatience{10'000};

// What a rejection mark does when another process holds the lock: the
// hub command waits like any change; pump and listing threads try once and
// leave the mark for a later refusal rather than stall a camera.
enum class MarkWait : std::uint8_t { patient, once };

template <class T>
struct Saved {
  std::optional<Hub> replaced;
  T result;
};

class Store {
 public:
  explicit Store(std::filesystem::path dir, std::chrono::milliseconds patience = kLockPatience)
      : dir_(std::move(dir)), patience_(patience) {}
  // The state directory of RUDIVEDAVA_SESSION_DIR, else the default one.
  static Store system();

  const std::filesystem::path& dir() const { return dir_; }

  // The directory is created (0700) when missing and must be private.
  // Waits up to its patience (kLockPatience); then fails with statefile::lock_busy_code.
  statefile::Lock lock() const;
  File read() const;
  // The caller holds the lock.
  void write(const File& file) const;

  Hub get(std::string_view name) const;
  Hub remove(std::string_view name) const;
  void set_rejected(std::string_view name, const Fingerprint& digest, bool mark, std::uint16_t status,
                    MarkWait wait = MarkWait::patient) const;

  // Saves the record under the lock: `step()` runs after every check and
  // before the write; `undo(result)` runs only when the write fails. Returns
  // the record replaced (if any) and the step's result.
  template <class Step, class Undo>
  auto save_with(Hub hub, Step&& step, Undo&& undo) const -> Saved<std::invoke_result_t<Step&>>;
  std::optional<Hub> save(Hub hub) const;

 private:
  struct Pending {
    statefile::Lock lock;
    File file;
    std::optional<std::size_t> replaces;
  };
  Pending prepare_save(Hub& hub) const;
  // Puts the record in place and sorts by name; returns the replaced one.
  static std::optional<Hub> place(Pending& pending, Hub hub);

  std::filesystem::path dir_;
  std::chrono::milliseconds patience_;
};

template <class Step, class Undo>
auto Store::save_with(Hub hub, Step&& step, Undo&& undo) const -> Saved<std::invoke_result_t<Step&>> {
  Pending pending = prepare_save(hub);
  auto result = step();
  std::optional<Hub> replaced = place(pending, std::move(hub));
  try {
    write(pending.file);
  } catch (const Error&) {
    undo(std::move(result));  // its own failure replaces the write's
    throw;
  }
  return {std::move(replaced), std::move(result)};
}

}  // namespace rudivedava::hubs::registry
