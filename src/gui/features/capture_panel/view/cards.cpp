/*
 * Turns the state of the tags and dataset cards into the short texts they show, and works out how
 * items wrap into lines. The functions keep no state of their own beyond a constant table of tag
 * inputs. An open dataset takes precedence over the automatic one, both in the dataset summary and
 * in the file name that the tags note ends with. Tag texts become a context for validation, whose
 * exception is handed back as a message.
 */
#include "gui/features/capture_panel/view/cards.hpp"

#include <cmath>

#include <fmt/format.h>

#include "gui/values/values.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::capture {

using namespace pieces;

namespace {

std::string trimmed(std::string_view t) { return std::string(sys::trim(t)); }

}  // namespace

// Built on the first call and kept for the whole run, so the returned reference stays valid. A
// spec's position is the index of its text in TagTexts, so reordering rows would relabel texts
// already typed.
const std::array<TagSpec, kTagCount>& tag_specs() {
  static const std::array<TagSpec, kTagCount> specs{{{"label", "Label", "good / defect"},
                                                     {"line", "Line", "L1"},
                                                     {"station", "Station", "Inspection 2"},
                                                     {"part", "Part", "A-100"},
                                                     {"lot", "Lot", "2026-10-17-A"},
                                                     {"note", "Note", "Optional"}}};
  return specs;
}

std::string tags_summary(const TagTexts& tags) {
  std::string out;
  for (const auto& t : tags) {
    const std::string v = trimmed(t);
    if (v.empty()) continue;
    // The separator waits for earlier output, so blank tags leave no gap: " good ", "", "L1" gives
    // "good · L1".
    if (!out.empty()) out += " · ";
    out += v;
  }
  return out.empty() ? "None" : out;
}

context::Context tag_context(const TagTexts& tags) {
  context::Context c;
  for (auto& [key, value] : tag_pairs(tags)) c.emplace(std::move(key), std::move(value));
  return c;
}

std::optional<std::string> tags_problem(const TagTexts& tags) {
  try {
    context::validate(tag_context(tags));
  } catch (const std::exception& e) {
    // Copied into a string because the exception, and the text what() points to, ends with this
    // handler.
    return std::string(e.what());
  }
  return std::nullopt;
}

AutoState auto_state(const std::optional<std::string>& auto_error, const std::optional<std::string>& auto_path) {
  // An error wins even when a path is set too.
  if (auto_error) return AutoState::unavailable;
  return auto_path ? AutoState::pending : AutoState::off;
}

std::string count_text(std::uint64_t n) {
  if (n < 1000) return std::to_string(n);
  // Integer division cuts rather than rounds: 1,999 gives "1k" and 999,999 gives "999k", never
  // "1000k".
  if (n < 1'000'000) return fmt::format("{}k", n / 1000);
  // The millions to the nearest tenth (the thousands are cut to whole ones).
  return fmt::format("{:.1f}M", static_cast<double>(n) / 1e6);
}

std::string file_name_of(std::string_view path) {
  std::string_view p = path;
  const auto slash = p.rfind('/');
  // With no slash, or one at the very end as in "data/", there is no last component to cut out, so
  // the whole path comes back.
  if (slash == std::string_view::npos || slash + 1 == p.size()) return std::string(path);
  return std::string(p.substr(slash + 1));
}

std::optional<std::string> catalogued_in(const CardsModel& m) {
  if (m.dataset) return file_name_of(m.dataset->path);
  if (m.automatic == AutoState::pending) return file_name_of(m.auto_file);
  return std::nullopt;
}

std::string tags_note(const CardsModel& m) {
  // The match is exact and in lower case; any other format gets the second wording.
  const bool tagged = m.format == "png" || m.format == "jpg" || m.format == "jpeg";
  std::string note = tagged ? "Saved with every capture and recording, and written into each PNG and JPEG"
                            : "Saved with every capture and recording. Raw, PGM and PPM files carry no tags";
  // Both sentences above lack their full stop, so that either branch can finish them.
  if (auto c = catalogued_in(m)) note += fmt::format("; cataloged in {}.", *c);
  else note += ". Not cataloged in a dataset.";
  return note;
}

std::string dataset_summary(const CardsModel& m) {
  if (m.dataset)
    return fmt::format("{} · {} captures · {} recordings", file_name_of(m.dataset->path), count_text(m.dataset->captures),
                       count_text(m.dataset->recordings));
  switch (m.automatic) {
    case AutoState::pending:
      return m.auto_file_exists ? "Automatic · existing file" : "Automatic · created on the first save";
    case AutoState::unavailable: return "Automatic dataset unavailable";
    // Leaves the switch for the shared text below.
    case AutoState::off: break;
  }
  return "Not cataloging captures";
}

std::vector<std::size_t> wrap_lines(const std::vector<float>& widths, float room, float spacing) {
  std::vector<std::size_t> starts;
  float used = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // The first item opens a line even when wider than the room. With widths 40, 30, 50, room 80
    // and spacing 5, the second ends at 75 and fits, the third would end at 130, so the starts are
    // 0 and 2.
    if (starts.empty() || used + spacing + widths[i] > room) {
      starts.push_back(i);
      used = widths[i];
    } else {
      used += spacing + widths[i];
    }
  }
  return starts;
}

}  // namespace rudivedava::gui::capture
