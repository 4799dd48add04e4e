// The Settings window's content as elements.
#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/features/settings_window/settings_window_view.hpp"
#include "gui/performance/performance.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "updates/report.hpp"

namespace rudivedava::gui::features::settings_window {

namespace {

using SegmentOption = pieces::BasicSegmentOption<Msg>;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using Element = ui::Element<Msg>;
using ui::Length;

// The content's width in the 520-point window, inside its 24-point margins.
constexpr float kContentWidth = 472;

// Shortens the toolkit's text call for this view's message type; every other text in this file
// that needs its own size or colour goes through here, while explanations use the toolkit's
// caption.
Element text(std::string t, float size, Color colour, FontWeight weight = FontWeight::regular) {
  return pieces::text<Msg>(std::move(t), size, colour, weight);
}

// A 1 px line in the border colour over the full width.
Element rule(const Palette& p) {
  // The space and the container around it are both fixed at height 1. The container carries the
  // background, so the line's colour comes from it and not from the empty space inside.
  auto line = std::make_unique<ui::Container<Msg>>(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(1)));
  line->width = Length::fill();
  line->height = Length::fixed(1);
  line->background = p.border;
  return line;
}

// Gathers the settings that each of this view's own buttons needs. An empty `press` leaves
// `on_press` empty, so the button has no message to send; callers pair that with the secondary
// text colour. The concrete button type is returned instead of an Element because some callers
// still have to set its id before pushing it.
std::unique_ptr<button::Button<Msg>> own_button(Element content, button::StyleFn look, Padding padding, std::string label,
                                                std::optional<Msg> press) {
  auto b = std::make_unique<button::Button<Msg>>(std::move(content));
  b->style = std::move(look);
  b->padding = padding;
  b->label = std::move(label);
  b->on_press = std::move(press);
  return b;
}

// A labelled option group: the options side by side, the chosen one
// raised; the arrow keys move among them.
Element choice_group(std::string name, std::vector<SegmentOption> options, std::size_t selected, const Palette& p) {
  // `selected` is an index into `options`, so each caller must compute it in the same order in
  // which it lists them.
  return pieces::segmented<Msg>(std::move(name), std::move(options), selected, false, p);
}

// Each option carries the message sent when it is picked, and the chosen index is read back from
// the model on the next pass.
Element appearance_section(const Model& m, const Palette& p) {
  auto col = pieces::column<Msg>(9);
  col->push(section_heading<Msg>("Appearance", p));
  std::vector<SegmentOption> options = {
      {"System", "Match the computer’s appearance", Msg(SetAppearance{0}), std::nullopt},
      {"Light", "Use a light appearance", Msg(SetAppearance{1}), std::nullopt},
      {"Dark", "Use a dark appearance", Msg(SetAppearance{2}), std::nullopt},
  };
  // The stored appearance is used directly as the index. This relies on the enum's values running
  // in the order of the options above, with the same numbers the messages carry: 0 System, 1
  // Light, 2 Dark. Reordering the options or the enum alone would highlight the wrong one.
  col->push(choice_group("Appearance", std::move(options), static_cast<std::size_t>(m.appearance), p));
  // One line whatever is chosen: the options' tooltips say what each does.
  col->push(pieces::caption<Msg>("System follows your computer’s light or dark appearance.", p));
  return col;
}

// Unlike the appearance choice, this one doesn't depend on the numeric values of the enum: the
// messages carry the stored value, and the highlighted position is worked out separately.
Element size_section(const Model& m, const Palette& p) {
  auto col = pieces::column<Msg>(9);
  col->push(section_heading<Msg>("Interface size", p));
  using prefs::UiScale;
  // The message holds the scale's stored number, not its position in the row, so the options can
  // be reordered without changing what gets saved.
  auto option = [](std::string label, std::string tip, UiScale s) {
    return SegmentOption{std::move(label), std::move(tip), Msg(SetInterfaceSize{static_cast<std::uint8_t>(s)}),
                         std::nullopt};
  };
  // Shown in size order whatever the stored values are.
  std::vector<SegmentOption> options = {
      option("Standard", "Use the standard interface size", UiScale::standard),
      option("Large", "Make text and controls 15% larger", UiScale::large),
      option("Larger", "Make text and controls 30% larger", UiScale::larger),
  };
  // Must follow the order of the options above. For example, `UiScale::large` gives index 1
  // whatever number it is stored as; a scale that is neither standard nor large falls to index 2.
  const std::size_t selected = m.ui_scale == UiScale::standard ? 0 : m.ui_scale == UiScale::large ? 1 : 2;
  col->push(choice_group("Interface size", std::move(options), selected, p));
  col->push(pieces::caption<Msg>("Larger sizes increase both text and control sizes.", p));
  return col;
}

// Only forwards to `performance_view`, which stands outside the unnamed namespace because the
// header offers it to other views as well. Changes to the choice or its notes belong there and
// then show in both places.
Element performance_section(const Model& m, const Palette& p) {
  return performance_view(m.performance, m.efficiency, p);
}

// Takes no model because nothing in it depends on state: the button always has its message, and
// the live figures are not drawn here.
Element resource_section(const Palette& p) {
  auto col = pieces::column<Msg>(7);
  auto content = pieces::row<Msg>(8);
  content->push(icon<Msg>(Icon::sliders_horizontal, p.accent_text, 16));
  content->push(text("Resource usage & limits", 13, p.text));
  col->push(own_button(std::move(content), style::neutral, Padding(7, 10),
                       "Open resource usage and limits", Msg(OpenResources{})));
  col->push(pieces::caption<Msg>("Live CPU, camera-buffer and disk headroom.", p));
  return col;
}

}  // namespace

