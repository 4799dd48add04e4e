#pragma once
// Two cards of the capture panel: "Capture tags", the six context tags that
// travel with every capture and recording, and "Dataset", where captures are
// catalogued and the buttons that create, open, export and close it: their
// model and texts, which the capture panel reads too (the cards themselves
// are drawn by their feature).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/style/style.hpp"

namespace rudivedava::gui::capture {

// ---- capture tags ----

struct TagSpec {
  std::string_view key, label, placeholder;
};
inline constexpr std::size_t kTagCount = 6;
// label, line, station, part, lot, note: the order of the inputs and of the
// index CaptureTagText carries.
const std::array<TagSpec, kTagCount>& tag_specs();
using TagTexts = std::array<std::string, kTagCount>;

// The non-empty tags, trimmed, joined with " · "; "None" when all are empty.
std::string tags_summary(const TagTexts& tags);
// The (key, value) pairs of the tags that have text, trimmed, as a capture
// carries them.
context::Context tag_context(const TagTexts& tags);
// What the engine would refuse of those pairs; none when they pass.
std::optional<std::string> tags_problem(const TagTexts& tags);

// ---- the dataset ----

// The automatic catalogue, when no dataset is open: unavailable when it
// failed to open, pending while it waits for the first save, else off.
enum class AutoState : std::uint8_t { off, pending, unavailable };
AutoState auto_state(const std::optional<std::string>& auto_error, const std::optional<std::string>& auto_path);

// The dataset the session catalogues into.
struct SessionDataset {
  std::string path;
  std::uint64_t captures = 0, recordings = 0;
  std::optional<std::string> last_saved;
  std::uint64_t uncatalogued = 0;
  std::optional<std::string> error;
};

struct CardsModel {
  TagTexts tags;
  std::string format = "png";
  bool tags_open = false, dataset_open = false;
  std::optional<SessionDataset> dataset;
  AutoState automatic = AutoState::off;
  std::string auto_file;  // the automatic dataset's full path
  bool auto_file_exists = false;  // pending: the first save adds to that file
  std::optional<std::string> auto_error;
  bool auto_catalog = false, export_images = true;
  std::optional<std::string> action_error;
  bool busy = false;       // a dataset open, close or export is under way
  bool can_reveal = false; // a file manager can show the dataset
};

// A count written short: as it is below 1,000, whole thousands with "k"
// below 1,000,000, else millions with one decimal and "M".
std::string count_text(std::uint64_t n);
// The file a path names (its last component, or the whole path).
std::string file_name_of(std::string_view path);
// The file captures are catalogued in, or none.
std::optional<std::string> catalogued_in(const CardsModel& m);
// The note under the tags card's header.
std::string tags_note(const CardsModel& m);
std::string dataset_summary(const CardsModel& m);
// The lines of items laid out `spacing` apart in `room` px: the first index
// of each line.
std::vector<std::size_t> wrap_lines(const std::vector<float>& widths, float room, float spacing);

}  // namespace rudivedava::gui::capture
