/*
 * Turns the application state into a camera's settings column and builds that column's interface.
 * Control runs from view() through model(), which gathers everything the column shows into one
 * PanelModel, to column_view(), which stacks the title, the optional assistant banner and
 * connection badge, and the scrolled list. feature_panel() first plans the list as light row
 * records with a key and a gap, and PanelRows::make() later builds the element for a row on
 * request. Planning and making share one PanelRows object, so its vectors must not change once the
 * plan is handed to the lazy list. Search text, drafts, errors and open categories in the model
 * decide which rows are planned.
 */
#include "gui/features/features_column/features_column_view.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/features_column/exposure.hpp"
#include "gui/features/features_column/feature_editor_view.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/features_column/parts.hpp"
#include "gui/features/features_column/feature_slider.hpp"
#include "gui/format/format.hpp"
#include "gui/keys/keys.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/kept_layout.hpp"
#include "gui/toolkit/ui/lazy.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "sys/fingerprint.hpp"

namespace rudivedava::gui::features::features_column {

namespace {

using namespace parts;

Element heading(std::string name) { return text(std::move(name), 11, secondary(), FontWeight::semibold); }

// Null means the category has no introduction. feature_panel() tests for that before it plans an
// intro row, because PanelRows::make() turns the result into a string_view, which must not be
// built from null. Category names are compared exactly, so a category renamed elsewhere silently
// loses its sentence here.
const char* introduction(CameraKind kind, std::string_view category) {
  using K = CameraKind;
  if (kind == K::line_scan && category == "Line geometry") return "Each block combines consecutive lines into an image.";
  if (kind == K::line_scan && category == "Trigger and encoder")
    return "Select the trigger or encoder first; its dependent controls update from the camera.";
  if (kind == K::depth && category == "Components")
    return "Select a component to edit its settings. Enable one component for preview.";
  if (kind == K::depth && category == "Calibration") return "Units, scale and offset describe the selected depth coordinate.";
  if (kind == K::microscope && category == "Optics")
    return "Choose an objective and magnification, then bring the specimen into focus.";
  if (kind == K::thermal && category == "Temperature")
    return "Choose a measurement range and set emissivity for your target material.";
  return nullptr;
}

// Both pointers refer to string literals, so a KindText can be copied and returned freely without
// owning anything.
struct KindText {
  const char* name;
  const char* description;
};
KindText kind_text(CameraKind kind) {
  // There is no default case, so compilers that warn about unhandled enumerators can point here
  // when a camera kind is added. The return after the switch serves values outside the
  // enumeration.
  switch (kind) {
    case CameraKind::unknown:
      return {"Camera", "Use the controls advertised by this camera. Its acquisition type is not identified yet."};
    case CameraKind::area_scan: return {"Area scan", "Set the image size, exposure and frame rate for each full image."};
    case CameraKind::line_scan:
      return {"Line scan",
              "Match line rate to motion, or synchronize with an encoder. Block height sets how many lines form each "
              "image."};
    case CameraKind::depth:
      return {"Depth",
              "Enable one component for preview and set its output mode. Check its distance unit, coordinate scale "
              "and confidence before interpreting measurements."};
    case CameraKind::microscope:
      return {"Microscope",
              "Choose the objective and magnification, then adjust focus and illumination for the specimen."};
    case CameraKind::thermal:
      return {"Thermal", "Configure temperature output, measurement range and emissivity before taking measurements."};
    case CameraKind::document_scanner:
      return {"Document scanner",
              "Each capture scans one page. Choose a source and resolution supported by your scanner."};
  }
  return {"Camera", ""};
}


// Its Stop waits while a stop is on its way rather than sending another.
Element lock_banner(bool stopping) {
  auto r = row(4);
  r->width = ui::Length::shrink();
  r->push(icon("\uE2FA", 11, secondary()));
  r->push(text("Locked while streaming", 11, secondary()));
  // The label takes the button's text colour, dimmed while it waits.
  auto stop = std::make_unique<button::Button<Msg>>(kit::sided<Msg>(text("Stop", 11, nullptr), 5));
  stop->padding = 1;
  // While a stop is under way on_press stays empty, so the button is shown without a message to
  // send.
  if (!stopping) stop->on_press = Msg{ToggleStreaming{}};
  stop->label = "Stop the stream";
  r->push(tip(std::move(stop), keys::hint(keys::Action::toggle_streaming, "Stop the stream", keys::linux_platform)));
  return r;
}

// An empty group gives false, so it gets no lock banner. One locked feature is enough for the
// whole group to get one.
bool any_locked(const PanelModel& m, std::span<const std::size_t> positions) {
  return std::any_of(positions.begin(), positions.end(), [&](std::size_t p) {
    return locked_while_streaming(m.streaming, m.features[p], m.idle_writable);
  });
}

// The search field with its clear button, and the summary row.
// The camera's connection in a word or two, in its level's colour; pressed,
// the network report opens.
Element connection_badge(const gui::network::ConnectionStatus& status) {
  // Level 0 is shown as success and 1 as warning; any other value, not just 2, falls through to
  // danger.
  const ColorFn ink = ink_of(status.level == 0   ? &Palette::success
                             : status.level == 1 ? &Palette::warning
                                                 : &Palette::danger);
  auto content = row(6);
  content->cross = ui::Align::center;
  content->push(text("\u25CF", 8, ink));
  content->push(text(status.title, 12, ink));
  auto badge = std::make_unique<button::Button<Msg>>(std::move(content));
  badge->style = style::plain;
  badge->padding = 5;
  badge->label = fmt::format("GigE connection: {}. Open network report", status.title);
  badge->on_press = Msg{ShowNetworkReport{}};
  return tip(std::move(badge), status.detail);
}

// Saving the camera's settings as a setup, or restoring one, in the setups sheet.
Element saved_setups_row(const PanelModel& m) {
  // The links' own sides part them: the row adds no spacing, so both fit
  // the column beside the words.
  auto r = row(0);
  // One length for each child in push order: words, filler, Save, Restore. A child added or
  // removed below needs its entry here, or the filler's length lands on the wrong child.
  r->main_lengths = {ui::Length::shrink(), ui::Length::fill(), ui::Length::shrink(), ui::Length::shrink()};
  r->push(text("Saved setups", 12, secondary()));
  r->push(fill());
  // An empty message leaves the button in place but without an action until a setup can be saved,
  // so the row does not shift when that changes.
  r->push(text_button("Save setup\u2026", m.save_setup_ready ? std::optional<Msg>(OpenSetups{true}) : std::nullopt,
                      "Save setup\u2026"));
  r->push(text_button("Restore\u2026", OpenSetups{false}, "Restore setup\u2026"));
  return r;
}

// The search text is shown as typed, while `searching` comes from the trimmed query. A search of
// only blanks therefore still shows the clear button, yet leaves the list, the expand button and
// the setups row as they are without a search.
Element panel_header(const PanelModel& m, std::size_t matches, bool searching) {
  auto header = column(6);
  auto search = text_input::text_field<Msg>("Search features", m.search).with_id(ui::named_id("feature-search"));
  search.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
      [](const std::string& t) { return Msg{FeatureSearch{t}}; }));
  // The magnifying glass sits in the field's left room, 8 before the text;
  // the right room is the clear button's.
  search.input.text_size = 13;
  search.input.padding = text_input::Padding(7, 10, 30);
  // Measured before the field is moved into the stack on the next statement. The clear button's
  // layer further down uses the same height to centre itself on the field.
  const float height = text_input::input_height(search.input.text_size, search.input.line_height, search.input.padding);
  auto stack = kit::leading_icon_field<Msg>(std::move(search), icon("\uE30C", 14, secondary()), 14, 8);
  if (!m.search.empty()) {
    auto clear = std::make_unique<button::Button<Msg>>(icon("\uE4F6", 11, secondary()));
    clear->style = style::plain;
    clear->padding = 5;
    clear->label = "Clear search";
    clear->on_press = Msg{FeatureSearch{""}};
    auto at_end = row(0);
    at_end->width = ui::Length::shrink();
    at_end->cross = ui::Align::center;
    at_end->push(tip(std::move(clear), "Clear search"));
    at_end->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(5), ui::Length::fixed(0)));
    stack->push(kit::field_layer<Msg>(std::move(at_end), height, ui::Align::end));
  }
  header->push(std::move(stack));
  auto summary = row(0);
  // Four slots: summary, expand or collapse, filler, refresh. Each branch below has to push
  // exactly one child for its slot.
  summary->main_lengths = {ui::Length::shrink(), ui::Length::shrink(), ui::Length::fill(), ui::Length::shrink()};
  summary->push(text(summary_text(m, matches), 12, secondary()));
  if (m.index && !m.index->groups.empty() && !searching) {
    // Only categories of the current index count. An open mark left for a category that is not
    // among these groups does not turn the button into "Collapse all".
    const bool any_open = std::any_of(m.index->groups.begin(), m.index->groups.end(),
                                      [&](const auto& g) { return m.open_categories.contains(std::string(g.first)); });
    summary->push(any_open ? text_button("Collapse all", ExpandAll{false})
                           : text_button("Expand all", ExpandAll{true}));
  } else {
    // Holds the second slot when there is nothing to expand. Without it the filler would take the
    // second length and the refresh button the filling one, and so lose its place at the right
    // edge.
    summary->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(0), ui::Length::fixed(1)));
  }
  summary->push(fill());
  if (m.refreshing) {
    // As large as the button it stands for.
    auto busy = std::make_unique<ui::Container<Msg>>(kit::sided<Msg>(text("Refreshing\u2026", 12, secondary()), 5));
    busy->padding = 3;
    summary->push(std::move(busy));
  } else {
    summary->push(text_button("Refresh", RefreshFeatures{}));
  }
  header->push(std::move(summary));
  if (!searching && m.connected) header->push(saved_setups_row(m));
  return header;
}

