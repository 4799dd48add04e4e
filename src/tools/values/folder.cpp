/*
 * Decides which folders captures may be written to and finds the real place of a path on disk.
 * folder_path applies the rules of check_folder to typed text alone, while folder_path_live first
 * sends the stored path and the three reference folders through resolve_path and then applies the
 * same rules. capture_path joins a checked name to the folder, and contain_path compares the
 * resolved places of both. Containment is decided by whole components, not by string prefix.
 */
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "hint/unicode.hpp"
#include "tools/values/values.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::tools::values {

namespace {

constexpr std::string_view kChooseFolder = "Choose a folder for captures, such as ~/Captures/line-1.";

PathError os_error(int err) { return {err, fmt::format("{} (os error {})", std::strerror(err), err)}; }

// The components of a path, empty ones (from "//" or a trailing "/") left out.
std::vector<std::string_view> components(std::string_view path) {
  // The views point into the text of path, which must outlive the result.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t slash = path.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > i) out.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

// Whole-component containment; a folder is inside itself.
bool inside(std::string_view path, std::string_view folder) {
  const auto p = components(path);
  const auto f = components(folder);
  // "/a/bc" is not inside "/a/b", since "bc" and "b" differ as components. A folder without
  // components contains any path, so check_folder tests for empty reference folders before it
  // calls this.
  if (f.size() > p.size()) return false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (p[i] != f[i]) return false;
  }
  return true;
}

bool same_folder(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = utf8::next_code_point(text, i);
    if (c && (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F))) return true;
  }
  return false;
}

std::string join(std::string_view folder, std::string_view name) {
  // An absolute name replaces the folder altogether, and an empty folder gives the name alone.
  if (name.starts_with('/')) return std::string(name);
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// The system's own top-level folders, where no capture belongs: as root
// they would be writable. Removable drives mount below /run/media, which
// stays open to captures.
constexpr std::string_view kSystemFolders[] = {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                               "/proc", "/run",  "/sbin", "/sys", "/usr"};
constexpr std::string_view kRemovableMedia = "/run/media";

// The user's settings, data, state and cache folders.
std::vector<std::string> settings_folders(std::string_view home) {
  std::vector<std::string> out;
  // Without an absolute value in the variable and without a home folder, nothing is added, so no
  // relative entry gets into the list.
  auto add = [&](const char* variable, std::string_view fallback) {
    const char* v = std::getenv(variable);
    // A relative value is invalid and ignored, as the XDG rules say.
    if (v != nullptr && v[0] == '/') {
      out.emplace_back(v);
    } else if (!home.empty()) {
      out.push_back(join(home, fallback));
    }
  };
  add("XDG_CONFIG_HOME", ".config");
  add("XDG_DATA_HOME", ".local/share");
  add("XDG_STATE_HOME", ".local/state");
  add("XDG_CACHE_HOME", ".cache");
  return out;
}

// Returns the expanded path, or nothing when a rule refuses it. It works on text alone and does
// not follow links; folder_path_live passes in resolved paths for that.
std::optional<std::string> check_folder(std::string_view typed, std::string_view home, std::string_view runtime,
                                        std::string_view state) {
  const std::string_view text = hint::trim_white_space(typed);
  std::string path;
  if (text == "~") {
    path = std::string(home);
  } else if (text.starts_with("~/")) {
    path = join(home, text.substr(2));
  } else {
    path = std::string(text);
  }
  // Held in a named string because components returns views into it. The loop below refuses hidden
  // folders and also "." and "..", so the textual comparisons further down never meet a step to a
  // parent.
  const std::string shown = utf8::lossy(path);
  for (std::string_view c : components(shown)) {
    if (c.starts_with('.')) return std::nullopt;
  }
  if (text.empty() || has_control(text)) return std::nullopt;
  if (!path.starts_with('/')) return std::nullopt;
  const auto parts = components(path);
  if (parts.empty()) return std::nullopt;  // the root
  // Only the home folder itself is refused here; folders below it go on to the remaining rules.
  if (!home.empty() && same_folder(path, home)) return std::nullopt;
  if (!runtime.empty() && inside(path, runtime)) return std::nullopt;
  if (!state.empty() && inside(path, state)) return std::nullopt;
  for (const std::string& s : settings_folders(home)) {
    if (inside(path, s)) return std::nullopt;
  }
  for (std::string_view s : kSystemFolders) {
    // "/run/media/disk" lies inside "/run" but passes through the second test. That exception
    // matters for "/run" alone, as no other listed folder contains "/run/media".
    if (inside(path, s) && !inside(path, kRemovableMedia)) return std::nullopt;
  }
  return path;
}

Issue choose_folder() { return issue_for_field(std::string("path"), std::string(kChooseFolder)); }

}  // namespace

