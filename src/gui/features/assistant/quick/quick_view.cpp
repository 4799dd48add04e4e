/*
 * Builds the Quick Command sheet from a `QuickCommand` record, which it reads and never changes:
 * each control carries an `Input`, wrapped as a message, that asks for the change. `view` joins
 * three parts: the mode, provider and consent controls in a band, the body as a list of lazily
 * made rows, and the request field with the plan's buttons in the footer. One set of predicates on
 * the state decides which controls are live, so the parts agree on when work is in flight. The
 * body's row makers borrow the state, which therefore has to outlive the layout of the returned
 * element.
 */
#include "gui/features/assistant/quick/quick_view.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "assistant/provider/catalogue.hpp"
#include "assistant/vision/decision.hpp"
#include "assistant/vision/vision.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/features/assistant/quick/quick_view_parts.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/lazy.hpp"

namespace rudivedava::gui::features::assistant::cards {

Msg lift(Input input) { return quick_input(std::move(input)); }

namespace {

using namespace parts;
namespace provider = rudivedava::assistant::provider;
namespace in = quick::input;

// True from the moment a request is presented for asking until its turn is gone, so the footer
// does not fall back to its idle form between the two stages.
bool waiting(const QuickCommand& s) { return s.screenshot_asking || s.turn.has_value(); }
bool running(const QuickCommand& s) { return s.screenshot_running || s.run.has_value(); }
// Gives the same answer as `QuickCommand::idle()`, so a new kind of work has to be added in both
// places. Gathering context and exporting are left out of both: a context refresh does not lock
// the request field or the plan's buttons.
bool idle(const QuickCommand& s) { return !waiting(s) && !running(s); }
// Decides by the provider's id string. A different id for the on-device model would bring back the
// camera image box and the disclosure written for remote providers.
bool on_device(const QuickCommand& s) {
  return s.settings.provider && s.settings.provider->id() == "apple_foundation_models";
}
// A step that was not checked counts as needing attention, just like one with an error. Issues of
// lower severity do not count: a step checked with warnings alone leaves Run plan available.
bool needs_attention(const quick::PlanStep& step) {
  if (!step.checked) return true;
  return std::any_of(step.checked->issues.begin(), step.checked->issues.end(),
                     [](const tools::Issue& i) { return i.severity == tools::Severity::error; });
}
// The early return matters: for text that is all blanks, `first` is npos and `substr` would throw.
// With two blanks before "a b" and one after, first is 2 and the last non-blank is 4, so the
// length is 4 - 2 + 1 = 3.
std::string trimmed(std::string_view t) {
  const auto first = t.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return std::string(t.substr(first, t.find_last_not_of(" \t\r\n\f\v") - first + 1));
}
// Guards both Return in the field and the send button. The prompt is trimmed for this test alone,
// so a prompt of blanks cannot be sent while the text in the field stays as typed. A missing
// context does not hold a request back, though it does hold back a plan run.
bool can_send(const QuickCommand& s) { return idle(s) && s.settings.provider && !trimmed(s.prompt).empty(); }
std::string provider_name(const QuickCommand& s) {
  return s.settings.provider ? std::string(provider::entry(*s.settings.provider).name) : "Set up a provider";
}
// Turns a condition into the optional message that buttons and check boxes take; nullopt leaves
// the control with nothing to send. The input is built by the caller either way, so its arguments
// must be valid even when `allowed` is false.
std::optional<Msg> when(bool allowed, Input input) {
  if (!allowed) return std::nullopt;
  return lift(std::move(input));
}

Element mode_buttons(const QuickCommand& s, const Palette& p) {
  static constexpr std::array<std::string_view, 3> kModes{"Plan first", "Ask before each change", "Run on its own"};
  auto r = row(2);
  r->width = Length::fill();
  for (std::uint8_t mode = 0; mode < kModes.size(); ++mode) {
    // This sheet is itself the first mode, so button 0 is the selected one whatever the state
    // holds. The other two lead away from the sheet through `ChooseMode`, whose number is the
    // index in `kModes`: reordering the labels changes what each button asks for.
    const bool selected = mode == 0;
    auto label = std::make_unique<ui::Container<Msg>>(
        std::make_unique<ui::Text<Msg>>(std::string(kModes[mode]), Font{FontFamily::sans, 12}, nullptr));
    label->width = Length::fill();
    label->align_x = ui::Align::center;
    // Uses `can_choose_mode` rather than `idle`, since the first gathering of session details also
    // holds this choice back while later refreshes do not.
    auto b = push(
        std::move(label), 5, 6,
        [selected](const Theme& t, style::ButtonStatus st) { return style::toggle(selected, t, st); },
        when(s.can_choose_mode(), in::ChooseMode{mode}), fmt::format("Assistant mode: {}", kModes[mode]));
    b->width = Length::fill();
    b->role = Role::radio_button;
    b->selected = selected;
    b->toggled = selected;
    b->description = selected ? "Review and edit every step before running your plan."
                              : "Task controls are available in the assistant task view.";
    r->push(std::move(b));
  }
  // One length for each child, in the order pushed; three equal fills give the buttons equal
  // widths. A fourth mode needs a fourth entry here.
  r->main_lengths = {Length::fill(), Length::fill(), Length::fill()};
  return grouped(boxed(std::move(r), 2, tray(p), 10), Role::radio_group, "How the assistant works");
}

Element controls(const QuickCommand& s, const Palette& p) {
  auto col = column(8);
  col->push(mode_buttons(s, p));

  auto providers = row(8);
  const std::string label = provider_label(s);
  auto inner = row(6);
  inner->push(icon<Msg>(Icon::sparkle, p.accent, 13));
  inner->push(text(label, 12, p.text, FontWeight::medium));
  auto chooser = push(std::move(inner), 5, 8, style::neutral, lift(in::OpenSettings{}), "Assistant provider and model");
  chooser->description = "Open AI assistant Settings";
  providers->push(tip<Msg>(std::move(chooser), fmt::format("{} · AI assistant Settings", label)));
  // Clearing the conversation while a turn or run is in flight would pull the plan from under it,
  // so the button is live only when idle and its description says how to get there.
  auto fresh = text_button("New conversation", 12, 5, 8, style::plain, when(idle(s), in::NewConversation{}),
                           "New assistant conversation");
  fresh->description = idle(s) ? "Clear this conversation and its proposed plan."
                               : "Wait for the assistant or stop the current work first.";
  providers->push(std::move(fresh));
  col->push(std::move(providers));

  const bool device = on_device(s);
  auto images = row(7);
  images->push(glyph(Glyph2::eye, p.text_secondary, 14));
  // On the device model the box shows unticked even if the person allowed images earlier. The
  // stored choice is left alone, so it shows again once another provider is selected.
  const bool see = s.see_images && !device;
  // The message asks for the opposite of the stored choice, not of `see`. The two differ only on
  // the device model, where `when` sends nothing.
  images->push(toggle(device ? "Camera images unavailable · text-only model" : "See camera images", see,
                      when(idle(s) && !device, in::SeeImages{!s.see_images}), p));
  col->push(std::move(images));
  // Allowed, but the provider's model would get none: say why beside the
  // box, with the way to the image test.
  if (auto why = images_withheld(s); why && see) {
    auto r = row(8);
    r->width = Length::fill();
    r->push(wrapped(*why, 12, ink(p, p.warning)));
    r->push(text_button("Test camera images…", 12, 4, 8, style::plain, lift(in::OpenSettings{}),
                        "Test camera images in AI assistant Settings"));
    r->main_lengths = {Length::fill(), Length::shrink()};
    col->push(read_as(std::move(r), Role::status, *why));
  }
  // Its box lines up under the one above, which follows the eye glyph.
  auto rows = row(7);
  rows->push(std::make_unique<ui::Space<Msg>>(Length::fixed(14), Length::fixed(14)));
  rows->push(toggle("Read dataset rows", s.read_rows, when(idle(s), in::ReadRows{!s.read_rows}), p));
  col->push(std::move(rows));
  return col;
}

Element onboarding(const QuickCommand& s, const Palette& p) {
  auto col = column(10);
  col->push(caption("Choose an AI provider to get started", p));
  // Shown in the body only while no provider is set; the suggestions and the disclosure take the
  // opposite condition, so they do not appear beside it.
  col->push(wrapped("The assistant turns your request into an editable camera plan. You review the steps before "
                    "anything runs.",
                    13, p.text));
  if (!s.detected.empty())
    col->push(wrapped(fmt::format("Detected environment settings: {}.", fmt::join(s.detected, ", ")), 12,
                      p.text_secondary));
  col->push(text_button("Set up a provider…", 13, 7, 12, style::emphasis, lift(in::OpenSettings{}),
                        "Set up an assistant provider"));
  return col;
}

Element suggestions(const QuickCommand& s, const Palette& p) {
  auto col = column(10);
  col->push(caption("What would you like to capture?", p));
  col->push(wrapped("Describe a camera capture, then review its plan.", 13, p.text_secondary));
  // The default set suits a session with no camera and no dataset, or one whose context has not
  // arrived. Cameras are tested first, so a session with both a camera and a dataset is offered
  // the camera requests.
  std::array<std::string_view, 3> texts{"Find available cameras", "Help me connect a camera", "Show the storage budget"};
  if (s.context && !s.context->snapshot.cameras.empty())
    texts = {"Take a photo", "Record for 30 seconds", "Check the camera exposure"};
  else if (s.context && s.context->snapshot.dataset)
    texts = {"Review the current dataset", "Review recent captures", "Plan an analysis export"};
  for (auto t : texts) {
    // The click sends the suggestion's text as an owned string, because the message outlives the
    // local array `t` points into.
    auto b = text_button(std::string(t), 13, 9, 12, style::choice_card, lift(in::UseSuggestion{std::string(t)}),
                         fmt::format("Suggested request: {}", t));
    b->width = Length::fill();
    col->push(std::move(b));
  }
  return col;
}

Element image_entry(const quick::entry::Images& e, const Palette& p) {
  auto col = column(6);
  auto head = row(6);
  head->push(icon<Msg>(Icon::check_circle, ink(p, p.success), 13));
  head->push(text(e.title, 12, p.text, FontWeight::semibold));
  col->push(std::move(head));
  if (!e.detail.empty()) col->push(wrapped(e.detail, 12, p.text_secondary));
  for (const auto& image : e.images) {
    auto one = column(4);
    // The decoded preview and the encoded data are separate and either may be missing. Without a
    // preview the caption still gives label, size and byte count, and absent data is counted as 0
    // bytes.
    if (image.image) {
      // Scaled into a 240 × 160 box, its proportions kept.
      auto picture = std::make_unique<ui::ImageView<Msg>>(*image.image);
      picture->description = image.label;
      picture->width = Length::fixed(240);
      picture->height = Length::fixed(160);
      picture->fit = ui::ContentFit::contain;
      one->push(std::move(picture));
    } else {
      one->push(text("Image preview unavailable", 12, p.text_secondary));
    }
    one->push(wrapped(fmt::format("{} · {} × {} · {} bytes", image.label, image.width, image.height,
                                  image.data ? image.data->size() : 0),
                      11, p.text_secondary));
    col->push(std::move(one));
  }
  return grouped(std::move(col), Role::group, e.title);
}

Element transcript_entry(const quick::TranscriptEntry& entry, const Palette& p) {
  namespace en = quick::entry;
  if (const auto* r = std::get_if<en::Request>(&entry)) {
    // 10 above and below, 12 at the sides: the text wraps inside the 2 more.
    auto sides = row(0);
    sides->width = Length::fill();
    sides->push(std::make_unique<ui::Space<Msg>>(Length::fixed(2), Length::shrink()));
    sides->push(wrapped(r->text, 13, p.text));
    sides->push(std::make_unique<ui::Space<Msg>>(Length::fixed(2), Length::shrink()));
    sides->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
    return grouped(boxed(std::move(sides), 10, tray(p), 10), Role::group, "Your request");
  }
  if (const auto* r = std::get_if<en::Reply>(&entry)) return grouped(wrapped(r->text, 13, p.text), Role::group, "Assistant reply");
  if (const auto* i = std::get_if<en::Images>(&entry)) return image_entry(*i, p);
  if (const auto* st = std::get_if<en::Status>(&entry)) {
    // Info takes the warning colour here and the warning icon below, and the last branch of both
    // chains takes whatever is left. A new tone added to `NoticeTone` would show as a failure
    // unless both chains name it.
    const Color tone = st->tone == quick::NoticeTone::success ? p.success
                       : st->tone == quick::NoticeTone::info  ? p.warning
                                                              : p.danger;
    const Icon which = st->tone == quick::NoticeTone::success ? Icon::check_circle
                       : st->tone == quick::NoticeTone::info  ? Icon::warning
                                                              : Icon::warning_circle;
    auto r = row(8);
    r->push(icon<Msg>(which, ink(p, tone), 14));
    r->push(wrapped(st->text, 13, ink(p, tone)));
    r->main_lengths = {Length::shrink(), Length::fill()};
    r->width = Length::fill();
    return r;
  }
  // Reached only when the four alternatives above did not match, so it must be a Note. An
  // alternative added to `TranscriptEntry` without its own test above makes this `std::get` throw.
  return wrapped(std::get<en::Note>(entry).text, 12, p.text_secondary);
}

// Needs `export_path` to be set, since the branch without a preview dereferences it; `body` adds
// this row under that condition.
Element export_result(const QuickCommand& s, const std::optional<ExportPreview>& preview, const Palette& p) {
  if (!preview)
    return section<Msg>(fmt::format("Plan exported to {}. A preview command is unavailable until this workbench's output "
                                  "folder, executable and absolute export path are known. Refresh the assistant "
                                  "context, then export again.",
                                  s.export_path->string()),
                      p);
  auto col = column(6);
  col->push(wrapped(fmt::format("Plan exported. Run this in {} while this workbench stays open. It checks the plan "
                                "without changing the session. Review the checks before removing --dry-run to run "
                                "approved actions.",
                                preview->shell),
                    12, p.text_secondary));
  col->push(wrapped(fmt::format("Output folder: {}", preview->folder), 12, p.text_secondary));
  auto code = row(8);
  code->width = Length::fill();
  // A long command wraps over several lines; start alignment keeps the copy button beside the
  // first one.
  code->cross = ui::Align::start;
  // A command wraps anywhere: a long path is cut between its characters.
  auto command = std::make_unique<ui::Paragraph<Msg>>(preview->command, Font{FontFamily::monospace, 12},
                                                      [](const Palette& q) { return q.text; });
  command->break_words = true;
  code->push(std::move(command));
  auto copy = push(icon<Msg>(Icon::copy, p.text_secondary, 13), 4, 4, style::plain, lift(in::Copy{preview->command}),
                   "Copy exported plan preview command");
  copy->id = ui::named_id("quick-command-export-preview");
  copy->description = "Copy a checks-only command for this workbench and exported plan";
  code->push(std::move(copy));
  code->main_lengths = {Length::fill(), Length::shrink()};
  col->push(boxed(std::move(code), 10, p.surface, 6));
  return col;
}

// Tells the person what leaves the sheet, so it must change with whatever the assistant is given.
// The device branch returns first and does not look at `see_images`. Otherwise each optional
// sentence follows its own consent: with rows allowed and images off, only the dataset sentence is
// added before the closing one.
std::string disclosure_text(const QuickCommand& s) {
  if (on_device(s))
    return std::string("Apple Intelligence processes your request and session details on this Mac, including "
                       "camera/device names, destinations, storage use, job files, recent activity and numeric "
                       "measurements. Camera images are unavailable. No automatic cloud fallback.") +
           (s.read_rows ? " Approved dataset notes and query results are included." : " Dataset rows are excluded.");
  std::string t = fmt::format("Sends your request and session details to {} under its data terms: camera/device names, "
                              "models and IDs; destinations and locations; storage use, job files and recent activity.",
                              provider_name(s));
  // Only what is sent: allowed images the provider's model would not get
  // are said to stay off beside the box.
  if (s.see_images && !images_withheld(s)) t += " Includes inspected camera images.";
  if (s.read_rows) t += " Includes approved camera dataset notes and query results.";
  return t + " Never sends keys.";
}

// The body as rows made only where they can show (and the card of a step
// that blocks the run or holds the field being edited, wherever it is): a
// long plan costs what its visible cards cost. Rows are made at layout, so
// they hold copies of the palette and the preview.
Element body(const QuickCommand& s, const Palette& palette, Element banner,
             const std::optional<ExportPreview>& preview) {
  using Row = ui::LazyColumn<Msg>::Row;
  std::vector<Row> rows;
  std::vector<std::function<Element()>> make;
  // The only place that adds to `rows` or `make`, which keeps them the same length: the list asks
  // for a row by index and finds its maker at that index. The first row gets no gap above it,
  // whichever row that is. `keep` marks a row that is made even when it cannot show.
  const auto add = [&](std::uint64_t key, float gap, std::function<Element()> f, bool keep = false) {
    rows.push_back({key, rows.empty() ? 0.0f : gap, keep});
    make.push_back(std::move(f));
  };
  const Palette p = palette;
  // `std::function` needs a callable that can be copied and an `Element` can only be moved, so the
  // finished banner sits behind a shared pointer. The maker moves it out, so it can deliver the
  // banner once; a second call would return an empty element. The other makers build afresh at
  // each call.
  auto held = std::make_shared<Element>(std::move(banner));
  add(1, 16, [held] { return std::move(*held); }, true);
  const bool chosen = s.settings.provider.has_value();
  if (!chosen) add(2, 16, [&s, p] { return onboarding(s, p); });
  // Makers capture `s` by reference and an index, not the entry itself. The transcript and the
  // plan must therefore stay as they are until the rows have been laid out, or an index could
  // point at another entry or past the end.
  for (std::size_t i = 0; i < s.transcript.size(); ++i)
    add(ui::named_id(fmt::format("transcript-{}", i)), 16, [&s, p, i] { return transcript_entry(s.transcript[i], p); });
  const auto& steps = s.plan.steps();
  // An empty sheet with a provider gets suggestions; the first transcript entry or plan step
  // removes them.
  if (chosen && s.transcript.empty() && steps.empty()) add(3, 16, [&s, p] { return suggestions(s, p); });
  add(4, 16, [&s, p] {
    const std::string summary = plan_summary(s);
    return read_as(text(summary, 12, p.text_secondary), Role::status, summary);
  });
  if (s.error)
    add(5, 16, [&s, p] {
      auto e = column(8);
      e->push(section<Msg>(*s.error, p));
      if (s.retry_request)
        e->push(
            text_button("Try again", 13, 6, 12, style::neutral, when(idle(s), in::Retry{}), "Retry assistant request"));
      return Element(std::move(e));
    });
  if (s.provider_message)
    add(6, 16, [&s, p] { return wrapped(fmt::format("Provider said: {}", *s.provider_message), 12, p.text_secondary); });
  const auto attention = quick::attention_text(s);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto id = steps[i].id;
    // The card that blocks a run is the target of the footer's link, and the card being edited
    // holds the person's typing, so both must exist even when scrolled out of sight.
    const bool keep = (attention && attention->first == id) || (s.drafts.current && s.drafts.current->first == id);
    // Keyed by step id, not position: removing the step before it leaves a card's key unchanged.
    // The index is still passed along, for the card's place in the plan.
    add(
        ui::named_id(fmt::format("step-{}", id)), i == 0 ? 16 : 14,
        [&s, p, i] { return step_card_view(s, s.plan.steps()[i], i, p); }, keep);
  }
  if (s.export_path) add(7, 16, [&s, preview, p] { return export_result(s, preview, p); });
  if (chosen) add(8, 16, [&s, p] { return wrapped(disclosure_text(s), 12, p.text_secondary); });
  // `make` is moved into the list's own closure because the rows are made after this function has
  // returned.
  auto list = std::make_unique<ui::LazyColumn<Msg>>(std::move(rows),
                                                    [make = std::move(make)](std::size_t i) { return make[i](); });
  list->estimate = 120;
  return list;
}

Element composer(const QuickCommand& s, const Palette& p, std::uint8_t phase) {
  auto col = column(8);
  const bool busy = !idle(s);
  auto request = row(8);
  request->width = Length::fill();
  auto field = text_input::text_field<Msg>("Describe a camera capture…", s.prompt)
                   .with_id(ui::named_id(quick::kPromptWidget))
                   .with_label("Quick command request")
                   .with_description("Return sends your request. It never runs a proposed plan.");
  field.input.padding = {7, 10};
  // While work is in flight the field has neither an input nor a submit handler, so the text stays
  // visible but typing does not reach the state.
  field.input.text_size = 13;
  if (!busy)
    field.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
        [](const std::string& t) { return lift(in::PromptChanged{t}); }));
  if (can_send(s)) field.with_on_submit(lift(in::Send{}));
  request->push(std::make_unique<text_input::TextField<Msg>>(std::move(field)));
  // Stop takes the place of Send, so the row has two children in both cases, matching the two
  // lengths set below. Stop carries its message without a condition, since it exists only while
  // there is work to stop.
  if (busy) {
    auto stop =
        push(icon<Msg>(Icon::stop_fill, p.text, 15), 8, 8, style::neutral, lift(in::Stop{}), "Stop assistant work");
    stop->description = "Stop this turn or the remaining plan steps.";
    request->push(std::move(stop));
  } else {
    auto send = push(glyph(Glyph2::paper_plane_right, p.accent, 15), 8, 8, style::neutral,
                     when(can_send(s), in::Send{}), "Send quick command");
    send->description = s.settings.provider ? "Send your request to the selected AI provider."
                                            : "Set up an AI provider before sending a request.";
    request->push(std::move(send));
  }
  request->main_lengths = {Length::fill(), Length::shrink()};
  col->push(std::move(request));

  if (busy) {
    // The worker's own status wins when there is one. Otherwise the text follows the stage: a
    // request names the provider, and what remains of busy is a plan run.
    const std::string activity = !s.status.empty() ? s.status
                                 : waiting(s)      ? fmt::format("Asking {}…", provider_name(s))
                                                   : std::string("Running your plan…");
    auto line = row(8);
    // Reduces the phase to 0 to 7. A byte counter that wraps from 255 to 0 goes from 7 to 0 here,
    // so the spinner does not jump.
    line->push(spinner<Msg>(14, p.text_secondary, phase % 8));
    line->push(wrapped(activity, 12, p.text));
    line->main_lengths = {Length::shrink(), Length::fill()};
    line->width = Length::fill();
    col->push(read_as(std::move(line), Role::status, activity));
  }
  const auto attention = quick::attention_text(s);
  if (attention) {
    auto link = push(wrapped(attention->second, 12, p.accent), 0, 0, style::link_button,
                     lift(in::FocusStep{attention->first}), attention->second);
    col->push(std::move(link));
  }
  if (!s.plan.steps().empty()) {
    auto buttons = row(6);
    buttons->width = Length::fill();
    buttons->push(
        text_button("Export plan…", 13, 6, 8, style::plain, when(!busy, in::ExportPlan{}), "Export assistant plan"));
    buttons->push(space_fill());
    buttons->push(text_button("Close", 13, 6, 10, style::plain, lift(in::Open{false}), "Close quick command"));
    // Uses the same test as the count in `plan_summary`, so a plan said to have steps needing
    // attention cannot be run from here.
    const bool blocked = std::any_of(s.plan.steps().begin(), s.plan.steps().end(), needs_attention);
    const std::string run_label = s.remaining ? "Run remaining steps" : "Run plan";
    // Run needs an idle sheet, a gathered context and no blocking step. The message carries the
    // plan revision drawn in this view, so an edit made after drawing can be told from what the
    // person reviewed.
    auto run = text_button(run_label, 13, 6, 12, style::emphasis,
                           when(!busy && s.context && !blocked, in::RunPlan{s.plan.revision()}), run_label);
    run->id = ui::named_id("quick-command-run");
    run->description = busy        ? std::string("Waiting for the assistant…")
                       : attention ? attention->second
                                   : std::string("Run the checked steps shown above.");
    buttons->push(std::move(run));
    buttons->main_lengths = {Length::shrink(), Length::fill(), Length::shrink(), Length::shrink()};
    col->push(std::move(buttons));
  }
  return col;
}

}  // namespace

