/*
 * Turns the state, the context and a palette into one column of elements and keeps nothing between
 * calls. Small helpers build captions, labelled fields, buttons and cards; `view` stacks them in
 * reading order and ends with `history` for the chart and samples. Data comes in through const
 * references and goes out as messages: a control carries a `Msg`, or a callback that makes one
 * from the typed text or the chosen option. An edit therefore shows once `view` runs again on a
 * state that has taken the message in.
 */
#include "gui/features/measurements/measurements_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/analytics/history.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/features/measurements/config.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::measurements {

namespace {

using platform::FontWeight;
using platform::Role;
using ui::Element;
using ui::Length;

// Sets the order of the options in the list, and is searched again to turn a chosen option back
// into its provider.
constexpr ai::Provider kProviders[] = {ai::Provider::openai, ai::Provider::gemini, ai::Provider::claude};

// Returns the concrete column rather than an `Element`, so that callers can still change its width
// and push children.
std::unique_ptr<ui::Linear<Msg>> column(float spacing) {
  auto c = ui::column<Msg>();
  c->spacing = spacing;
  c->width = Length::fill();
  return c;
}

Element<Msg> small(std::string t, const Palette& p) { return kit::paragraph<Msg>(std::move(t), 12, p.text_secondary); }

// The section caption, 6 above its text, read as a heading.
Element<Msg> caption(std::string text, const Palette& p) {
  // `text` serves two arguments, and C++ leaves open which is evaluated first, so neither may move
  // from it.
  return accessibility::group::group<Msg>(section_heading<Msg>(text, p), Role::heading, text);
}

// A field under its label, 6 apart; the field keeps its id between passes
// so that focus and typing survive a new view.
Element<Msg> labelled(std::string label, Element<Msg> control, const Palette& p, Length width = Length::fill()) {
  auto c = column(6);
  c->width = width;
  c->push(kit::text<Msg>(std::move(label), 12, p.text));
  c->push(std::move(control));
  return c;
}

using OnText = std::function<Msg(const std::string&)>;

// The callback goes behind a shared pointer, as the field expects. The concrete field is returned
// so that a caller can still add a description or an error, as the interval field does. Each id
// has to differ from the others in the panel.
std::unique_ptr<text_input::TextField<Msg>> input(std::string placeholder, std::string_view value, std::string_view id,
                                                  std::string label, OnText on_input) {
  auto f = text_input::text_field<Msg>(std::move(placeholder), value)
               .with_id(ui::named_id(id))
               .with_label(std::move(label))
               .with_on_input(std::make_shared<OnText>(std::move(on_input)));
  f.input.padding = {6, 10};
  f.input.text_size = 13;
  return std::make_unique<text_input::TextField<Msg>>(std::move(f));
}

// A 13-point label `vertical` above and below and `side` at each side.
std::unique_ptr<button::Button<Msg>> text_button(std::string text, button::StyleFn look, float vertical, float side,
                                                 std::string label, std::optional<Msg> press, const Palette& p) {
  // `press` is tested for the text colour here and moved into the button further down, so this
  // step must stay first. Without a message the text takes the secondary colour, which marks a
  // button that does nothing.
  auto b =
      std::make_unique<button::Button<Msg>>(kit::text<Msg>(std::move(text), 13, press ? p.text : p.text_secondary));
  b->style = std::move(look);
  b->padding = {vertical, side};
  b->label = std::move(label);
  b->on_press = std::move(press);
  return b;
}

// Each option pairs the provider's word, which identifies it, with its display text. If `chosen`
// is not in `kProviders`, no option is marked as selected.
Element<Msg> provider_list(ai::Provider chosen) {
  auto d = std::make_unique<pick_list::Dropdown<Choice, Msg>>();
  std::vector<Choice> options;
  for (auto provider : kProviders) {
    options.push_back({std::string(ai::provider_word(provider)), std::string(ai::display_text(provider))});
    if (provider == chosen) d->selected = options.back();
  }
  d->options = std::make_shared<const std::vector<Choice>>(std::move(options));
  d->label = "Video analytics provider";
  d->id = ui::named_id("analytics-provider");
  d->width = Length::fill();
  d->text_size = d->menu_text_size = 13;
  d->padding = {6, 10};
  // The list hands back a `Choice`, not a provider, so the provider is found again by comparing
  // words. This works as long as both directions use `provider_word`.
  d->on_select = std::make_shared<std::function<Msg(const Choice&)>>([](const Choice& c) {
    for (auto provider : kProviders)
      if (ai::provider_word(provider) == c.value) return ProviderSelected{provider};
    // Every path has to give a message, so a value that matches no word falls back to the first
    // provider of the table.
    return ProviderSelected{ai::Provider::openai};
  });
  return d;
}

// The index counts from 0 in ids and messages, while labels count from 1 for people: index 0 gives
// the id "analytics-m0-name" and the label "Measurement 1 name".
Element<Msg> measurement_card(const ai::MeasurementDefinition& d, std::uint64_t index, const Palette& p) {
  const std::uint64_t n = index + 1;
  // Makes one callback per field. The index and the field are captured by value because the
  // callback runs after this function has returned.
  const auto on = [index](MeasurementField field) {
    return [index, field](const std::string& t) { return MeasurementEdited{t, index, field}; };
  };
  auto top = kit::row<Msg>(8);
  top->width = Length::fill();
  // The Remove button has no label above it, so aligning at the end sets it level with the input
  // boxes instead of with their labels.
  top->cross = ui::Align::end;
  top->push(labelled("Name",
                     input("Measurement name", d.label, fmt::format("analytics-m{}-name", index),
                           fmt::format("Measurement {} name", n), on(MeasurementField::Label)),
                     p));
  top->push(labelled("Unit",
                     input("Unit, e.g. meters", d.unit, fmt::format("analytics-m{}-unit", index),
                           fmt::format("Measurement {} unit", n), on(MeasurementField::Unit)),
                     p));
  top->push(text_button("Remove", style::secondary, 6, 10, fmt::format("Remove measurement {}", n),
                        RemoveMeasurement{index}, p));
  // Name and unit share what the button leaves, 2 : 1.
  top->main_lengths = {Length::fill_portion(2), Length::fill_portion(1), Length::shrink()};
  auto c = column(8);
  c->push(std::move(top));
  c->push(labelled("Prompt",
                   input("Count the number of tubes", d.prompt, fmt::format("analytics-m{}-prompt", index),
                         fmt::format("Measurement {} prompt", n), on(MeasurementField::Prompt)),
                   p));
  auto card = std::make_unique<ui::Container<Msg>>(std::move(c));
  card->padding = 12;
  card->width = Length::fill();
  card->background = p.surface;
  card->border.radius = 6;
  return card;
}

// While collecting, the line names the camera being collected from, not the selected one, since
// the two can differ. Each case has its own words for a missing camera.
std::string camera_line(const Collection& c, const std::optional<std::string>& selected) {
  if (c.status.running) return fmt::format("Camera: {}", c.collecting_camera.value_or("selected camera"));
  return fmt::format("Camera: {}", selected.value_or("Select a connected camera"));
}

Element<Msg> history(const State& state, const Context& context, const Palette& p) {
  const Panel& panel = state.panel;
  auto out = column(12);
  if (panel.samples.empty()) {
    out->push(small("Start collection to build a chart and measurement history.", p));
    return out;
  }
  out->push(caption("Measurement history", p));
  // A chart counts only if it was drawn for the present look, so one in old colours or at an old
  // width gives way to the updating line. A matching chart without a picture falls to the next
  // branch.
  if (panel.chart && panel.chart_look == context.look && !panel.chart_picture.empty()) {
    const auto& pic = panel.chart_picture;
    auto image = std::make_unique<ui::ImageView<Msg>>(pic);
    image->width = Length::fixed(static_cast<float>(pic.width));
    image->height = Length::fixed(static_cast<float>(pic.height));
    // The box has exactly the picture's size, so filling it does not stretch the image.
    image->fit = ui::ContentFit::fill;
    out->push(accessibility::group::group<Msg>(std::move(image), Role::image, "Measurement history chart"));
  } else if (panel.chart && panel.chart_look == context.look) {
    // A platform without SVG drawing still says a chart is there.
    out->push(accessibility::group::group<Msg>(small("Measurement history chart", p), Role::image,
                                               "Measurement history chart"));
  } else {
    out->push(small("Updating measurement chart…", p));
  }
  out->push(small("Latest measurements across cameras · current session", p));
  const auto& rows = panel.samples;
  const std::size_t shown = std::min<std::size_t>(rows.size(), 12);
  for (std::size_t k = 0; k < shown; ++k) {
    // Walks back from the end, where the newest sample is expected. With 20 rows, k = 0 reads row
    // 19 and k = 11 reads row 8. Capping `shown` at the row count keeps the unsigned subtraction
    // from wrapping: with 3 rows, the last read is row 0.
    const MeasurementSample& s = rows[rows.size() - 1 - k];
    auto line = kit::row<Msg>(16);
    line->push(kit::text<Msg>(s.definition.label, 13, p.text, FontWeight::medium));
    line->push(kit::text<Msg>(value_text(s), 13, p.text, FontWeight::medium));
    auto c = column(4);
    c->push(std::move(line));
    c->push(small(sample_line(s), p));
    c->push(small(s.result.note, p));
    out->push(accessibility::group::group<Msg>(std::move(c), Role::group,
                                               fmt::format("{}: {}", s.definition.label, value_text(s))));
  }
  return out;
}

}  // namespace