// The query is quoted trimmed but in its typed case, unlike the lowered form used for matching.
Element no_match(const PanelModel& m) {
  auto none = column(4);
  none->push(text(fmt::format("No features match \u201C{}\u201D", trimmed(m.search)), 13, secondary()));
  none->push(text_button("Clear search", FeatureSearch{""}));
  return none;
}

// The kind's name shows even when the card is closed; the description and detection lines are made
// only when it is open. With evidence, each item goes on its own line under the first sentence, so
// two items give three lines.
Element camera_card(const PanelModel& m) {
  const auto kt = kind_text(m.kind);
  auto card = column(8);
  card->push(disclosure("Camera details", kt.name, ToggleCameraDetails{}, m.camera_details_openness));
  if (m.camera_details_open) {
    card->push(text(kt.description, 12, secondary()));
    std::string detected;
    if (!m.evidence.empty()) {
      detected = "Camera type detected automatically.";
      for (const auto& e : m.evidence) detected += "\n" + e;
    } else if (m.kind == CameraKind::unknown) {
      detected = "This camera has not advertised a recognized acquisition type.";
    } else {
      detected = "Camera type detected automatically.";
    }
    card->push(text(std::move(detected), 12, secondary()));
  }
  return card;
}

// The column as one flat list of rows, each made only when it can show
// (a list of thousands of features costs a pass only the rows in view).
// The gaps are those of the nested groups the rows belong to: 20 between
// the panel's parts and between categories, 10 inside a category, 12
// between editors.
struct PanelRows {
  // Each kind has its own case in make(); a kind added here without one would yield a null element
  // there.
  enum class Kind : std::uint8_t { header, exposure, no_match, quick_heading, banner, editor, category, intro, show_more, card };
  struct Item {
    Kind kind;
    std::size_t at = 0;  // the feature's position, or the category's number
  };
  // What the category, intro and show-more rows need, worked out once while planning. `left_out`
  // stays 0 for a closed category, because its members are not listed at all.
  struct Category {
    std::string name, summary;
    bool open = false;
    std::size_t left_out = 0;
  };
  // The plan's own copy, since rows are made after feature_panel() has returned and its argument
  // may be gone.
  PanelModel model;
  std::size_t matches = 0;
  bool searching = false;
  std::vector<Category> categories;
  // Runs parallel to `rows`: the index the lazy list passes to make() finds its item here. Add
  // rows through add() only, so that both vectors grow together.
  std::vector<Item> items;
  std::vector<ui::LazyColumn<Msg>::Row> rows;
  float carried = 0;  // the gaps of groups left empty, added to the next row's

