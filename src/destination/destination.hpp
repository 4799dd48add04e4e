#pragma once
// Named destinations: folders that captures and recordings are saved into
// under names relative to them, kept with the preferred one in
// "destinations.json" of the private state directory. Every change is a
// read-modify-write under "destinations.lock"; the file is replaced
// atomically, so concurrent processes never lose each other's changes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace rudivedava::destination {

inline constexpr std::size_t kMaxDestinations = 256;
inline constexpr std::uint64_t kMaxFileBytes = 1'048'576;
// How long a change waits for another process's change to the list.
inline constexpr std::chrono::milliseconds kLockPatience{5000};

// A folder destination; the only kind this program has.
struct Destination {
  std::string name;
  std::filesystem::path path;

  // The name rule, then the path rules.
  void validate() const;
  // The folder as text.
  std::string describe() const;
  // The next folder entry of a saved list, passing over entries of remote
  // kinds (sftp, ftp, s3); nothing at the end of the list.
  static std::optional<Destination> deserialize_value(const json::ArrayIn& entries, std::size_t& next);
  bool operator==(const Destination&) const = default;
};

struct File {
  std::uint32_t version = 1;
  std::vector<Destination> destinations;  // sorted by name, names unique
  std::optional<std::string> preferred;
  bool operator==(const File&) const = default;
};

void validate_name(std::string_view name);

// The path of destinations.json in the state directory.
std::filesystem::path file_path();

// The whole saved list; no lock taken. A missing file is an empty list.
File read();
std::vector<Destination> list();
Destination get(std::string_view name);
// The preferred name when it names a saved destination; nothing otherwise,
// also when the file cannot be read.
std::optional<std::string> preferred();
// Replaces destinations.json; only with the lock held.
void write(const File& file);

// Adds a new destination and creates its folder.
void create(const Destination& destination);
// Adds a destination or replaces the one of the same name.
void save(const Destination& destination);
Destination remove(std::string_view name);
void set_preferred(const std::optional<std::string>& name);

// One edit of an in-memory list from `before` to `after`, refused when the
// list changed meanwhile. The caller holds the lock and writes.
void replace_in_file(File& file, const std::optional<Destination>& before,
                     const std::optional<Destination>& after);
// The same edit of the saved list, under the lock.
void replace(const std::optional<Destination>& before, const std::optional<Destination>& after);

// One edit of the workbench's destination editor.
struct ChangedDestination {
  Destination edited;
  std::optional<Destination> previous;  // none for a new destination
  bool make_preferred = false;
};
void restore_selection(const ChangedDestination& change);

// A change as recorded for undo and redo.
struct RecordedChange {
  std::optional<Destination> before;
  std::optional<Destination> after;
  std::optional<std::string> preferred_before;
  std::optional<std::string> preferred_after;
};

enum class Direction : std::uint8_t { undo, redo };

// What undo and redo update in the workbench's save-to picker.
struct PickerState {
  std::vector<Destination> destinations;
  std::optional<std::string> selected;
  std::chrono::system_clock::time_point refreshed_at{};
  bool editing = false;
  bool job_running = false;     // a destination job is still running
  bool follow_preferred = false;  // the preferred destination follows the selection
};

// Applies a recorded change backwards or forwards; a failure comes back as
// text for the picker, and nothing changes then.
std::optional<std::string> revert_change(PickerState& picker, const RecordedChange& change, Direction direction);

// Proves the folder exists and can be written by writing and removing a
// probe file.
void test(const Destination& destination);

}  // namespace rudivedava::destination