Element performance_view(prefs::Performance performance, const std::optional<efficiency::Decision>& efficiency,
                         const Palette& p) {
  // Only the two fields used below are set; the rest keep their defaults. Code added to this
  // function must not read other settings from `m`, since it would see defaults and not the user's
  // values.
  const Model m{.performance = performance, .efficiency = efficiency};
  auto col = pieces::column<Msg>(9);
  col->push(section_heading<Msg>("Performance", p));
  using prefs::Performance;
  auto option = [](std::string label, std::string tip, Performance v) {
    return SegmentOption{std::move(label), std::move(tip), Msg(SetPerformance{static_cast<std::uint8_t>(v)}),
                         std::nullopt};
  };
  // The order here is matched by the index computed below; the messages carry the enum's value and
  // don't depend on it.
  std::vector<SegmentOption> options = {
      option("Automatic", "Use Efficient on small or low-power computers, and when this one falls behind",
             Performance::automatic),
      option("Smooth", "Draw camera frames as often as the display refreshes", Performance::smooth),
      option("Efficient", "Draw fewer camera frames and skip animations", Performance::efficient),
  };
  // Automatic is 0, Smooth is 1 and anything else is 2, in step with the options' order.
  const std::size_t selected =
      m.performance == Performance::automatic ? 0 : m.performance == Performance::smooth ? 1 : 2;
  col->push(choice_group("Performance", std::move(options), selected, p));
  col->push(pieces::caption<Msg>(
      "Efficient draws up to 15 camera frames a second, 5 in the overview, keeps scaled-down pictures "
      "to 1280 pixels and skips animations. New recordings encode faster. Saved image quality and "
      "recording settings stay unchanged. Frame delivery reports any losses.",
      p));
  // Without a decision there is nothing to say about what is in force, and the section ends at the
  // explanation.
  if (m.efficiency) {
    // An override note comes first, since it concerns a case where the setting alone doesn't
    // decide. Only without one is the automatic choice explained; a plain Smooth or Efficient gets
    // no extra line, as the highlighted option already tells it.
    std::optional<std::string> note = performance::override_note(m.performance, *m.efficiency, "this setting");
    if (!note && m.performance == Performance::automatic) {
      std::string reasons;
      // Joins the reasons with commas, adding the separator only once something has been written:
      // reasons "a" and "b" give "Automatic chose Efficient: a, b." The list is used only when the
      // decision is Efficient.
      for (const auto& r : m.efficiency->reasons) reasons += (reasons.empty() ? "" : ", ") + r;
      note = m.efficiency->efficient ? fmt::format("Automatic chose Efficient: {}.", reasons)
                                     : std::string("Automatic chose Smooth for this computer.");
    }
    if (note) col->push(pieces::caption<Msg>(*note, p));
  }
  return col;
}