  // `key` identifies the row from pass to pass and `keep` asks for it to be made even out of view.
  // Any carried gap is spent on this row and cleared, so it counts once.
  void add(Item item, std::uint64_t key, float gap, bool keep = false) {
    rows.push_back({key, gap + carried, keep});
    carried = 0;
    items.push_back(item);
  }
  // A group of editors (with the lock banner first when one is locked);
  // the first row takes the gap the group has among its neighbours.
  void add_editors(std::uint64_t section, std::span<const std::size_t> positions, float gap) {
    bool first = true;
    // Hands out the group's own gap once and 12 from then on. With a gap of 10, a banner and two
    // editors get 10, 12 and 12; without the banner the editors get 10 and 12.
    auto next_gap = [&] { return std::exchange(first, false) ? gap : 12.0f; };
    if (any_locked(model, positions)) add({Kind::banner}, sys::fnv1a_64("banner", section), next_gap());
    // A marked row is made wherever it is: the jump that marked it gives
    // its input the keyboard and scrolls it into view.
    for (std::size_t p : positions)
      if (p < model.features.size() && p < model.index->labels.size())
        add({Kind::editor, p}, sys::fnv1a_64(model.features[p].name, section), next_gap(),
            model.marks.contains(model.features[p].name));
    // Nothing was added, so the group's gap passes to the next row. If a group with gap 10 yields
    // no rows, a category following with 20 gets 30.
    if (first) carried += gap;
  }

