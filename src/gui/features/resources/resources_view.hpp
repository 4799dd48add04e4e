#pragma once
// The Resources sheet: the status line, notes and errors, the frame
// delivery block and the CPU, Memory and Disk sections with their bars,
// detail lines and editors. Everything is computed from the resource state
// and the storage panel's cache; the view changes nothing itself. Its
// controls send the sheet's own messages; the editors the window builds for
// it (the preview performance, the storage limits form) come in already
// carried in them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/features/resources/messages/resources_messages.hpp"
#include "gui/features/resources/resources.hpp"
#include "gui/features/storage_limits/policy/policy.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::resources {

// What a section shows.
struct Summary {
  std::string text;
  std::vector<std::string> lines;
  std::optional<float> bar;  // the fill bar's fraction
  Level level = Level::Undetermined;
};

// What the storage panel supplies: its cache and its own current limits.
struct Storage {
  const storage_limits::PolicyState& state;
  const std::optional<storage_limits::Usage>& usage;
  storage_limits::Limits limits;
};
// The storage panel's usage line level for the status line (none without
// policy and usage).
StorageLevel storage_level(const Storage& storage);

Summary cpu_summary(const State& state, Instant now);
Summary memory_summary(const State& state, Instant now);
Summary disk_summary(const Storage& storage);
// The CPU section's line while it is collapsed (a fresh sample only).
std::optional<std::string> collapsed_cpu_line(const State& state, Instant now);

// The frame delivery block's texts: a title (the loss form only) and its
// lines, each in the secondary or the warning colour.
struct DeliveryLine {
  std::string text;
  bool warning = false;
  bool operator==(const DeliveryLine&) const = default;
};
struct Delivery {
  std::optional<std::string> title;  // none: the quiet form
  std::vector<DeliveryLine> lines;
};
// `protection` is the preview's throttling sentence, when it is throttled.
Delivery frame_delivery(const State& state, const std::optional<std::string>& protection);
// The loss form belongs at the top of the sheet.
bool delivery_first(const State& state);

ui::Element<Msg> frame_loss_view(const State& state, const std::optional<std::string>& protection,
                                 const Palette& palette);

// The limit row of section 0 (threads) or 1 (camera buffers).
ui::Element<Msg> limit_rows(const State& state, std::uint8_t section, const Palette& palette);

// One section: its header with the Adjust button, bar, lines and, while
// expanded, its editor.
ui::Element<Msg> limits_view(const State& state, Instant now, std::uint8_t section, std::string title,
                             const Summary& summary, ui::Element<Msg> editor, const Palette& palette);

struct SheetModel {
  const State& state;
  Instant now{};
  Storage storage;
  Status status;
  std::optional<std::string> protection;
  float window_width = 0, window_height = 0;
};
// What the window embeds: the preview performance settings (the CPU
// editor) and the storage limits form (the Disk editor).
struct Editors {
  ui::Element<Msg> performance;
  ui::Element<Msg> storage_form;
};
ui::Element<Msg> sheet_view(const SheetModel& model, Editors editors, const Palette& palette);

}  // namespace rudivedava::gui::features::resources
