/*
 * Plans and creates a new export folder through held directory descriptors. anchor_root resolves
 * both paths, checks that the folder lies below its root, and opens the root component by
 * component from "/" until one is missing; create_folder then makes and opens the remaining names
 * one at a time below that anchor. Each opened Directory holds its parent, and verify_anchor walks
 * this chain to compare paths with descriptors before each creation and once at the end.
 */
#include "storage/output_directory/output_directory.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage_identity/identity.hpp"
#include "storage_identity/paths.hpp"

namespace rudivedava::storage::output_directory {

namespace fs = std::filesystem;

namespace {

// O_NOFOLLOW covers only the last component of a path, which is why folders are opened one name at
// a time relative to the parent's descriptor.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Error component_error() {
  return Error::os_message(EINVAL, "export requires one ordinary path component");
}

fs::path real_path(const fs::path& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) throw Error::os(errno);
  return fs::path(buf);
}

Identity identity_of(const statefile::Status& st) { return Identity::from_metadata(st); }

}  // namespace

Directory::Directory(fs::path path, std::shared_ptr<const Directory> parent, int fd)
    : path_(std::move(path)), parent_(std::move(parent)), fd_(fd) {}

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

void check_component(std::string_view name) {
  // NUL falls in the refused range, so c_str() on a checked name passes all of it. Read as
  // unsigned char, bytes from 0x80 up pass this test instead of comparing as negative numbers.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) throw component_error();
  }
  paths::Split s = paths::split(name);
  if (s.absolute || s.parts.size() != 1 || !paths::is_plain(s.parts[0])) throw component_error();
}

fs::path resolve_new_path(const fs::path& path) {
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos) {
    throw Error::os_message(EINVAL, "file name contained an unexpected NUL byte");
  }
  // Without following links, a dangling link counts as existing and fails in real_path instead of
  // being taken for a name still to be created.
  auto st = statefile::status(path, statefile::Follow::no);
  if (st) return real_path(path);
  if (st.error().os_error() != ENOENT) throw st.error();
  auto parent = paths::parent(text);
  auto name = paths::last(text);
  if (!parent || !name) throw st.error();
  if (!paths::is_plain(*name)) throw Error("export path needs a file name");
  check_component(*name);
  return resolve_new_path(fs::path(*parent)) / std::string(*name);
}

DirectoryRef open_child(const DirectoryRef& directory, std::string_view name) {
  check_component(name);
  std::string child_name(name);
  int fd = ::openat(directory->fd(), child_name.c_str(), kDirFlags);
  if (fd < 0) throw Error::os(errno);
  return std::make_shared<const Directory>(directory->path() / child_name, directory, fd);
}

void verify_anchor(const Directory& directory) {
  // Parents come first because Follow::no covers just the last component of the path; the names
  // above it have then been compared already.
  if (directory.parent()) verify_anchor(*directory.parent());
  auto by_path = statefile::status(directory.path(), statefile::Follow::no);
  if (!by_path) {
    throw by_path.error().context("export folder changed: " + directory.path().string());
  }
  const std::string changed = "export folder changed; review its location before continuing: " +
                              directory.path().string();
  if (!by_path->is_directory()) throw Error(changed);
  auto held = statefile::status(directory.fd());
  if (!held) throw held.error();
  if (identity_of(*by_path) != identity_of(*held)) throw Error(changed);
}

PlannedFolder anchor_root(const fs::path& export_path, const std::optional<fs::path>& approved_root) {
  if (export_path.empty() || export_path.native().front() != '/') {
    throw Error("export folder must be absolute");
  }
  fs::path resolved = resolve_new_path(export_path);
  fs::path root;
  if (approved_root) {
    root = *approved_root;
  } else {
    auto parent = paths::parent(resolved.native());
    root = parent ? fs::path(*parent) : fs::path("/");
  }
  if (root.empty() || root.native().front() != '/') throw Error("approved export root must be absolute");
  fs::path resolved_root;
  try {
    resolved_root = resolve_new_path(root);
  } catch (const Error& e) {
    throw e.context("resolve approved export root");
  }

  paths::Split whole = paths::split(resolved.native());
  paths::Split base = paths::split(resolved_root.native());
  if (!paths::starts_with(resolved.native(), resolved_root.native())) {
    throw Error("export folder leaves its approved capture root");
  }
  // For /data/out/a/b under /data/out the base has two parts, so below becomes a, b. A folder
  // equal to its root leaves it empty and is refused.
  std::vector<std::string> below;
  for (std::size_t i = base.parts.size(); i < whole.parts.size(); ++i) {
    if (!paths::is_plain(whole.parts[i])) throw Error("export folder must stay inside its approved capture root");
    below.emplace_back(whole.parts[i]);
  }
  if (below.empty()) throw Error("export requires a new folder inside its capture root");
  for (auto part : base.parts) {
    if (part == "." || part == "..") throw Error("approved export root must be canonical");
  }

  int root_fd = ::open("/", kDirFlags);
  if (root_fd < 0) throw Error::os(errno);
  DirectoryRef current = std::make_shared<const Directory>("/", nullptr, root_fd);
  std::vector<std::string> pending;
  std::size_t i = 0;
  for (; i < base.parts.size(); ++i) {
    try {
      current = open_child(current, base.parts[i]);
    } catch (const Error& e) {
      // Only a missing component ends the walk; a link or a non-directory fails to open with
      // another error and stops the plan.
      if (e.os_error() == ENOENT) break;
      throw e.context("cannot anchor the approved export root without symbolic links");
    }
  }
  // i still stands at the first missing component: with root /data/out/new and only /data/out
  // existing it is 2, so pending starts with new, followed by below.
  for (; i < base.parts.size(); ++i) pending.emplace_back(base.parts[i]);
  pending.insert(pending.end(), below.begin(), below.end());
  return PlannedFolder{std::move(pending), resolved, current};
}

OutputDirectory create_folder(PlannedFolder planned) {
  DirectoryRef current = planned.anchor;
  for (std::size_t i = 0; i < planned.pending.size(); ++i) {
    const std::string& name = planned.pending[i];
    verify_anchor(*current);
    bool last = i + 1 == planned.pending.size();
    try {
      check_component(name);
      if (::mkdirat(current->fd(), name.c_str(), 0700) != 0) throw Error::os(errno);
    } catch (const Error& e) {
      // An intermediate folder may have been made by someone else since planning; open_child still
      // refuses it if it is a link or no directory.
      if (last || e.os_error() != EEXIST) throw e.context("cannot create a new anchored export folder");
    }
    try {
      current = open_child(current, name);
    } catch (const Error& e) {
      throw e.context("export parent changed; symbolic links are refused");
    }
  }
  // The loop verifies before each creation, so the folder opened last has not been compared yet.
  verify_anchor(*current);
  return std::make_shared<const OutputDirectoryData>(OutputDirectoryData{planned.path, current});
}

}  // namespace rudivedava::storage::output_directory
