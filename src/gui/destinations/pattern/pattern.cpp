/*
 * Rewrites the output pattern when its surroundings change: rebase for another destination,
 * apply_naming for another preset, in_folder for another default folder. apply_naming and
 * in_folder take the pattern apart with naming_presets::split, choose the folder to keep and put
 * the preset's parts back behind it with join_all. typed_is_custom runs apply_naming for the
 * presets to see whether a typed text is one that a preset would have produced. The last functions
 * turn drive and folder names into destination names.
 */
#include "gui/destinations/pattern/pattern.hpp"

#include <algorithm>
#include <vector>

#include "destination/paths.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::destinations {

namespace fs = std::filesystem;
namespace presets = naming_presets;
using presets::Naming;

namespace {

bool absolute(std::string_view p) { return p.starts_with('/'); }

// Ordinary path joining: a part that begins with "/" replaces what came
// before it.
std::string join(std::string_view folder, std::string_view part) {
  // An empty folder adds no "/", so the result stays relative.
  if (folder.empty() || absolute(part)) return std::string(part);
  std::string out(folder);
  if (!out.ends_with('/')) out += '/';
  out += part;
  return out;
}

std::string join_all(std::optional<std::string> folder, const std::vector<std::string>& parts) {
  // Without a folder the first part stands alone: {"{date}", "a.png"} becomes "{date}/a.png".
  std::string out = folder.value_or("");
  for (const std::string& part : parts) out = join(out, part);
  return out;
}

std::string root_text(const fs::path& root) { return utf8::lossy(root.native()); }

// The part of an absolute pattern after the capture root, when it lies
// under it and something follows.
std::optional<std::string> under(std::string_view pattern, const fs::path& root) {
  const auto inner = destination::path_components(pattern);
  const auto outer = destination::path_components(root.native());
  // Whole components are compared, so "/shots2/a.png" does not lie under "/shots". The size test
  // refuses the root itself and also keeps std::equal from reading past the end of `inner`.
  if (inner.size() <= outer.size() || !std::equal(outer.begin(), outer.end(), inner.begin())) return std::nullopt;
  std::string out;
  for (auto it = inner.begin() + static_cast<std::ptrdiff_t>(outer.size()); it != inner.end(); ++it) {
    if (!out.empty()) out += '/';
    out += *it;
  }
  return out;
}

// Code points, with each malformed byte counted as one.
std::vector<char32_t> characters(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    // A malformed byte is mapped to 0xDC00 plus its value, 0xFF to 0xDCFF. Valid UTF-8 never
    // decodes to that surrogate range, so such a byte cannot equal a real character. `at` keeps
    // its position, since the decoder moves i.
    out.push_back(utf8::next_code_point(s, i).value_or(0xDC00 + static_cast<unsigned char>(s[at])));
  }
  return out;
}

// The folder a preset keeps of the current pattern; none: no folder.
std::optional<std::string> kept_folder(std::string_view pattern, const Where& where) {
  const std::string root = root_text(where.capture_root);
  const presets::Split split = presets::split(false, pattern);
  if (split.naming != Naming::Custom) {
    // A destination's pattern takes the folder as split found it. Otherwise the result has to be
    // absolute: with the root "/shots", "day/capture-{seq}.png" keeps "/shots/day".
    if (where.destination) return split.folder;
    if (!split.folder) return root;
    return absolute(*split.folder) ? *split.folder : join(root, *split.folder);
  }
  // Unrecognised: the parent of a file name with an extension, else the
  // whole pattern; a folder with placeholders counts as none.
  std::string folder;
  if (presets::extension(pattern)) {
    const auto slash = pattern.rfind('/');
    // "a/b.png" gives "a", while "/b.png" gives "/", whose single character must stay.
    if (slash != std::string_view::npos) folder = std::string(pattern.substr(0, slash == 0 ? 1 : slash));
  } else {
    folder = std::string(pattern);
  }
  if (folder.find_first_of("{}") != std::string::npos) folder.clear();
  if (where.destination) {
    // Patterns under a destination are relative, so an absolute folder cannot be carried over.
    if (folder.empty() || absolute(folder)) return std::nullopt;
    return folder;
  }
  // Unlike the folder of a recognised preset, a relative one is replaced by the root here, not
  // joined to it.
  if (folder.empty() || !absolute(folder)) return root;
  return folder;
}

}  // namespace

