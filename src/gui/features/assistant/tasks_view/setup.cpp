/*
 * Builds the set-up form of a task from a const State: goal, cameras, dataset, destinations, image
 * consent and hard limits, with a cost estimate when prices are known. setup_view asks once
 * whether the form is editable and hands the answer down; a locked form shows the same values, but
 * its fields and check boxes get no input to send. Each edit travels as an Input lifted into Msg,
 * and the form shows it only when built again from the updated State. The lists of cameras, the
 * dataset and destinations come from the state's context, so they wait until that has arrived.
 */
#include "gui/features/assistant/tasks_view/setup.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "assistant/provider/catalogue.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/assistant/tasks_view/run_controls.hpp"
#include "gui/format/format.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "tools/camera.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::tasks {

namespace {

using Element = ui::Element<Msg>;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using rudivedava::assistant::provider::ProviderId;
using ui::Length;

// One row per limit, in the order the form shows them. The key ties a row to its text in
// limit_fields, to its draft, to its error and to the inputs it sends, so it must be spelled as it
// is there. The hints only tell the person the range; changing one here does not change what is
// accepted.
constexpr std::array<LimitRow, 16> kRows{{
    {"max_rounds", "Rounds", "From 1 to 1,000."},
    {"max_wall_ms", "Time", "From 1m to 24h. Includes pauses and approval waits."},
    {"max_input_tokens", "Input tokens", "From 1 to 50,000,000."},
    {"max_output_tokens", "Output tokens", "From 1 to 5,000,000."},
    {"max_cost_usd", "Cost in US dollars", "From 0 to 500, or empty when model prices are unknown."},
    {"max_images", "Images", "From 0 to 2,000."},
    {"max_captures", "Captures", "From 0 to 100,000."},
    {"max_bytes", "Data",
     "A positive reservation, such as 2 GiB, for photos, recordings and two copies of each export bundle. Failed "
     "attempts stay charged. Dataset overhead, query scratch and filesystem overhead are separate."},
    {"max_recordings", "Recordings", "From 0 to 32."},
    {"max_recording_ms", "Recording duration", "From 1s to 7d."},
    {"max_data_bytes", "Reserved data",
     "Twice each export bundle limit for staged and published copies, such as 512 MiB. Failed attempts stay charged. "
     "Also counts toward Data; database, scratch and filesystem overhead are separate."},
    {"max_setting_changes", "Setting changes", "From 0 to 10,000."},
    {"max_consecutive_errors", "Consecutive errors", "From 1 to 5."},
    {"max_identical_calls", "Identical calls", "From 1 to 3."},
    {"approval_timeout_ms", "Approval timeout", "From 1s to 24h."},
    {"min_round_interval_ms", "Time between rounds", "From 1s to 24h."},
}};

// The on-device provider: text only, nothing leaves this computer.
bool on_device(const State& s) {
  // Recognised by position: the on-device provider has to be the last one, where index + 1 equals
  // the count. With 5 providers that is index 4. One added after it would be taken for it. No
  // chosen provider counts as not on-device.
  return s.settings.provider && s.settings.provider->index() + 1 == rudivedava::assistant::provider::kProviderCount;
}

std::string provider_words(const State& s) {
  return s.settings.provider ? std::string(s.settings.provider->name()) : "Choose a provider";
}

Element label_text(std::string text, const Palette& p) { return kit::text<Msg>(std::move(text), 12, p.text_secondary); }

std::shared_ptr<std::function<Msg(const std::string&)>> on_text(std::function<Msg(const std::string&)> f) {
  return std::make_shared<std::function<Msg(const std::string&)>>(std::move(f));
}

// Checked boxes whose entry left the context stay, so they can be cleared.
template <class MakeInput>
void missing_rows(ui::Linear<Msg>& c, const std::set<std::string>& chosen, const std::set<std::string>& listed,
                  bool editable, const Palette& p, MakeInput make) {
  for (const auto& id : chosen) {
    if (listed.contains(id)) continue;
    // The input made here switches the entry off, so the row can be cleared but not checked again;
    // once cleared, the id leaves the chosen set and the row goes with it. The label shows the id
    // redacted, while the input carries it unchanged, as it must match the stored one.
    std::optional<Input> toggle;
    if (editable) toggle = make(id);
    c.push(
        check_row(fmt::format("{} (not available)", tools::redact::for_output_text(id)), true, std::move(toggle), p));
  }
}

// Lists the connected cameras first, then those still chosen but no longer connected. The ids
// gathered on the way tell missing_rows which ones were already drawn, so no camera gets two rows.
void cameras(ui::Linear<Msg>& c, const State& s, const tools::context::Context& ctx, bool editable, const Palette& p) {
  const auto& listed = ctx.snapshot.cameras;
  if (listed.empty()) c.push(note("Connect a camera to capture images.", p));
  std::set<std::string> ids;
  for (const auto& cam : listed) {
    ids.insert(cam.info.id);
    const bool on = s.cameras.contains(cam.info.id);
    std::optional<Input> toggle;
    // The input carries the wanted state, worked out while the view is built, rather than a
    // request to flip. Handling the same message twice therefore asks for the same result.
    if (editable) toggle = input::Camera{cam.info.id, !on};
    c.push(check_row(fmt::format("{} · {}", tools::camera_name(ctx.families, ctx.snapshot, cam.info), cam.info.id), on,
                     std::move(toggle), p));
  }
  missing_rows(c, s.cameras, ids, editable, p, [](const std::string& id) { return input::Camera{id, false}; });
}

// Two separate consents: using the open dataset, and reading its rows. The first needs an open
// dataset with a slot id; the second is offered in either case.
Element dataset_group(const State& s, const tools::context::Context& ctx, bool editable, const Palette& p) {
  auto g = stack(8);
  g->push(caption("Camera dataset"));
  const auto& open = ctx.snapshot.dataset;
  if (!open || !open->slot_id) {
    g->push(note("Open a camera dataset to analyze saved captures.", p));
  } else {
    // Compared by slot, not by name: when a different dataset is open than the one chosen, the box
    // is unchecked and a press asks to use the open one.
    const bool on = s.dataset && s.dataset == open->slot_id;
    std::optional<Input> toggle;
    if (editable) toggle = input::UseDataset{!on};
    g->push(check_row(fmt::format("Use {} · {} captures · {} recordings", open->name, format::thousands(open->captures),
                                  format::thousands(open->recordings)),
                      on, std::move(toggle), p));
  }
  std::optional<Input> rows;
  if (editable) rows = input::AllowData{!s.allow_data};
  g->push(check_row("Read dataset rows", s.allow_data, std::move(rows), p));
  g->push(note(on_device(s) ? "Approved camera dataset notes and query results are processed on this Mac by Apple "
                              "Intelligence."
                            : fmt::format("Approved camera dataset notes and query results may be sent to {}.",
                                          provider_words(s)),
               p));
  return g;
}

void destinations(ui::Linear<Msg>& c, const State& s, const tools::context::Context& ctx, bool editable,
                  const Palette& p) {
  c.push(caption("Allowed destinations"));
  c.push(note("Photos may also be saved in your capture folder. New remote destinations always need approval.", p));
  if (ctx.destinations.empty()) c.push(note("No saved destinations.", p));
  // Destinations are told apart by name alone, both in the chosen set and in the inputs, so a
  // renamed one appears as a new unchecked row with its old name listed as not available.
  std::set<std::string> names;
  for (const auto& d : ctx.destinations) {
    names.insert(d.name);
    const bool on = s.destinations.contains(d.name);
    std::optional<Input> toggle;
    if (editable) toggle = input::Destination{d.name, !on};
    c.push(check_row(d.remote ? fmt::format("{} · leaves this computer", d.name) : d.name, on, std::move(toggle), p));
  }
  missing_rows(c, s.destinations, names, editable, p, [](const std::string& name) {
    return input::Destination{name, false};
  });
}

struct PresetOption {
  std::string label;
  Preset preset;
  bool operator==(const PresetOption&) const = default;
};

Element preset_list(const State& s, bool editable) {
  // The choices never change, so one list is made on first use and shared by each dropdown built
  // later.
  static const auto options = std::make_shared<const std::vector<PresetOption>>(std::vector<PresetOption>{
      {"Short", Preset::Short}, {"Standard", Preset::Standard}, {"Long", Preset::Long}});
  auto d = std::make_unique<pick_list::Dropdown<PresetOption, Msg>>();
  d->options = options;
  for (const auto& o : *options)
    if (o.preset == s.preset) d->selected = o;
  d->on_select = std::make_shared<std::function<Msg(const PresetOption&)>>(
      [](const PresetOption& o) { return lift(input::Preset{o.preset}); });
  d->enabled = editable;
  d->label = "Assistant task limits preset";
  d->id = ui::named_id("assistant-limits-preset");
  d->description = "Short, Standard or Long. Every limit is enforced before requests and capture actions.";
  d->text_size = 13;
  d->padding = {7, 10};
  return d;
}

Element disclosure(bool open, const Palette& p) {
  auto r = kit::row<Msg>(6);
  r->push(icon<Msg>(open ? Icon::caret_down : Icon::caret_right, p.text_secondary, 11));
  r->push(std::make_unique<ui::Text<Msg>>("Edit limits", Font{FontFamily::sans, 13, FontWeight::medium}, nullptr));
  // Not tied to the editable flag: the limits can still be opened and read while the form is
  // locked.
  auto b = padded_button(std::move(r), "Edit limits", std::nullopt, 3, 6, style::plain, lift(input::ShowLimits{!open}));
  b->role = platform::Role::disclosure;
  b->expanded = open;
  return b;
}

// Draws one limit as label, field, hint and, if the typed text does not read, its error. Until it
// is corrected, the person's own text stays in the field instead of being replaced by the limit.
Element limit_field(const State& s, const LimitRow& row, const LimitDrafts& shown, bool editable, const Palette& p) {
  const std::string key(row.key);
  // A field without a typed text shows the limit itself, which reads.
  const auto draft = s.limit_drafts.find(key);
  const bool typed = draft != s.limit_drafts.end();
  // Looked up without a fallback, so each key in kRows has to be present in what limit_fields
  // returns.
  const std::string value = typed ? draft->second : shown.at(key);
  const auto error = typed ? s.limit_error(key) : std::nullopt;
  auto f = text_input::text_field<Msg>("", value)
               .with_label(fmt::format("Assistant task limit: {}", row.label))
               .with_description(std::string(row.hint))
               .with_id(ui::named_id(fmt::format("assistant-limit-{}", key)))
               .with_error(error);
  if (editable) {
    // The handler outlives this call, so it holds its own copy of the key. Each keystroke sends
    // the text as typed; Return sends LimitDone, which carries only the key.
    f.with_on_input(on_text([key](const std::string& t) { return lift(input::LimitText{key, t}); }));
    f.with_on_submit(lift(input::LimitDone{key}));
  }
  f.input.text_size = 13;
  f.input.padding = {6, 9};
  if (error) f.input.style = style::input_error;
  auto c = stack(4);
  c->push(label_text(std::string(row.label), p));
  c->push(std::make_unique<text_input::TextField<Msg>>(std::move(f)));
  c->push(note(std::string(row.hint), p));
  if (error)
    c->push(section<Msg>(*error, p));
  return c;
}

}  // namespace