  // The list's rows keep what they made while their inputs stay (each
  // lazy row's key is all it reads); the few rows that read much of the
  // window (the header, the exposure card, the camera card) are made on
  // every pass.
  Element make(std::size_t i) const {
    const Item& item = items[i];
    const PanelModel& m = model;
    switch (item.kind) {
      case Kind::header: return panel_header(m, matches, searching);
      // The dereference relies on feature_panel() planning this row only when the model has an
      // exposure section.
      case Kind::exposure: return exposure_section(*m.exposure);
      case Kind::no_match: return no_match(m);
      case Kind::quick_heading: return ui::lazy<Msg>(ui::key_of("quick"), [] { return heading("Quick controls"); });
      case Kind::banner:
        // The stopping flag is part of the key, so the banner is rebuilt when a stop begins or
        // ends and its button changes with it.
        return ui::lazy<Msg>(ui::key_of("banner", m.stream_stopping),
                             [stopping = m.stream_stopping] { return lock_banner(stopping); });
      case Kind::editor: {
        // Gathered on each call, outside the lazy part, because the key depends on them. The same
        // facts are then captured by value, so the editor is built from exactly what its key was
        // computed from. Anything new that feature_editor() reads must also reach editor_key(), or
        // the row keeps showing old content.
        const EditorFacts facts = editor_facts(m, m.features[item.at]);
        return ui::lazy<Msg>(editor_key(m, item.at, facts),
                             [this, at = item.at, facts] { return feature_editor(model, at, facts); });
      }
      case Kind::category: {
        const auto& c = categories[item.at];
        // Under a search the title is a plain heading, since matching categories are held open and
        // toggling would have no visible effect. `searching` is in the key so the row changes form
        // when a search starts or ends.
        return ui::lazy<Msg>(ui::key_of("category", c.name, c.summary, c.open, searching), [this, &c] {
          return searching ? heading(c.name) : disclosure(c.name, c.summary, ToggleCategory{c.name}, c.open ? 1.0f : 0.0f);
        });
      }
      case Kind::intro: {
        // Not null here: the row was planned only after introduction() returned words for this
        // same kind and name.
        const char* words = introduction(m.kind, categories[item.at].name);
        return ui::lazy<Msg>(ui::key_of("intro", std::string_view(words)),
                             [words] { return text(words, 12, secondary()); });
      }
      case Kind::show_more: {
        const auto& c = categories[item.at];
        return ui::lazy<Msg>(ui::key_of("more", c.name, c.left_out), [this, &c] {
          // The visible label leaves out the category, which the accessible one names. With 40
          // left out of "Gain", the button reads "Show 40 more" and is announced as "Show 40 more
          // Gain features".
          const auto n = format::thousands(c.left_out);
          return text_button(fmt::format("Show {} more", n), ShowMore{c.name},
                             fmt::format("Show {} more {} {}", n, c.name, c.left_out == 1 ? "feature" : "features"));
        });
      }
      case Kind::card: return camera_card(m);
    }
    return nullptr;
  }
};
}  // namespace