// Returns the reason the chosen model would get no images, or nothing when they are not withheld.
// With no provider set there is nothing to judge, hence nullopt. The model is the person's choice
// or else the provider's default, and an unset vision setting counts as automatic.
std::optional<std::string> images_withheld(const QuickCommand& s) {
  if (!s.settings.provider) return std::nullopt;
  namespace vision = rudivedava::assistant::vision;
  const auto& entry = provider::entry(*s.settings.provider);
  const auto settings = s.settings.provider_settings(*s.settings.provider);
  const std::string model = settings.model ? *settings.model : std::string(entry.default_model);
  const auto decision = vision::resolve(*s.settings.provider, model,
                                        settings.vision.value_or(provider::VisionSetting::automatic), std::nullopt);
  return vision::images_withheld(decision, entry.name, model);
}

// Picks the model by the same rule as `images_withheld`, so the label names the model that was
// judged there. An empty model name leaves the provider's name alone, without a dangling
// separator.
std::string provider_label(const QuickCommand& s) {
  if (!s.settings.provider) return "Set up a provider";
  const auto& entry = provider::entry(*s.settings.provider);
  const auto settings = s.settings.provider_settings(*s.settings.provider);
  const std::string model = settings.model ? *settings.model : std::string(entry.default_model);
  if (model.empty()) return std::string(entry.name);
  return fmt::format("{} · {}", entry.name, model);
}

