#pragma once
// Mounted external volumes: which are there now, under which mount point a
// path lies, and whether that volume is still mounted before anything is
// written to it. Linux places removable and network volumes under
// /media/$USER/<name>, /run/media/$USER/<name> (udisks) and /mnt/<name>;
// the mount table is /proc/self/mountinfo. Nothing here changes anything.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::volumes {

struct Volume {
  std::string name;            // the entry's name (invalid UTF-8 replaced)
  std::filesystem::path path;  // the mount point
  std::string kind;            // "network" or "removable"
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;  // available to the user
};

enum class InstallLocation { DiskImage, Translocated, Elsewhere };

// The directories whose entries are external mount points, in listing order.
std::vector<std::filesystem::path> volume_roots();

// Mounted external volumes, sorted by lower-cased name (stable). Never
// fails: what cannot be read is left out.
std::vector<Volume> list();
// The same over given roots and mount listing.
std::vector<Volume> list_in(const std::vector<std::filesystem::path>& roots, std::string_view listing);
// The mount point of an external volume holding the path, or nothing.
std::optional<std::filesystem::path> mount_root(const std::filesystem::path& path);
// Refuses a path whose external volume is not mounted:
// "external volume {} is not mounted; reconnect it or choose another destination".
void ensure_present(const std::filesystem::path& path);
// A program here never runs from a disk image or a relocated copy.
InstallLocation install_location(const std::filesystem::path& executable);
// A directory on another device than its parent.
bool is_mounted(const std::filesystem::path& mount_point);

// The mount table, as /proc/self/mountinfo gives it ("" when unreadable).
std::string mount_listing();
// "<fs type>, <mount options>, <super options>" of the topmost mount at the
// mount point in a mountinfo listing, or nothing when it is not listed.
std::optional<std::string> mount_options(std::string_view listing, const std::filesystem::path& mount_point);
// True when the options text holds the item "ro" (or "read-only").
bool is_read_only(std::string_view options);
// "network" for network file system types, "removable" otherwise.
std::string kind_of(std::string_view options);

}  // namespace rudivedava::volumes
