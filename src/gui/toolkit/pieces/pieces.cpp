/*
 * Small helpers for the window's controls: sliding a highlight between cells, shortening texts to
 * a width, timing a spinner, and wording number fields, paths and codecs. They work from their
 * arguments alone, with the clock passed in as instants; the one lasting object is the constant
 * codec list. The two cutting functions measure again after each step and cut between UTF-8
 * characters, never inside one. Folder previews go through home_relative, which takes the capture
 * root's parent as the home folder.
 */
#include "gui/toolkit/pieces/pieces_impl.hpp"

#include <algorithm>
#include <cmath>

#include "gui/format/format.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::pieces {

// Blends the two cells around a fractional position: 1.25 lies a quarter of the way from cell 1 to
// cell 2, so with left edges at 80 and 160 the result starts at 100. The cells must not be empty.
Rect pieces_detail::slid_cell(std::span<const Rect> cells, float position) {
  const float last = static_cast<float>(cells.size() - 1);
  // NaN is caught first because clamp would let it through, and converting it to an index is
  // undefined.
  const float x = std::isnan(position) ? 0 : std::clamp(position, 0.0f, last);
  const auto from = static_cast<std::size_t>(std::floor(x));
  // At the last cell both ends are the same cell, so nothing past the span is read.
  const std::size_t to = std::min(from + 1, cells.size() - 1);
  const float t = x - static_cast<float>(from);
  const Rect& a = cells[from];
  const Rect& b = cells[to];
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
          a.height + (b.height - a.height) * t};
}

std::string middle_cut(const std::string& t, float room, float size, bool monospace) {
  // Every letter of the monospace face is 0.6 of its size wide.
  const auto width = [&](const std::string& s) {
    if (!monospace) return text_width(s, size);
    // Counts the bytes that start a character, so "…" with its three bytes is one letter; ten
    // letters at size 10 are 60 wide.
    const auto letters =
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    return static_cast<float>(letters) * 0.6f * size;
  };
  if (width(t) <= room) return t;
  auto boundary = [&](std::size_t i) { return i >= t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80; };
  // Both cuts start in the middle and move outwards one character per round, on to the next
  // character start: "abcdefgh" is first tried as "abc…fgh", then as "ab…gh".
  std::size_t head = t.size() / 2, tail = t.size() / 2;
  std::string shown;
  do {
    // With no head left to drop, the last attempt is returned even if it is still wider than the
    // room.
    if (head == 0) break;
    --head;
    while (head > 0 && !boundary(head)) --head;
    if (tail < t.size()) ++tail;
    while (!boundary(tail)) ++tail;
    shown = t.substr(0, head) + "…" + t.substr(tail);
  } while (width(shown) > room);
  return shown;
}

std::string end_cut(const std::string& t, float room, float size) {
  if (text_width(t, size) <= room) return t;
  std::size_t n = t.size();
  std::string shown;
  do {
    // The ellipsis alone is the shortest result, returned even when it does not fit either.
    if (n == 0) return "…";
    --n;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    // The piece is trimmed before the ellipsis is added, so a cut just after a space leaves no
    // gap.
    shown = std::string(sys::trim(t.substr(0, n))) + "…";
  } while (text_width(shown, size) > room);
  return shown;
}