// Calls itself on the parent until a part exists, then puts the missing names back on return. With
// /data present and /data/a/b missing, the calls go to /data/a and then /data, and the joins add
// "a" and then "b".
Result<std::string, PathError> resolve_path(std::string_view path) {
  // c_str() would end at the NUL, and the system would be asked about a shorter path.
  if (path.find('\0') != std::string_view::npos) return unexpected(PathError{0, "file name contained an unexpected NUL byte"});
  const std::string p(path);
  struct stat st {};
  // lstat finds a link even when its target is gone. realpath then fails and the error is
  // reported, where stat would make the link look like a missing tail to be kept as typed.
  if (::lstat(p.c_str(), &st) == 0) {
    // With a null buffer realpath allocates the result with malloc, so free must release it.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(p.c_str(), nullptr), &std::free);
    if (!real) return unexpected(os_error(errno));
    return std::string(real.get());
  }
  // Saved at once, before a later call can change errno. Only "not found" leads on to the parent;
  // a refused permission, for example, is reported as it is.
  const int err = errno;
  if (err != ENOENT) return unexpected(os_error(err));
  std::string_view rest = path;
  while (rest.size() > 1 && rest.ends_with('/')) rest.remove_suffix(1);
  const std::size_t slash = rest.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  // Ends the recursion: an empty path has no parent left to try.
  if (last.empty() || rest == "/") return unexpected(os_error(ENOENT));
  // Below a missing folder these steps cannot be resolved, and keeping them in the tail would
  // break the rule that the result has none.
  if (last == ".." || last == ".") return unexpected(PathError{0, "invalid capture folder"});
  // A single relative name has the empty path as its parent, which is
  // not found either.
  std::string_view parent = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
  // For "/new" the text before the slash is empty, though the parent is the root.
  if (slash == 0) parent = "/";
  auto resolved = resolve_path(parent);
  if (!resolved) return resolved;
  return join(*resolved, last);
}

Issue inspect_issue(const PathError& error) {
  return issue_for_field(std::string("path"), fmt::format("The capture folder cannot be inspected: {}.", error.text), IssueCode::unavailable);
}

Result<std::string, Issue> folder_path(std::string_view text, std::string_view home, std::string_view runtime, std::string_view state) {
  auto path = check_folder(text, home, runtime, state);
  if (!path) return unexpected(choose_folder());
  return std::move(*path);
}

std::optional<Issue> folder_path_live(std::string_view stored, std::string_view home, std::string_view runtime, std::string_view state) {
  std::string resolved[4];
  const std::string_view inputs[4] = {stored, home, runtime, state};
  // All four must resolve. An empty home, runtime or state therefore ends in an inspection issue
  // here, while check_folder just skips the rule for an empty one.
  for (int i = 0; i < 4; ++i) {
    auto r = resolve_path(inputs[i]);
    if (!r) return inspect_issue(r.error());
    resolved[i] = std::move(*r);
  }
  if (!utf8::is_valid(resolved[0])) return choose_folder();
  if (!check_folder(resolved[0], resolved[1], resolved[2], resolved[3])) return choose_folder();
  return std::nullopt;
}

Result<std::string, Issue> capture_path(std::string_view capture_folder, std::string_view name) {
  if (auto issue = validate_file_name(name)) return unexpected(std::move(*issue));
  bool dotdot = false;
  // Compares whole components, so a folder called "a..b" is accepted.
  for (std::string_view c : components(capture_folder)) dotdot = dotdot || c == "..";
  if (capture_folder.empty() || !capture_folder.starts_with('/') || dotdot) {
    return unexpected(issue_for_field(std::string("destination"), "Choose an absolute capture folder in Settings.", IssueCode::unavailable));
  }
  return join(capture_folder, name);
}

std::optional<Issue> contain_path(std::string_view capture_folder, std::string_view output) {
  auto root = resolve_path(capture_folder);
  if (!root) return inspect_issue(root.error());
  // The output may not exist yet; its name is then kept below the resolved parent. If it exists as
  // a link to a place outside, the resolved path shows that place and the test below refuses it.
  auto out = resolve_path(output);
  if (!out) return inspect_issue(out.error());
  if (inside(*out, *root)) return std::nullopt;
  return issue_for_field(std::string("file_name"), "The output leaves its capture folder through a symbolic link. Choose another file name.");
}

Result<std::string, Issue> canonical_root(std::string_view capture_folder) {
  auto root = resolve_path(capture_folder);
  if (!root) return unexpected(inspect_issue(root.error()));
  return std::move(*root);
}

}  // namespace rudivedava::tools::values