std::string value_text(const MeasurementSample& s) {
  // Tests whether there is a value, not what it is: a measured zero still prints as "0.000" with
  // its unit.
  if (!s.result.value) return "Unknown";
  // An empty unit leaves the separating blank behind: 0.5 becomes "0.500 ", which the loop trims
  // to "0.500". Blanks at the end of a typed unit go the same way.
  std::string t = fmt::format("{:.3f} {}", *s.result.value, s.definition.unit);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return t;
}

std::string sample_line(const MeasurementSample& s) {
  // Confidence is held as a fraction, so 0.92 prints as 92%. The separator is part of this piece,
  // so a sample without confidence leaves no stray dot at the end of the line.
  const std::string confidence =
      s.result.confidence ? fmt::format(" · confidence {:.0f}%", *s.result.confidence * 100.0) : std::string();
  return fmt::format("{} · {} · {} / {}{}", analytics::history::timestamp_text(s.timestamp_ms), s.camera_id,
                     ai::display_text(s.provider), s.model, confidence);
}

Element<Msg> view(const State& state, const Context& context, const Palette& p) {
  // Before the first message the panel shows the window's record.
  const Collection shown = state.collection.loaded ? Collection{} : collection_from(context.prefs);
  // `shown` lives until the function returns, so this reference holds while the elements are
  // built. The callbacks made here capture nothing from it.
  const Collection& c = state.collection.loaded ? state.collection : shown;
  const Preferences& prefs = c.preferences;
  // Decides three things below: the error on the field, whether Start has a message, and the
  // problem section. The field itself keeps showing the raw text, valid or not.
  const bool interval_ok = parse_interval(c.interval_text).has_value();
  auto out = column(12);
  out->push(caption("Prompt measurements", p));
  out->push(small("Describe the numbers to track in sampled images. Results, confidence and notes are saved in this "
                  "session.",
                  p));
  {
    auto r = kit::row<Msg>(10);
    r->width = Length::fill();
    r->cross = ui::Align::start;
    r->push(labelled("Provider", provider_list(prefs.model.provider), p));
    r->push(labelled("Model",
                     input("Model ID", prefs.model.model, "analytics-model", "Video analytics model ID",
                           [](const std::string& t) { return ModelChanged{t}; }),
                     p));
    r->main_lengths = {Length::fill_portion(1), Length::fill_portion(2)};
    out->push(std::move(r));
  }
  {
    auto r = kit::row<Msg>(10);
    r->push(kit::text<Msg>("Sample every", 13, p.text));
    auto field = input("30", c.interval_text, "analytics-interval", "Video analytics sample interval in seconds",
                       [](const std::string& t) { return IntervalChanged{t}; });
    field->with_description("One sampled image every 5 to 3,600 seconds.");
    if (!interval_ok) {
      field->with_error("Enter a whole interval from 5 to 3,600 seconds.");
      field->input.style = style::input_error;
    }
    r->push(kit::boxed<Msg>(std::move(field), 96));
    r->push(kit::text<Msg>("seconds", 13, p.text));
    out->push(std::move(r));
  }
  // Cards are numbered by position, so after a removal the later ones take lower indexes, ids and
  // labels in the next view.
  for (std::uint64_t i = 0; i < prefs.measurements.size(); ++i)
    out->push(measurement_card(prefs.measurements[i], i, p));
  // At the limit set by `can_add` the button stays in place but carries no message.
  out->push(text_button("Add measurement", style::secondary, 6, 12, "Add measurement",
                        can_add(prefs.measurements.size()) ? std::optional<Msg>(AddMeasurement{}) : std::nullopt, p));
  out->push(small("For distances or lengths, include scale or calibration details in the prompt. Values are "
                  "estimates; unsupported measurements are recorded as unknown.",
                  p));
  out->push(kit::text<Msg>(camera_line(c, context.camera), 13, p.text, FontWeight::medium));
  out->push(small(fmt::format("Starting collection sends sampled camera images and your prompts to {}. API usage may "
                              "incur charges. Collection pauses when you edit the configuration and never starts "
                              "automatically.",
                              ai::display_text(prefs.model.provider)),
                  p));
  {
    auto r = kit::row<Msg>(12);
    if (c.status.running) {
      r->push(text_button("Stop collection", style::secondary, 7, 14, "Stop collection", StopCollection{}, p));
    } else {
      // Start needs a selected camera, a valid interval, no start already under way and no
      // measurement still being made. The last can hold even when collection is not running, and
      // Start then waits for it.
      const bool can_start = context.camera && !c.status.measuring && interval_ok && !c.starting;
      r->push(text_button("Start collection", style::emphasis, 7, 14, "Start collection",
                          can_start ? std::optional<Msg>(StartCollection{}) : std::nullopt, p));
    }
    r->push(accessibility::group::group<Msg>(small(state_line(c.status), p), Role::status, state_line(c.status)));
    out->push(std::move(r));
  }
  // One error at most is shown here, and the panel's own goes before the last one in the
  // collection's status.
  if (c.error) out->push(section<Msg>(*c.error, p));
  else if (c.status.last_error) out->push(section<Msg>(*c.status.last_error, p));
  if (c.paused)
    out->push(small("Collection paused because its configuration changed. Start again to apply your edits.", p));
  if (!interval_ok) out->push(section<Msg>(std::string(kIntervalProblem), p));
  {
    auto b = std::make_unique<button::Button<Msg>>(
        kit::upright<Msg>(std::make_unique<ui::Text<Msg>>("Manage API keys in Settings…",
                                                          platform::Font{platform::FontFamily::sans, 13}, nullptr),
                          2));
    b->style = style::choice_card;
    b->padding = 0;
    b->label = "Manage API keys in Settings…";
    b->id = ui::named_id("analytics-manage-keys");
    // Set without a condition, so the keys can be reached whether or not collection is running.
    b->on_press = ManageKeys{};
    out->push(std::move(b));
  }
  // Kept apart from the collection's errors, and it does not replace the history: an earlier chart
  // that still fits the look can appear below it.
  if (state.panel.chart_error) out->push(section<Msg>(*state.panel.chart_error, p));
  out->push(history(state, context, p));
  return out;
}

}  // namespace rudivedava::gui::features::measurements
