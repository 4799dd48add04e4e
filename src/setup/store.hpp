#pragma once
// The saved setups of one user: one file per setup in the "setups" folder
// of the private state directory, changed under "setups.lock".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setup/setup.hpp"
#include "statefile/statefile.hpp"

namespace rudivedava::setup {

inline constexpr std::size_t kMaxSetups = 128;

enum class SummaryStatus : std::uint8_t { unreadable, newer_version };
std::string_view status_word(SummaryStatus status);

// One entry of a listing; damaged files are listed too, with a reason.
struct Summary {
  std::string name;
  std::optional<types::Transport> transport;
  std::string vendor;
  std::string model;
  std::optional<std::string> serial;
  std::string saved_at;
  std::uint64_t values = 0;
  std::optional<std::string> note;
  std::optional<SummaryStatus> status;
  std::optional<std::string> reason;
  bool operator==(const Summary&) const = default;
};

struct Loaded {
  std::vector<Setup> setups;             // readable ones, by name ignoring case
  std::vector<std::string> unreadable;   // file names, in path order
};

struct Removed {
  std::string name;
  bool readable = false;
};

// Holds only its folder; every operation reads the folder anew, and stores
// on one folder in any process work together through the lock file.
// How long a change waits for another process's change to the same folder.
inline constexpr std::chrono::milliseconds kLockPatience{5000};

class Store {
 public:
  explicit Store(std::filesystem::path folder, std::chrono::milliseconds lock_patience = kLockPatience)
      : folder_(std::move(folder)), lock_patience_(lock_patience) {}
  // The "setups" folder of the private state directory.
  static Store session();

  const std::filesystem::path& folder() const { return folder_; }

  // Whether a save under the name may go ahead; alone it is only a preview.
  void check_free(std::string_view name, bool replace) const;
  Setup get(std::string_view name) const;
  std::vector<Summary> list() const;
  Loaded load() const;
  // Validates, then writes the file form atomically; returns its path.
  std::filesystem::path save(const Setup& setup, bool replace) const;
  Removed remove(std::string_view name) const;

  // The file of a name: lower-case name and ".json".
  std::filesystem::path path(std::string_view name) const;

 private:
  std::vector<std::filesystem::path> files() const;
  Setup read(const std::filesystem::path& path, std::string_view name) const;
  statefile::Lock lock() const;
  Error not_found(std::string_view name) const;

  std::filesystem::path folder_;
  std::chrono::milliseconds lock_patience_;
};

}  // namespace rudivedava::setup