// Never negative, which spinner_index relies on: a negative remainder would turn into a wrong
// index in its unsigned result.
std::int64_t elapsed_ms(Instant now, Instant since) {
  return now < since ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

std::uint8_t spinner_index(Instant now, Instant origin, bool screenshot) {
  if (screenshot) return 0;
  // Each of the eight steps lasts 120 ms and a turn 960 ms: after 500 ms the index is 4, after
  // 1000 ms it is 0 again. Screenshots stay on step 0 so that they do not depend on the moment
  // they are taken.
  return static_cast<std::uint8_t>((elapsed_ms(now, origin) / 120) % 8);
}

// The limits here are only text; nothing in this function checks a value, so a changed limit has
// to be changed here as well.
std::optional<std::string_view> field_message(Num kind) {
  switch (kind) {
    case Num::count: return "Enter a whole frame or page count from 1 to 100,000.";
    case Num::timeout: return "Enter a whole timeout from 1 to 60,000 ms.";
    case Num::delay: return "Enter a whole delay from 0 to 315,576,000 seconds (10 years).";
    case Num::interval:
      return "Enter an interval from 0.001 to 315,576,000 seconds in whole milliseconds, or 0 for consecutive "
             "captures.";
    case Num::fps: return "Enter a frame rate from 0.1 to 240 fps.";
    case Num::file_mib: return "Enter a maximum file size from 1 to 65,536 MiB.";
    case Num::quota_gib: return "Enter a disk budget from 0.01 to 102,400 GiB.";
    case Num::quota_files: return "Enter a whole file limit from 1 to 100,000.";
    case Num::retention_days: return "Enter a whole retention age from 1 to 3,650 days.";
    default: return std::nullopt;
  }
}

std::string_view field_name(Num kind) {
  switch (kind) {
    case Num::count: return "Capture count";
    case Num::timeout: return "Capture timeout";
    case Num::delay: return "Capture delay";
    case Num::interval: return "Capture interval";
    case Num::fps: return "Recording frame rate";
    case Num::file_mib: return "Maximum file size";
    case Num::quota_gib: return "Maximum storage size";
    case Num::quota_files: return "Maximum managed file count";
    case Num::retention_days: return "Maximum file age";
  }
  return "Capture count";
}

// Returns the name first and the folder second. "a/b.png" gives "b.png" and "a"; "/b.png" keeps
// "/" as its folder, which would otherwise come out empty like that of a bare name.
std::pair<std::string, std::string> split_path(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {std::string(path), ""};
  std::string folder = cut == 0 ? std::string(path.substr(0, 1)) : std::string(path.substr(0, cut));
  return {std::string(path.substr(cut + 1)), std::move(folder)};
}

std::string home_relative(const std::filesystem::path& path, const std::filesystem::path& capture_root) {
  const auto parent = capture_root.parent_path();
  // A root directly under "/" has no useful parent: taking "/" as home would put "~" before every
  // absolute path.
  if (parent.empty() || parent == parent.root_path()) return path.string();
  return home_relative_text(path, parent);
}

// Shows the part of the folder that is known before any placeholder is filled in:
// "/data/cam/{date}/x.png" gives "/data/cam". There is no preview without a file name, without a
// folder, or when the first component already holds a placeholder.
std::optional<std::string> output_folder_preview(std::string_view output_template,
                                                 const std::filesystem::path& capture_root) {
  const std::filesystem::path t(std::string(sys::trim(output_template)));
  if (!t.has_filename()) return std::nullopt;  // empty, a root, or ending in a separator
  const auto name = t.filename().string();
  if (name == "." || name == "..") return std::nullopt;
  const auto parent = t.parent_path();
  if (parent.empty()) return std::nullopt;
  std::filesystem::path folder;
  for (const auto& part : parent) {
    // The whole component goes, not just its placeholder: "cam_{date}" is dropped altogether,
    // since "cam_" alone is not a folder that will exist under that name.
    if (part.string().find('{') != std::string::npos) break;
    folder /= part;
  }
  if (folder.empty()) return std::nullopt;
  return home_relative(folder, capture_root);
}

const std::vector<Choice>& codecs() {
  static const std::vector<Choice> list{{"h264", "H.264"}, {"h265", "H.265 / HEVC"}};
  return list;
}

std::string codec_label(std::string_view codec, double fps, std::string_view bitrate, std::string_view encoder) {
  // A codec missing from the list is shown as it was given.
  std::string first(codec);
  for (const auto& c : codecs())
    if (c.value == codec) first = c.label;
  std::string out = fmt::format("{} · {} fps", first, format::number(fps));
  if (const auto b = sys::trim(bitrate); !b.empty()) out += fmt::format(" · {}", b);
  // An encoder left blank or on "auto" is not mentioned, as no particular one was chosen.
  if (const auto e = sys::trim(encoder); !e.empty() && e != "auto") out += fmt::format(" · {}", e);
  return out;
}

}  // namespace rudivedava::gui::pieces