namespace {

Element discovery_section(const Model& m, const Palette& p) {
  auto col = pieces::column<Msg>(9);
  col->push(section_heading<Msg>("Camera discovery", p));
  // The message carries the opposite of the value shown, so it names the state to reach and not
  // merely "toggle". With the box unticked, a press sends true. The live-view box below works the
  // same way.
  col->push(pieces::checkbox<Msg>("Include simulated cameras", m.include_simulator,
                                   Msg(IncludeSimulated{!m.include_simulator}), p, style::bare_button));
  col->push(pieces::caption<Msg>("Use simulated cameras to explore Rudivedava without connecting a device.", p));
  col->push(pieces::checkbox<Msg>("Start the live view when a camera connects", m.auto_start,
                                   Msg(AutoStartLiveView{!m.auto_start}), p, style::bare_button));
  col->push(pieces::caption<Msg>("Document scanners never start on their own; each scan uses a page.", p));
  return col;
}

// A text-only button without padding, so it lines up with the text beside it. Its colour tells
// whether it can be pressed: accent with a message, secondary without one.
Element link(std::string t, std::string label, std::optional<Msg> press, const Palette& p) {
  return own_button(text(std::move(t), 12, press ? p.accent_text : p.text_secondary), style::link_button, 0,
                    std::move(label), std::move(press));
}

// Three states shape this section: a policy that turns checks off, a check that is running, and
// the stored outcome. They are tested in that order of strength, so a policy hides everything the
// other two would show.
Element updates_section(const Model& m, const Palette& p) {
  auto updates_message = [](UpdatesAction a, bool flag = false) { return Msg(Updates{a, flag}); };
  const UpdatesModel& u = m.updates;
  auto col = pieces::column<Msg>(9);
  col->push(section_heading<Msg>("Updates", p));
  // A setting that was never stored counts as on. A policy makes the box show as off whatever is
  // stored, without altering the stored value.
  const bool automatic = !u.policy && u.settings.automatic.value_or(true);
  std::optional<Msg> toggle;
  // Under a policy the box gets no message, so the user can't change a setting that would have no
  // effect here.
  if (!u.policy) toggle = updates_message(UpdatesAction::set_automatic, !automatic);
  col->push(pieces::checkbox<Msg>("Check for new versions automatically", automatic, std::move(toggle), p,
                                   style::bare_button));
  col->push(pieces::caption<Msg>(
      fmt::format("Once a day, Rudivedava downloads {}, the public list of releases. It sends no account, "
                  "device or usage information and sets no cookies; like any website visit, the server "
                  "sees your IP address. Rudivedava never downloads or installs updates for you.",
                  u.release_list),
      p));

  // Filled by exactly one of the three branches below, then moved into the row beside the Check
  // Now button.
  Element status;
  const auto s = update_status(u.settings, u.latest_failure, checks::kRunningVersion);
  // This case is drawn here and not by `update_status_line`, because it needs buttons beside the
  // text. A running check takes precedence over a known release, so the buttons give way to
  // "Checking…" until it ends.
  if (!u.policy && !u.checking && s.kind == UpdateStatus::Kind::available) {
    auto lines = pieces::column<Msg>(4);
    auto first = pieces::row<Msg>(8);
    first->push(text(fmt::format("{} is available.", s.latest), 12, p.text, FontWeight::medium));
    first->push(link("Details…", "Show the new version in Software Update",
                     updates_message(UpdatesAction::show_details), p));
    // The link stays in place when the stored outcome has no address for the notes, but grey and
    // without a message, so the row keeps its layout.
    const bool notes = u.settings.last_outcome && u.settings.last_outcome->url;
    first->push(link("Release Notes", "Open the release notes",
                     notes ? std::optional<Msg>(updates_message(UpdatesAction::open_release_notes)) : std::nullopt, p));
    lines->push(std::move(first));
    // A release found earlier remains available even if the latest attempt failed, so both facts
    // are shown: the release above and the failure below it.
    if (s.failure) lines->push(pieces::caption<Msg>(fmt::format("Couldn't check again just now: {}.", *s.failure), p));
    status = std::move(lines);
  } else if (!u.policy && u.checking) {
    status = text("Checking…", 12, p.accent_text);
  } else {
    // Covers the policy text and every remaining status; `update_status_line` tests the policy
    // first, in agreement with the conditions above.
    status = pieces::caption<Msg>(update_status_line(u), p);
  }
  auto line = pieces::row<Msg>(12);
  line->width = Length::fill();
  auto holder = std::make_unique<ui::Container<Msg>>(std::move(status));
  holder->width = Length::fill();
  line->push(std::move(holder));
  std::optional<Msg> check;
  // The button has no message during a check, so a second one can't be requested from here while
  // the first runs, and none under a policy.
  if (!u.checking && !u.policy) check = updates_message(UpdatesAction::check_now);
  line->push(own_button(text("Check Now", 12, check ? p.text : p.text_secondary), style::neutral, Padding(6, 10),
                        "Check for a new version now", std::move(check)));
  // One length per child, in the order they were pushed: the status takes the spare width and the
  // button keeps its own, which holds the button at the right edge.
  line->main_lengths = {Length::fill(), Length::shrink()};
  col->push(std::move(line));
  return col;
}

// The header is always drawn; the body is built only while the card is open. `busy` takes the
// messages away from every control that edits, saves, removes or refreshes, so no second
// credential operation starts from this card while one runs.
Element keys_section(const KeysModel& k, const Palette& p) {
  auto col = pieces::column<Msg>(9);
  const bool open = k.open();
  // The summary takes what the caret and the title leave of the row.
  auto summary = keys_summary(k);
  // 40 points are set aside for the rest of the row, and the title is measured at its own size. If
  // the title measured 160, the summary would be cut to 472 - 40 - 160 = 272 points at size 11. An
  // open card has no summary to cut.
  if (summary) summary = pieces::end_cut(*summary, kContentWidth - 40 - text_width("Prompt measurement keys", 13), 11);
  col->push(
      disclosure_header<Msg>("Prompt measurement keys", std::move(summary), Msg(SetKeysOpen{!open}), p, k.openness));
  if (!open) return col;

  auto d = std::make_unique<pick_list::Dropdown<Choice, Msg>>();
  std::vector<Choice> providers;
  for (auto provider : {ai::Provider::openai, ai::Provider::gemini, ai::Provider::claude}) {
    providers.push_back({std::string(ai::provider_word(provider)), std::string(ai::display_text(provider))});
    // Taken while the list is still being filled, because the vector is moved into shared storage
    // right after the loop.
    if (provider == k.provider) d->selected = providers.back();
  }
  d->options = std::make_shared<const std::vector<Choice>>(std::move(providers));
  d->label = "API key provider";
  d->id = ui::named_id("analytics-key-provider");
  d->enabled = !k.busy;
  d->text_size = d->menu_text_size = 13;
  // Maps the option's value back to a provider. The words compared here have to equal what
  // `provider_word` gives for Gemini and Claude; any other value selects OpenAI, so a renamed word
  // would choose the wrong provider without an error.
  d->on_select = std::make_shared<std::function<Msg(const Choice&)>>([](const Choice& c) {
    return Msg(SelectKeyProvider{c.value == "gemini"   ? ai::Provider::gemini
                                 : c.value == "claude" ? ai::Provider::claude
                                                       : ai::Provider::openai});
  });
  std::string variables;
  // Lists every variable of the chosen provider, so one name stands alone and two read "A or B".
  for (auto v : ai::key_variables(k.provider)) variables += (variables.empty() ? "" : " or ") + std::string(v);
  col->push(tip<Msg>(std::move(d),
                     fmt::format("Environment: {}. Environment values take precedence over a saved key.", variables)));

  // A running operation replaces the stored status, which may be about to change.
  col->push(pieces::caption<Msg>(k.busy ? std::string("Accessing OS credential store…")
                                         : k.status.value_or("Credential status has not been checked."),
                                  p));

  // The field shows the model's share of the typed key through `with_secret`, so the key itself
  // isn't copied into a plain string for display. The label names the provider, because the same
  // field serves all three.
  auto field = text_input::text_field<Msg>("API key", "")
                   .with_secret(k.draft)
                   .with_id(ui::named_id("sheet-input"))
                   .with_label(fmt::format("{} API key", ai::display_text(k.provider)))
                   .with_description("Stored securely in the OS credential store. Never saved in app preferences.");
  field.input.padding = {6, 10};
  field.input.text_size = 13;
  // Without these handlers, typing and Enter send nothing, so the draft can't change under an
  // operation that is using it.
  if (!k.busy) {
    field.with_on_input(
        std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return Msg(EditKey{t}); }));
    field.with_on_submit(Msg(SaveKey{}));
  }
  col->push(std::make_unique<text_input::TextField<Msg>>(std::move(field)));

  auto buttons = pieces::row<Msg>(8);
  std::optional<Msg> save, remove, refresh;
  // Each message left empty here turns its button grey below. Saving needs a draft that isn't
  // blank, and removal is withheld while its question is already showing.
  if (!k.busy) {
    if (!k.draft_blank) save = Msg(SaveKey{});
    if (!k.asking_remove) remove = Msg(AskRemoveKey{true});
    refresh = Msg(RefreshKeyStatus{});
  }
  auto label = [&](std::string t, bool enabled) { return text(std::move(t), 13, enabled ? p.text : p.text_secondary); };
  // The text colour and the message come from the same optional within one call. Moving from an
  // optional leaves it engaged, so `has_value()` gives the same answer whichever argument is
  // evaluated first.
  buttons->push(own_button(label("Save key", save.has_value()), style::neutral, Padding(6, 12),
                           "Save API key in the OS credential store", std::move(save)));
  {
    auto b = own_button(label("Remove saved key", remove.has_value()), style::neutral, Padding(6, 12),
                        "Remove saved key", std::move(remove));
    // The id lets the focus be put on this button, so it has to stay equal to the constant in the
    // header.
    b->id = ui::named_id(kRemoveKeyId);
    buttons->push(std::move(b));
  }
  buttons->push(own_button(text("Refresh", 13, refresh ? p.accent_text : p.text_secondary), style::link_button,
                           Padding(6, 8), "Refresh API credential status", std::move(refresh)));
  col->push(std::move(buttons));
  // The question is hidden while an operation runs, even if the model still has it open, so Remove
  // can't be pressed twice.
  if (k.asking_remove && !k.busy) {
    // Removal cannot be undone from here: it asks, naming the provider,
    // with Cancel first and focused.
    const std::string_view name = ai::display_text(k.provider);
    // Cancel is pushed before Remove, and Cancel's message only closes the question; `RemoveKey`
    // is sent from nowhere else in this card.
    auto ask = pieces::column<Msg>(8);
    ask->width = Length::fill();
    ask->push(pieces::paragraph<Msg>(fmt::format("Remove the saved {} API key from the OS credential store? The AI "
                                                  "assistant uses the same key.",
                                                  name),
                                      12, p.text));
    auto answers = pieces::row<Msg>(8);
    auto cancel = own_button(text("Cancel", 13, p.text), style::neutral, Padding(4, 12),
                             fmt::format("Keep the saved {} API key", name), Msg(AskRemoveKey{false}));
    cancel->id = ui::named_id(kRemoveKeyCancelId);
    answers->push(std::move(cancel));
    answers->push(own_button(text("Remove", 13, p.ink(p.danger)), style::tinted, Padding(4, 12),
                             fmt::format("Remove the saved {} API key", name), Msg(RemoveKey{})));
    ask->push(std::move(answers));
    // The alert dialog role and its name let assistive technology announce the inline question as
    // a whole, with the provider in it, though no separate window opens.
    col->push(accessibility::group::group<Msg>(std::move(ask), platform::Role::alert_dialog,
                                               fmt::format("Remove the saved {} API key?", name)));
  }
  col->push(
      pieces::caption<Msg>("Keys entered here are stored in your OS native credential store. Configure the model and "
                            "measurements in Session analytics.",
                            p));
  if (k.notice) col->push(pieces::caption<Msg>(*k.notice, p));
  if (k.error) col->push(section<Msg>(*k.error, p));
  return col;
}