std::optional<std::string> last_component(std::string_view path) {
  auto parts = destination::path_components(path);
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return std::nullopt;
  if (parts.back() == ".") return std::nullopt;
  return parts.back();
}

bool same_path(const fs::path& a, const fs::path& b) {
  return destination::path_components(a.native()) == destination::path_components(b.native());
}

std::string rebase(std::string_view pattern, bool had_destination, bool has_destination, bool for_recordings,
                   const fs::path& capture_root) {
  if (!has_destination) {
    // Leaving a destination: with the root "/shots", "day/a.png" becomes "/shots/day/a.png". An
    // empty or already absolute pattern is returned as it is.
    if (had_destination && !for_recordings && !pattern.empty() && !absolute(pattern)) {
      return join(root_text(capture_root), utf8::lossy(pattern));
    }
    return std::string(pattern);
  }
  if (pattern.empty() || !absolute(pattern)) return std::string(pattern);
  // Under the root "/shots", "/shots/day/a.png" becomes "day/a.png"; a path elsewhere, such as
  // "/other/a.png", keeps just "a.png", or nothing if it has no last component.
  if (auto inner = under(pattern, capture_root)) return utf8::lossy(*inner);
  return utf8::lossy(last_component(pattern).value_or(""));
}

std::string apply_naming(std::string_view pattern, Naming naming, const Where& where) {
  if (naming == Naming::Custom) return std::string(pattern);
  const std::string ext(presets::extension(pattern).value_or("png"));
  // With ByDate and no destination, "/x/a.jpg" becomes "/x/{date}/{camera}-{datetime}-{seq}.jpg":
  // folder and extension survive, the old file name does not.
  return utf8::lossy(join_all(kept_folder(pattern, where), presets::parts(naming, ext)));
}

bool typed_is_custom(std::string_view before, std::string_view typed, const Where& where) {
  // Compares characters and not bytes, so that typing one accented letter counts as a single
  // change.
  const auto a = characters(before);
  const auto b = characters(typed);
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix is 2 and the suffix
  // must stay 0, otherwise the subtraction below would wrap.
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  // What is left between prefix and suffix is the edited part. From "abc" to "abxc" that is
  // nothing against one character, hence a keystroke; replacing one character by another counts
  // too.
  if (a.size() - prefix - suffix <= 1 && b.size() - prefix - suffix <= 1) return true;
  for (Naming naming : presets::kNamings) {
    // Custom is left out because apply_naming returns the pattern unchanged for it, which says
    // nothing about a preset.
    if (naming != Naming::Custom && apply_naming(before, naming, where) == typed) return false;
  }
  return true;
}

std::string in_folder(std::string_view pattern, const fs::path& folder, bool for_recordings) {
  const std::string base = utf8::lossy(folder.native());
  const presets::Split split = presets::split(for_recordings, pattern);
  // Custom keeps the last component alone: "/old/a.png" moved to "/new" is "/new/a.png". A preset
  // brings all its parts along, so a "{date}" folder is not lost.
  if (split.naming == Naming::Custom) return join(base, last_component(pattern).value_or("capture.png"));
  const std::string ext(presets::extension(pattern).value_or("png"));
  return join_all(base, presets::parts(split.naming, ext));
}

std::string name_characters(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    if (kept) {
      out += c;
      ++i;
    } else {
      out += '-';
      (void)utf8::next_code_point(text, i);  // one "-" for the whole character
    }
  }
  return out;
}

std::string drive_name(std::string_view drive) {
  std::string name = name_characters(drive);
  // "My Disk (D:)" arrives here as "My-Disk--D--" and leaves as "My-Disk--D".
  const auto first = name.find_first_not_of("-.");
  if (first == std::string::npos) return "drive";
  name = name.substr(first, name.find_last_not_of("-.") - first + 1);
  // The name is pure ASCII by now, so cutting at 48 bytes cannot split a character.
  if (name.size() > 48) name.resize(48);
  return name;
}

std::string folder_name(const fs::path& folder) {
  auto last = last_component(folder.native());
  return last ? name_characters(*last) : std::string("folder");
}

}  // namespace rudivedava::gui::destinations