std::string plan_summary(const QuickCommand& s) {
  const auto& steps = s.plan.steps();
  const auto n = steps.size();
  // Noun and verb follow their own counts: 3 steps with one unchecked reads "Plan has 3 steps; 1
  // needs attention.", and a single good step reads "Plan has 1 step; 0 need attention."
  const auto m = static_cast<std::size_t>(std::count_if(steps.begin(), steps.end(), needs_attention));
  return fmt::format("Plan has {} {}; {} {} attention.", n, n == 1 ? "step" : "steps", m, m == 1 ? "needs" : "need");
}

// Takes the banner by value and hands it on to the body, so the caller gives it up. `p` is copied
// into the frame and the rows, while `s` is borrowed by the rows and must outlive the layout.
Element view(const QuickCommand& s, const Palette& p, std::uint8_t phase, Element banner,
             const std::optional<ExportPreview>& preview, float height) {
  BasicSheet<Msg> frame;
  frame.title = "Quick Command";
  frame.icon = Icon::sparkle;
  frame.close_message = lift(in::Open{false});
  frame.palette = p;
  frame.band = controls(s, p);
  frame.content = body(s, p, std::move(banner), preview);
  frame.footer = composer(s, p, phase);
  frame.width = 720;
  frame.max_height = height;
  // The rule under the controls shows once the body has scrolled: the body
  // says when it leaves its start and when it is back.
  frame.header_rule = s.body_scrolled;
  frame.on_scrolled = [](bool scrolled) { return lift(in::BodyScrolled{scrolled}); };
  return gui::sheet(std::move(frame));
}

namespace parts {

std::unique_ptr<Button> toggle(std::string label, bool checked, std::optional<Msg> press, const Palette& p) {
  // `release` hands ownership to the new pointer. The cast is not checked at run time, so it holds
  // only as long as `pieces::checkbox` returns a `Button` at the root; wrapping it in another
  // element there would break this.
  auto e = pieces::checkbox<Msg>(std::move(label), checked, std::move(press), p, style::bare_button);
  // The shared check box is a button: kept as one so callers can name it.
  return std::unique_ptr<Button>(static_cast<Button*>(e.release()));
}

}  // namespace parts

}  // namespace rudivedava::gui::features::assistant::cards