// Draws one row per remembered sign-in, in the order of the model's list. At most the row whose
// key equals `forgetting` turns into a question; the others keep their Forget button.
Element sign_ins_section(const Model& m, const Palette& p) {
  auto col = pieces::column<Msg>(9);
  col->push(section_heading<Msg>("Camera sign-ins", p));
  if (m.sign_ins.empty()) {
    col->push(pieces::caption<Msg>("Cameras you sign in to and choose to remember appear here.", p));
    return col;
  }
  for (const auto& s : m.sign_ins) {
    auto line = pieces::row<Msg>(12);
    line->width = Length::fill();
    auto names = pieces::column<Msg>(2);
    names->push(text(s.title, 13, p.text, FontWeight::medium));
    names->push(text(s.subtitle, 11, p.text_secondary));
    line->push(std::move(names));
    // An empty optional never equals a key, so no row asks while nothing is being forgotten.
    if (m.forgetting == s.key) {
      // The question stands in the row, naming the address: Cancel first.
      line->main_lengths = {Length::fill()};
      auto ask = pieces::column<Msg>(8);
      ask->width = Length::fill();
      ask->push(std::move(line));
      ask->push(pieces::paragraph<Msg>(
          fmt::format("Forget the saved sign-in for {}? Its password is removed from the credential store.",
                      s.short_form),
          12, p.text));
      auto answers = pieces::row<Msg>(8);
      // Sends an empty key, which withdraws the question without touching the sign-in.
      auto cancel = own_button(text("Cancel", 13, p.text), style::neutral, Padding(4, 12),
                               fmt::format("Keep the sign-in for {}", s.short_form), Msg(AskForget{std::nullopt}));
      cancel->id = ui::named_id(kForgetCancelId);
      answers->push(std::move(cancel));
      answers->push(own_button(text("Forget", 13, p.ink(p.danger)), style::tinted, Padding(4, 12),
                               fmt::format("Forget the sign-in for {}", s.short_form), Msg(ForgetSignIn{s.key})));
      ask->push(std::move(answers));
      col->push(accessibility::group::group<Msg>(std::move(ask), platform::Role::alert_dialog,
                                                 fmt::format("Forget the saved sign-in for {}?", s.short_form)));
      continue;
    }
    // Only opens the question by naming this row's key; the sign-in itself is dropped by
    // `ForgetSignIn` from the question's own button.
    auto forget = own_button(text("Forget", 13, p.text), style::neutral, Padding(4, 12),
                             fmt::format("Forget the sign-in for {}", s.short_form), Msg(AskForget{s.key}));
    // The id is built from the key, so every row's button can be told apart and the focus can
    // return to the right one after Cancel.
    forget->id = ui::named_id(forget_id(s.key));
    line->push(std::move(forget));
    line->main_lengths = {Length::fill(), Length::shrink()};
    col->push(std::move(line));
  }
  return col;
}

}  // namespace