// The rows have static storage, so the span stays valid for the whole run of the program.
std::span<const LimitRow> limit_rows() { return kRows; }

// Rounded down to one unit, for the short summary only: 90,000 ms reads "1 min" and 5,400,000 ms
// reads "1 h". There is no unit above hours, so 7 days reads "168 h".
std::string summary_duration(std::uint64_t ms) {
  if (ms < 60'000) return fmt::format("{} s", ms / 1000);
  if (ms < 3'600'000) return fmt::format("{} min", ms / 60'000);
  return fmt::format("{} h", ms / 3'600'000);
}

// The order of the tests decides the wording. Images being on comes first and tells the model's
// own support from a choice made in Settings; only when they are off is the setting looked at, so
// that images switched off there are not blamed on the model.
std::string vision_note(const State& s) {
  if (!s.settings.provider) return "Choose a provider to check image support";
  const auto d = s.vision();
  if (d.images) return d.support == 1 ? "Images supported by this model" : "Images enabled in Settings";
  if (d.setting == 2) return "Images are off in provider settings";
  return "Measurements only · vision is unavailable or unknown";
}

// Gives nothing when there is no provider, no price for the model, or a price that fails
// validation, so the form shows no line instead of a wrong amount.
std::optional<std::string> cost_estimate(const State& s) {
  if (!s.settings.provider) return std::nullopt;
  const auto prices = s.settings.model_prices(*s.settings.provider, s.model_id());
  if (!prices || !prices->validate()) return std::nullopt;
  // Prices are per million tokens. The upper end assumes both token limits are used up and all
  // input is charged at the dearest of its three rates. With input 3, cache write 3.75, cache read
  // 0.30 and output 15, limits of 1,000,000 input and 100,000 output tokens give 3.75 + 1.50,
  // shown as $5.25. The cost limit plays no part.
  const double upper = (std::max({prices->input, prices->cache_write, prices->cache_read}) *
                            static_cast<double>(s.limits.max_input_tokens) +
                        prices->output * static_cast<double>(s.limits.max_output_tokens)) /
                       1'000'000;
  // Large prices can overflow the product to infinity, which would otherwise be printed as an
  // amount.
  if (!std::isfinite(upper)) return std::nullopt;
  return fmt::format("Estimated model cost: ${:.2f}–${:.2f}. Actual use varies with the task.", 0.0, upper);
}

Element setup_view(const State& s, const Palette& p) {
  const bool editable = s.form_editable();
  auto c = stack(10);
  c->push(caption("Set up this task"));
  c->push(label_text("Task", p));
  auto goal = text_input::text_field<Msg>("Describe what the assistant should achieve…", s.goal)
                  .with_label("Assistant task goal")
                  .with_description(
                      "Describe the image or data capture task. Start task begins only after you choose "
                      "its scope and limits.")
                  .with_id(ui::named_id("assistant-task-goal"));
  if (editable) goal.with_on_input(on_text([](const std::string& t) { return lift(input::Goal{t}); }));
  goal.input.text_size = 13;
  goal.input.padding = {7, 10};
  c->push(std::make_unique<text_input::TextField<Msg>>(std::move(goal)));

  c->push(caption("Cameras the assistant may control"));
  c->push(note("Choose cameras for image capture, or use a camera dataset to analyze saved captures.", p));
  // The context is optional and is dereferenced by all three groups, so they are drawn only once
  // it is there. The rest of the form does not wait for it.
  if (!s.context) {
    c->push(note("Gathering cameras and saved destinations…", p));
  } else {
    cameras(*c, s, *s.context, editable, p);
    c->push(dataset_group(s, *s.context, editable, p));
    destinations(*c, s, *s.context, editable, p);
  }

  // The on-device row is drawn unchecked and without an input, whatever allow_images holds, so
  // image consent cannot be given from here for that provider.
  if (on_device(s)) {
    c->push(check_row("Camera images unavailable · text-only model", false, std::nullopt, p));
    c->push(note("Apple Intelligence processes camera details and numeric measurements on this Mac. Camera images are "
                 "unavailable. No automatic cloud fallback.",
                 p));
  } else {
    std::optional<Input> toggle;
    if (editable) toggle = input::AllowImages{!s.allow_images};
    c->push(check_row("Let the assistant see camera images", s.allow_images, std::move(toggle), p));
    c->push(note(fmt::format("Sends inspected images to {}, under that provider's data terms. Camera details and "
                             "numeric image measurements are sent even when images are off. Never sends keys.",
                             provider_words(s)),
                 p));
  }
  c->push(note(vision_note(s), p));
  // Suggests a model only while images are off for the current one. The provider is tested first
  // because the later conditions dereference it, and an entry without a default model adds no
  // note.
  if (s.settings.provider && s.settings.provider->index() < 20 && !s.vision().images) {
    const auto model = rudivedava::assistant::provider::entry(*s.settings.provider).default_model;
    if (!model.empty()) c->push(note(fmt::format("For camera images, try {} and enable vision in Settings.", model), p));
  }

  // Both summary lines read the limits themselves, not the drafts, so a typed text that does not
  // parse is not shown here as if it were in force.
  const Limits& l = s.limits;
  c->push(caption("Hard limits"));
  c->push(preset_list(s, editable));
  c->push(note(fmt::format("{} rounds · {} · {} images · {} captures · {} data", l.max_rounds,
                           summary_duration(l.max_wall_ms), l.max_images, l.max_captures, data_text(l.max_bytes)),
               p));
  c->push(note(fmt::format("Up to {} recordings · {} per recording · {} setting changes", l.max_recordings,
                           summary_duration(l.max_recording_ms), l.max_setting_changes),
               p));
  c->push(disclosure(s.limits_open, p));
  if (s.limits_open) {
    // Formatted once for all rows, and only while the section is open.
    const LimitDrafts shown = limit_fields(l);
    for (const auto& row : kRows) c->push(limit_field(s, row, shown, editable, p));
  }
  if (auto cost = cost_estimate(s)) c->push(note(std::move(*cost), p));
  c->push(note("These choices apply to this task. Every new conversation starts with Plan first.", p));
  return soft_card(std::move(c), p);
}

}  // namespace rudivedava::gui::features::assistant::tasks