// Trimmed and lowered, so " Gain " and "gain" search alike and a search of blanks counts as none.
// The other functions use the emptiness of this result to tell whether a search is on.
std::string query_of(const PanelModel& m) { return pick_list::lower(trimmed(m.search)); }

// Keeps the index's group order and drops groups with no visible member, so each entry returned
// has at least one position. The names are views rather than copies, so the result must not
// outlive the model's index.
std::vector<std::pair<std::string_view, std::vector<std::size_t>>> matching(const PanelModel& m,
                                                                             const std::string& query) {
  std::vector<std::pair<std::string_view, std::vector<std::size_t>>> out;
  if (!m.index) return out;
  for (const auto& [name, positions] : m.index->groups) {
    auto shown = visible_members(positions, m.features.size(), query, *m.index);
    if (!shown.empty()) out.emplace_back(name, std::move(shown));
  }
  return out;
}

// The predicate singles out features with an unsent draft or an error for capped_members(), so the
// cap can treat them differently from the rest. Once the user has asked for more in this category,
// `all` is true.
Capped listed_positions(const PanelModel& m, std::string_view category, std::span<const std::size_t> positions) {
  const bool all = m.shown_more.contains(std::string(category));
  return capped_members(positions, all, [&](std::size_t p) {
    const auto& name = m.features[p].name;
    return m.drafts.contains(name) || m.errors.contains(name);
  });
}

// With a query it reads like "3 of 120 features", without one like "120 settings". The total is 0
// while there is no index.
std::string summary_text(const PanelModel& m, std::size_t matches) {
  const std::size_t total = m.index ? m.index->grouped_count : 0;
  if (!query_of(m).empty()) return fmt::format("{} of {} features", format::thousands(matches), format::thousands(total));
  return format::plural(total, "setting", "settings");
}

PanelModel model(const State& state, const Context& context, const ViewFacts& facts) {
  PanelModel m;
  const auto* c = context.selected;
  panel(state, context, m);
  m.selected_camera = context.selection;
  // Without a selected camera the model keeps its defaults beyond what panel() and the selection
  // have set. `connected` then stays as it was, and the camera's fields below must not be read.
  if (!c) return m;
  m.features = *c->features;
  m.kind = c->info.profile.kind;
  m.connected = true;
  m.scanner = m.kind == CameraKind::document_scanner;
  m.streaming = c->streaming;
  if (c->streaming) m.arriving_fps = c->fps;
  // The newest start or stop of this window says what the stream button
  // shows, else another client's; any stop under way ("Stop all", another
  // window, the command line) holds the lock's Stop back.
  const StreamUnderWay* newest = newest_stream(state, context.selection);
  // This window's newest request decides alone when there is one. Otherwise another client's start
  // counts only if no other client is stopping, so a stop wins when both are reported.
  m.stream_starting = newest ? newest->start : facts.others_starting && !facts.others_stopping;
  m.stream_stopping = stopping(state, context.selection) || facts.others_stopping;
  m.can_scan = facts.can_capture;
  m.connection = facts.connection;
  m.save_setup_ready = facts.save_setup_ready;
  m.assistant = facts.assistant;
  m.evidence = c->info.profile.evidence;
  if (c->auto_) m.auto_managed = c->auto_->managed;
  // Null when the camera has no automatic status; exposure_section_shown() receives that null and
  // decides whether the section appears.
  const auto* status = c->auto_ ? &*c->auto_ : nullptr;
  if (exposure_section_shown(status, true, m.kind, c->info.profile.capabilities)) {
    ExposureModel e;
    e.status = status;
    exposure_card(state, context, e);
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(context.now - facts.spinner_origin).count();
    // Eight phases of 120 ms, so a turn takes 960 ms: 500 ms gives phase 4 and 1000 ms is back at
    // 0. A clock reading before the origin gives 0, as a negative remainder would wrap when cast
    // to an unsigned byte.
    e.spinner_phase = static_cast<std::uint8_t>(since < 0 ? 0 : since / 120 % 8);
    e.features = m.features;
    e.tools = facts.tools;
    e.histogram_shown = facts.histogram_shown;
    e.focus_shown = facts.focus_shown;
    m.exposure = e;
  }
  return m;
}

