#include "destination/resolve.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "context/text.hpp"
#include "destination/paths.hpp"
#include "error/error.hpp"
#include "hint/unicode.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::destination {

namespace fs = std::filesystem;
namespace text = context::text;
namespace od = storage::output_directory;

namespace {

constexpr std::string_view kEscapes =
    "destination output escapes its folder through a symbolic link; choose a path inside the destination";

fs::path join(const std::vector<std::string>& parts, std::size_t count) {
  fs::path out;
  for (std::size_t i = 0; i < count; ++i) out /= parts[i];
  return out;
}

bool starts_with_components(const fs::path& inner, const fs::path& outer) {
  auto a = path_components(inner.native());
  auto b = path_components(outer.native());
  return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

// Walks up to the nearest existing ancestor, resolves it, and joins the
// missing components back on. A loop over prefixes of one joined text, not
// recursion with a join per level: an output of a few thousand missing
// components would otherwise exhaust the stack and take cubic time.
fs::path canonical_parts(const std::vector<std::string>& parts, std::size_t count) {
  std::string joined;
  std::vector<std::size_t> ends{0};  // length of the join of the first i parts
  for (std::size_t i = 0; i < count; ++i) {
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    joined += parts[i];
    ends.push_back(joined.size());
  }
  const std::size_t missing_end = count;
  std::string resolved;
  while (true) {
    const std::string path = joined.substr(0, ends[count]);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      char buf[PATH_MAX];
      if (!::realpath(path.c_str(), buf)) {
        throw Error::os(errno, fmt::format("cannot resolve destination path {}", path));
      }
      resolved = buf;
      break;
    }
    if (errno != ENOENT) throw Error::os(errno, fmt::format("cannot inspect destination path {}", path));
    if (count == 0 || (count == 1 && parts[0] == "/")) throw Error("destination path has no existing ancestor");
    const std::string& last = parts[count - 1];
    if (last == ".." || last == "." || last == "/") throw Error("invalid destination output path");
    --count;
  }
  for (std::size_t i = count; i < missing_end; ++i) {
    if (resolved.back() != '/') resolved.push_back('/');
    resolved += parts[i];
  }
  return fs::path(std::move(resolved));
}

}  // namespace

fs::path canonical_path(const fs::path& path) {
  auto parts = path_components(path.native());
  return canonical_parts(parts, parts.size());
}

namespace {

// The canonical file path and folder after the containment check; the file
// is resolved first, so its failure is the one reported.
std::pair<fs::path, fs::path> contained(const fs::path& file, const fs::path& folder) {
  fs::path inner = canonical_path(file);
  fs::path outer = canonical_path(folder);
  if (!starts_with_components(inner, outer)) throw Error(std::string(kEscapes));
  return {std::move(inner), std::move(outer)};
}

}  // namespace

void validate_output(const std::optional<std::string>& destination, std::string_view output) {
  if (output.size() > kMaxOutputBytes || hint::trim_white_space(output).empty() || text::has_control(output)) {
    throw Error("capture output needs a path without control characters (maximum 16384 bytes)");
  }
  if (!destination) return;
  validate_name(*destination);
  bool relative = !output.starts_with('/') && output.find("://") == std::string_view::npos &&
                  !output.starts_with("file:");
  for (const std::string& part : path_components(output)) relative = relative && part != ".." && part != "/";
  if (!relative) {
    throw Error(
        "with a destination, the output must be a relative name inside it, such as captures/run-1 or "
        "shot-{frame}.png");
  }
}

Resolved resolve(const std::optional<std::string>& destination, std::string_view output) {
  validate_output(destination, output);
  if (!destination) return Resolved{std::string(output), std::nullopt, std::nullopt};
  return resolve_with(get(*destination), output);
}

Resolved resolve_with(const Destination& destination, std::string_view output) {
  destination.validate();
  validate_output(destination.name, output);
  const fs::path joined = destination.path / fs::path(std::string(output));
  if (!text::is_utf8(joined.native())) {
    throw Error("destination output path must be valid UTF-8; rename the folder or choose another destination");
  }
  contained(joined, destination.path);
  volumes::ensure_present(destination.path);
  struct stat st {};
  bool is_dir = ::stat(destination.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!is_dir && volumes::mount_root(destination.path)) {
    throw Error(fmt::format("destination folder {} does not exist", destination.describe()));
  }
  return Resolved{joined.native(), destination.name, destination.path};
}

void Resolved::contain(const fs::path& file) const {
  if (folder) contained(file, *folder);
}

od::OutputDirectory Resolved::anchor(const fs::path& file) const {
  if (!folder) return nullptr;
  auto [inner, outer] = contained(file, *folder);
  auto parts = path_components(inner.native());
  if (parts.size() <= path_components(outer.native()).size()) throw Error("capture output must name a file");
  // The canonical parent holds no link, so a walk that refuses links meets
  // exactly the directories the check saw; anything swapped in since fails.
  int root = ::open("/", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) throw Error::os(errno, "open /");
  od::DirectoryRef dir = std::make_shared<const od::Directory>("/", nullptr, root);
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    try {
      try {
        dir = od::open_child(dir, parts[i]);
        continue;
      } catch (const Error& e) {
        if (e.os_error() != ENOENT) throw;
      }
      // Missing folders inside are made as the storage layer makes capture
      // folders; one made meanwhile by someone else is fine.
      if (::mkdirat(dir->fd(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
        throw Error::os(errno, fmt::format("cannot create capture directory {}", join(parts, i + 1).string()));
      }
      dir = od::open_child(dir, parts[i]);
    } catch (const Error& e) {
      if (e.os_error() == ELOOP || e.os_error() == ENOTDIR) throw e.context(std::string(kEscapes));
      throw;
    }
  }
  return std::make_shared<const od::OutputDirectoryData>(od::OutputDirectoryData{dir->path(), dir});
}

}  // namespace rudivedava::destination
