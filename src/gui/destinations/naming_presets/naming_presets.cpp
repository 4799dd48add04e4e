/*
 * Translates between naming presets and output patterns in both directions. parts gives the path
 * pieces of a preset for an extension, and split goes the other way: it takes the extension from
 * the pattern, rebuilds each preset's pieces with it and compares them with the pattern's end.
 * What stands in front of a match becomes the folder.
 */
#include "gui/destinations/naming_presets/naming_presets.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace rudivedava::gui::destinations::naming_presets {

std::string_view label(Naming naming) {
  switch (naming) {
    case Naming::ByDate:
      return "By date, camera and time (recommended)";
    case Naming::PerLabel:
      return "One folder per label";
    case Naming::CameraTime:
      return "Camera and time";
    case Naming::Numbered:
      return "Numbered (capture-1, capture-2\u2026)";
    case Naming::Custom:
      break;
  }
  return "Custom pattern\u2026";
}

std::vector<std::string> parts(Naming naming, std::string_view extension) {
  // Doubled braces come out of fmt as single ones, so "png" gives "{camera}-{datetime}-{seq}.png"
  // with the placeholders intact.
  std::string file = fmt::format("{{camera}}-{{datetime}}-{{seq}}.{}", extension);
  switch (naming) {
    case Naming::ByDate:
      return {"{date}", std::move(file)};
    case Naming::PerLabel:
      return {"{tag:label}", std::move(file)};
    case Naming::CameraTime:
      return {std::move(file)};
    case Naming::Numbered:
      return {fmt::format("capture-{{seq}}.{}", extension)};
    case Naming::Custom:
      break;
  }
  return {};
}

std::optional<std::string_view> extension(std::string_view pattern) {
  const auto slash = pattern.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  const auto dot = last.rfind('.');
  // Refuses "name", ".png" and "name.", which have no dot, no stem or nothing after the dot.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return std::nullopt;
  const std::string_view ext = last.substr(dot + 1);
  // Braces are not plain, so a placeholder after the last dot does not pass for an extension.
  const bool plain = std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!plain) return std::nullopt;
  return ext;
}

namespace {

// Where the preset's parts begin when the pattern ends with them joined by
// single "/"; none when it does not.
std::optional<std::size_t> parts_start(std::string_view pattern, const std::vector<std::string>& parts) {
  // Matches from the last part backwards. "shots/{date}/{camera}-{datetime}-{seq}.png" has 42
  // characters: the file part takes 29 (end 13), the slash one (12) and "{date}" six, which leaves
  // 6 as the start.
  std::size_t end = pattern.size();
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) {
      if (end == 0 || pattern[end - 1] != '/') return std::nullopt;
      --end;
    }
    // The length test must come first, or the unsigned subtraction would wrap.
    if (end < it->size() || pattern.substr(end - it->size(), it->size()) != *it) return std::nullopt;
    end -= it->size();
  }
  return end;
}

}  // namespace

Split split(bool for_recordings, std::string_view pattern) {
  const auto ext = extension(pattern);
  // The presets' file names end in an extension, so a pattern without one cannot match any of
  // them.
  if (for_recordings || !ext) return {};
  // The order matters: ByDate and PerLabel end with the same file name as CameraTime. Were
  // CameraTime tried first, "{date}" would look like a folder with a placeholder and the pattern
  // would end up Custom.
  for (Naming naming : kNamings) {
    if (naming == Naming::Custom) break;
    const auto start = parts_start(pattern, parts(naming, *ext));
    if (!start) continue;
    if (*start == 0) return {std::nullopt, naming};
    // The preset must begin at a path component: "old-capture-{seq}.png" is not Numbered.
    if (pattern[*start - 1] != '/') continue;
    const std::size_t slash = *start - 1;
    std::string folder;
    // The slash is dropped from an ordinary folder but kept for "/" and for a drive such as "C:/",
    // which would mean something else without it.
    if (slash == 0) {
      folder = "/";
    } else if (pattern[slash - 1] == ':') {
      folder = std::string(pattern.substr(0, slash + 1));
    } else {
      folder = std::string(pattern.substr(0, slash));
    }
    // A placeholder in the folder means that the preset explains just part of the pattern, so the
    // whole text is kept as Custom.
    if (folder.find_first_of("{}") != std::string::npos) return {std::string(pattern), Naming::Custom};
    return {std::move(folder), naming};
  }
  if (pattern.empty()) return {};
  return {std::string(pattern), Naming::Custom};
}

}  // namespace rudivedava::gui::destinations::naming_presets