// Plans rows without building their elements. The order of the add() calls is the order on screen,
// and each gap is the space above its row.
ui::Element<Msg> feature_panel(const PanelModel& model) {
  auto plan = std::make_shared<PanelRows>();
  // Shared because the closure given to the lazy list calls make() after this function has
  // returned; the closure's copy keeps the plan alive.
  plan->model = model;
  const PanelModel& m = plan->model;
  const std::string query = query_of(m);
  const bool searching = plan->searching = !query.empty();
  const auto groups = matching(m, query);
  // Counts matches in all groups, including those the cap later leaves out, so the header's number
  // can exceed the editors listed. A position that stands in two groups counts twice.
  for (const auto& [name, positions] : groups) plan->matches += positions.size();

  using Kind = PanelRows::Kind;
  plan->add({Kind::header}, sys::fnv1a_64("header"), 0, true);  // the search field answers its shortcut anywhere
  if (!searching && m.exposure) plan->add({Kind::exposure}, sys::fnv1a_64("exposure"), 20);
  if (searching && groups.empty()) {
    plan->add({Kind::no_match}, sys::fnv1a_64("no-match"), 20);
  } else if (m.index) {
    const std::size_t before = plan->rows.size();
    if (!searching && !m.index->quick.empty()) {
      const std::uint64_t section = sys::fnv1a_64("quick");
      plan->add({Kind::quick_heading}, section, 20);
      plan->add_editors(section, m.index->quick, 10);
    }
    for (const auto& [name, positions] : groups) {
      PanelRows::Category c;
      c.name = std::string(name);
      const bool has_error = std::any_of(positions.begin(), positions.end(),
                                         [&](std::size_t p) { return m.errors.contains(m.features[p].name); });
      // A search opens each matching category, and an error opens its category even if the user
      // closed it, so neither a match nor an error hides behind a closed title.
      c.open = searching || has_error || m.open_categories.contains(c.name);
      const std::size_t edited = static_cast<std::size_t>(std::count_if(
          positions.begin(), positions.end(), [&](std::size_t p) { return m.drafts.contains(m.features[p].name); }));
      c.summary = format::plural(positions.size(), "feature", "features");
      // Drafts are counted over all the category's positions, so a closed category still tells of
      // them, as in "12 features · 2 edited".
      if (edited > 0) c.summary += fmt::format(" \u00B7 {} edited", edited);
      // Taken before the push below, so it is the index this category will have.
      const std::size_t number = plan->categories.size();
      // Seeded with a prefix so that a category called "quick" does not share its section key with
      // the quick controls.
      const std::uint64_t section = sys::fnv1a_64(c.name, sys::fnv1a_64("category:"));
      // Copied out because `c` is moved into the plan before the flag is tested.
      const bool open = c.open;
      Capped listed;
      if (open) {
        listed = listed_positions(m, c.name, positions);
        c.left_out = listed.left_out;
      }
      plan->categories.push_back(std::move(c));
      plan->add({Kind::category, number}, section, 20);
      if (!open) continue;
      if (introduction(m.kind, name)) plan->add({Kind::intro, number}, sys::fnv1a_64("intro", section), 10);
      plan->add_editors(section, listed.listed, 10);
      if (listed.left_out > 0) plan->add({Kind::show_more, number}, sys::fnv1a_64("more", section), 10);
    }
    // With an index but neither quick controls nor groups, the card's own 20 becomes 40.
    if (plan->rows.size() == before) plan->carried += 20;  // the empty list keeps its place
  }
  if (!searching && m.connected) plan->add({Kind::card}, sys::fnv1a_64("card"), 20);

  // A copy for the list; the plan keeps its own rows and, above all, the items that make() looks
  // up by the same index.
  auto rows = plan->rows;
  return std::make_unique<ui::LazyColumn<Msg>>(std::move(rows), [plan](std::size_t i) { return plan->make(i); });
}

namespace {

// `content` filling the width between two margins of `x`.
Element inset(Element content, float x) {
  auto r = row(0);
  r->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(x), ui::Length::fixed(0)));
  r->push(std::move(content));
  r->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(x), ui::Length::fixed(0)));
  r->main_lengths = {ui::Length::fixed(x), ui::Length::fill(), ui::Length::fixed(x)};
  return r;
}

}  // namespace

