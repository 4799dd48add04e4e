#pragma once
// Anchored folders: every directory from "/" down to an export folder is held
// open by a descriptor obtained without following symbolic links, and the
// whole chain is re-verified before each step that creates or opens
// something inside it, so a link or a directory swapped in by another
// process cannot redirect an export. Files are then made relative to the
// held descriptor, never by path.
//
// Calling order of an export: anchor_root, create_folder, then for each file
// verify_anchor followed by a create or open relative to directory->fd()
// (the name passing check_component), and verify_anchor once more before the
// export is reported complete.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace rudivedava::storage::output_directory {

// One open directory of an anchored chain. Shared and immutable; holding it
// keeps its whole ancestry open. The descriptor closes with the last holder.
class Directory {
 public:
  Directory(std::filesystem::path path, std::shared_ptr<const Directory> parent, int fd);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // None only for "/".
  const std::shared_ptr<const Directory>& parent() const { return parent_; }
  // Opened read-only with O_DIRECTORY, O_NOFOLLOW and O_CLOEXEC.
  int fd() const { return fd_; }

 private:
  std::filesystem::path path_;
  std::shared_ptr<const Directory> parent_;
  int fd_;
};
using DirectoryRef = std::shared_ptr<const Directory>;

// The result of anchor_root: where the new folder goes and what is missing.
struct PlannedFolder {
  // Folders still to create below the anchor: the missing tail of the
  // approved root, then the export folder's components below the root.
  std::vector<std::string> pending;
  std::filesystem::path path;  // the export folder, resolved
  DirectoryRef anchor;         // deepest existing directory of the approved root
};

// What a caller keeps while writing into an anchored folder.
struct OutputDirectoryData {
  std::filesystem::path path;
  DirectoryRef directory;
};
using OutputDirectory = std::shared_ptr<const OutputDirectoryData>;

// Plans a new folder strictly inside an approved root; without a root the
// export folder's parent is the root. Opens the existing part of the root
// without following links.
PlannedFolder anchor_root(const std::filesystem::path& export_path,
                          const std::optional<std::filesystem::path>& approved_root);

// Creates the pending folders (mode 0700) relative to held descriptors. An
// intermediate folder that already exists is accepted; the last one must be
// created by this call. Folders made before a failure stay.
OutputDirectory create_folder(PlannedFolder planned);

// Checks from "/" downwards that each recorded path still names the very
// directory held open (device, inode and birth time).
void verify_anchor(const Directory& directory);

// Opens one child directory relative to a held one, refusing links and
// non-directories. Operating-system failures keep their errno.
DirectoryRef open_child(const DirectoryRef& directory, std::string_view name);

// Exactly one ordinary path component (not "/", ".", ".." or empty) with no
// byte below 0x20 and no 0x7F; a trailing "/" is allowed. Otherwise the
// invalid-input error "export requires one ordinary path component".
void check_component(std::string_view name);

// The canonical form of a path whose tail may not exist yet: existing paths
// through realpath, missing tails joined to their resolved parent.
std::filesystem::path resolve_new_path(const std::filesystem::path& path);

}  // namespace rudivedava::storage::output_directory