// Sections are separated by a rule pushed after each one, except the last.
Element view(const Model& m, const Palette& p) {
  auto col = pieces::column<Msg>(20);
  // An empty function means there is no assistant section; its rule is skipped with it, so the
  // content doesn't start with a stray line.
  if (m.assistant) {
    col->push(m.assistant(p));
    col->push(rule(p));
  }
  col->push(appearance_section(m, p));
  col->push(rule(p));
  col->push(size_section(m, p));
  col->push(rule(p));
  col->push(performance_section(m, p));
  // No rule stands between this and the performance choice, so the two read as one section.
  col->push(resource_section(p));
  col->push(rule(p));
  col->push(discovery_section(m, p));
  col->push(rule(p));
  col->push(updates_section(m, p));
  col->push(rule(p));
  col->push(keys_section(m.keys, p));
  col->push(rule(p));
  // Named, so that it can be scrolled into view.
  auto sign_ins = std::make_unique<ui::Container<Msg>>(sign_ins_section(m, p));
  sign_ins->id = ui::named_id(kSignInsSection);
  sign_ins->width = Length::fill();
  col->push(std::move(sign_ins));
  return col;
}

Element footer(bool api_key_entry_open, const Palette& p) {
  auto line = pieces::row<Msg>(12);
  line->width = Length::fill();
  // The note sits in a filling container so that it takes the spare width and leaves Close at the
  // right edge.
  auto note = std::make_unique<ui::Container<Msg>>(pieces::caption<Msg>(footer_text(api_key_entry_open), p));
  note->width = Length::fill();
  line->push(std::move(note));
  line->push(own_button(text("Close", 13, p.text), style::neutral, Padding(7, 18), "Close Settings",
                        Msg(ShowSettings{false})));
  line->main_lengths = {Length::fill(), Length::shrink()};
  return line;
}

}  // namespace rudivedava::gui::features::settings_window