// The card with its two actions, shown by column_view() above the scrolled list so that it stays
// reachable at any scroll position.
ui::Element<Msg> assistant_banner(const AssistantBanner& banner) {
  auto said = row(6);
  said->push(icon("\uE6A2", 13, secondary()));
  said->push(paragraph("AI agent is working on this camera", 12, text_colour()));
  said->main_lengths = {ui::Length::shrink(), ui::Length::fill()};
  const auto compact = [](std::string label, std::string a11y, Msg message) {
    auto b = std::make_unique<button::Button<Msg>>(kit::sided<Msg>(text(std::move(label), 12, text_colour()), 4));
    b->style = style::secondary;
    b->padding = 4;
    b->label = std::move(a11y);
    b->on_press = std::move(message);
    // Return does nothing here: a stray one must not stop the task.
    b->on_key = [](const platform::LogicalKey& key, const platform::Modifiers&) -> std::optional<std::vector<Msg>> {
      // An empty list of messages answers the key without doing anything, while nullopt leaves
      // other keys to the button's usual handling.
      if (button::is_named(key, platform::NamedKey::enter)) return std::vector<Msg>{};
      return std::nullopt;
    };
    return b;
  };
  auto buttons = row(8);
  buttons->width = ui::Length::shrink();
  buttons->push(compact("Stop", "Stop assistant task on this camera", StopAssistantTask{}));
  buttons->push(compact("Take over", "Take over this camera from the assistant", TakeOverCamera{banner.camera}));
  auto content = column(6);
  // The group carries the sentence as its accessible name, so it repeats the visible text above;
  // change the two together.
  content->push(
      accessibility::group::group<Msg>(std::move(said), platform::Role::label, "AI agent is working on this camera"));
  content->push(std::move(buttons));
  auto box = std::make_unique<ui::Container<Msg>>(inset(std::move(content), 6));
  box->padding = 8;
  box->width = ui::Length::fill();
  return ui::styled<Msg>(std::move(box), style::group_card);
}

ui::Element<Msg> column_view(const PanelModel& m) {
  // The title strip: 40 high, the title 18 from the left and 20 from the right.
  auto words = row(0);
  words->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(18), ui::Length::fixed(0)));
  words->push(text("Features", 13, text_colour(), FontWeight::semibold));
  words->push(std::make_unique<ui::Space<Msg>>(ui::Length::fixed(20), ui::Length::fixed(0)));
  auto title = std::make_unique<ui::Container<Msg>>(std::move(words));
  title->width = ui::Length::fill();
  title->height = ui::Length::fixed(40);
  title->align_y = ui::Align::center;
  auto scroll = kit::padded_scroll<Msg>(feature_panel(m), ui::named_id("inspector"));
  auto col = ui::column<Msg>();
  col->width = ui::Length::fixed(284);
  col->height = ui::Length::fill();
  col->push(std::move(title));
  // The banner and the connection badge stay in place above the scrolled features.
  std::vector<ui::Length> lengths{ui::Length::shrink()};
  if (m.assistant) {
    // Margins of 18 on both sides leave the card 248 of the column's 284 and line its left edge up
    // with the title.
    col->push(inset(assistant_banner(*m.assistant), 18));
    lengths.push_back(ui::Length::shrink());
  }
  if (m.connection) {
    auto badge = std::make_unique<ui::Container<Msg>>(kit::sided<Msg>(connection_badge(*m.connection), 10));
    badge->padding = 4;
    col->push(std::move(badge));
    lengths.push_back(ui::Length::shrink());
  }
  lengths.push_back(ui::Length::fill());
  col->main_lengths = std::move(lengths);
  col->push(std::move(scroll));
  return col;
}

// Paints the surface colour behind the whole column. The model is built afresh on each call and is
// a temporary, which is why the row plan copies it.
ui::Element<Msg> view(const State& state, const Context& context, const ViewFacts& facts, const Palette& palette) {
  auto column = std::make_unique<ui::Container<Msg>>(column_view(model(state, context, facts)));
  column->background = palette.surface;
  column->height = ui::Length::fill();
  return column;
}

}  // namespace rudivedava::gui::features::features_column
