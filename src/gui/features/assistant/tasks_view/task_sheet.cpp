/*
 * Builds the task sheet from the state: sheet_view stacks the mode and status strip over the body,
 * puts the run controls in the footer and hands it all to the sheet frame. Two predicates on the
 * state decide whether the body shows the set-up form or the task with its account, panels,
 * activity and cards. Nothing here changes the state; presses and edits leave as inputs wrapped by
 * lift, and a control whose press is not allowed gets no message. The activity rows and the panels
 * are built later, at layout, and hold a reference to the state, so the state must outlive the
 * elements.
 */
#include "gui/features/assistant/tasks_view/task_sheet.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "assistant/provider/catalogue.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/toolkit/elements/glyph.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/features/assistant/tasks_view/run_controls.hpp"
#include "gui/features/assistant/tasks_view/setup.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/lazy.hpp"
#include "gui/toolkit/ui/scrollable.hpp"

namespace rudivedava::gui::features::assistant::tasks {

namespace {

using Element = ui::Element<Msg>;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using platform::Role;
using run::RunPhase;
using ui::Length;
namespace approval = rudivedava::assistant::approval;

Element words(std::string text, float size, FontWeight weight = FontWeight::regular) {
  return std::make_unique<ui::Text<Msg>>(std::move(text), Font{FontFamily::sans, size, weight}, nullptr);
}

Element paragraph(std::string text, float size, const Palette& p) {
  return kit::paragraph<Msg>(std::move(text), size, p.text);
}

// A note read on its own inside the card's announcement, which takes in
// plain texts: what the secret still needs.
Element status_note(std::string text, const Palette& p) {
  return accessibility::label::label<Msg>(note(text, p), Role::status, text);
}

// The segmented strip of the inspector's tabs: options side by side, one
// chosen, read as a group of radio buttons (or tabs) named `name`, each
// option's id "{name}-tab-{position}" and its description its tooltip; an
// option without a message is disabled.
using Option = pieces::BasicSegmentOption<Msg>;
Element segmented(std::string name, std::vector<Option> options, std::size_t selected, bool tabs, const Palette& p) {
  // The ids use the strip's name, so they are set before the name is moved away. In the strip
  // "Assistant task activity" the second option gets "Assistant task activity-tab-1"; renaming a
  // strip or reordering its options changes these ids.
  for (std::size_t i = 0; i < options.size(); ++i) options[i].id = ui::named_id(fmt::format("{}-tab-{}", name, i));
  return pieces::segmented<Msg>(std::move(name), std::move(options), selected, tabs, p);
}

// A task at rest between its steps: the icon font's timer.
constexpr Glyph kIdleGlyph{FontFamily::icons, 0xE492};

// True when task_shown is false and no job is pending either. While a job is pending before a run
// has an id, the set-up form is still on view but the mode can no longer be changed.
bool setup_stage(const State& s) {
  return !s.task_on_view() && !s.summary && !s.job && s.status.run_id.empty();
}
bool task_shown(const State& s) { return s.task_on_view() || s.summary || !s.status.run_id.empty(); }

// Who says the model's words, where the program's records show a glyph.
Element words_label(const Palette& p) {
  // The colour is taken from the palette given here, and the one passed in at drawing is ignored.
  return std::make_unique<ui::Text<Msg>>("Assistant", Font{FontFamily::sans, 11, FontWeight::semibold},
                                         [ink = p.text_secondary](const Palette&) { return ink; });
}

// The activity at its bound holds hundreds of entries and its area shows a
// dozen: rows are made only where they can show, at layout, so they hold
// a copy of the palette. An entry is known across passes by what it says
// and when; older ones leave from the front.
Element activity_rows(const State& s, const Palette& palette) {
  using Row = ui::LazyColumn<Msg>::Row;
  std::vector<Row> rows;
  rows.reserve(s.activity.size());
  for (const auto& a : s.activity) {
    // Mixes text, time and kind but not the position, so an entry keeps its key when older ones
    // leave from the front. The multiplication may wrap, which is well defined for unsigned
    // numbers.
    const std::uint64_t key = std::hash<std::string_view>{}(a.text) ^ (a.at_ms * 0x9E3779B97F4A7C15ull) ^ a.kind;
    // The first row gets no gap, each later one 10.
    rows.push_back({key, rows.empty() ? 0.0f : 10.0f, false});
  }
  auto list = std::make_unique<ui::LazyColumn<Msg>>(std::move(rows), [&s, p = palette](std::size_t i) {
    const auto& a = s.activity[i];
    auto r = kit::row<Msg>(7);
    r->cross = ui::Align::start;
    r->push(kit::text<Msg>(clock_text(s, a.at_ms), 11, p.text_secondary));
    if (a.kind == kSaid) {
      // The model's words: named as the assistant's where the program's
      // records show their tone, and in no tone of theirs.
      r->push(words_label(p));
      r->push(kit::paragraph<Msg>(a.text, 12, p.text_secondary));
    } else {
      const Tone tone = a.kind == kWarning ? Tone::Warning : a.kind == kDanger ? Tone::Danger : Tone::Success;
      r->push(tone_glyph(tone, p));
      r->push(paragraph(a.text, 12, p));
    }
    // Both branches above push one element and then the text, so with the time there are three
    // children for these three lengths. A branch with another count would need lengths of its own.
    r->main_lengths = {Length::shrink(), Length::shrink(), Length::fill()};
    return Element(std::move(r));
  });
  list->estimate = 16;
  return list;
}

// Shows either the activity or the changes in one scroll area of fixed height, so switching tabs
// does not move the cards below. Each list has its own line for when it is empty.
Element activity_area(const State& s, const Palette& p) {
  std::vector<Option> tabs;
  tabs.push_back({"Activity", std::nullopt, lift(input::ShowChanges{false}), std::nullopt});
  tabs.push_back({"Changes", std::nullopt, lift(input::ShowChanges{true}), std::nullopt});
  Element body;
  if (!s.changes_tab) {
    if (s.activity.empty()) body = note("The assistant's observations and actions appear here.", p);
    else body = activity_rows(s, p);
  } else {
    auto list = stack(10);
    if (s.changes.empty()) list->push(note("The assistant has not changed any camera settings.", p));
    // A setting can be restored only when no task is on view and no review is already open. Until
    // then the Restore button of a restorable change stays visible but disabled; a change that is
    // not restorable has no button.
    const bool restorable_now = !s.task_on_view() && !s.restore_review;
    for (std::size_t i = 0; i < s.changes.size(); ++i) {
      const auto& c = s.changes[i];
      auto card = stack(4);
      card->push(words(fmt::format("{} · {} · {}", clock_text(s, c.at_ms), c.camera, c.feature), 12, FontWeight::semibold));
      card->push(paragraph(fmt::format("{} → {}", c.before, c.after), 12, p));
      if (c.restorable) {
        std::optional<Msg> press;
        // The message carries the position in s.changes and not the change itself, so it has
        // meaning only against the same list.
        if (restorable_now) press = lift(input::ReviewChange{i});
        card->push(padded_button(words("Restore", 12), fmt::format("Restore {} on {}", c.feature, c.camera),
                                 "Review the current value and original value before restoring this setting.", 5, 9,
                                 style::secondary, std::move(press)));
      }
      list->push(soft_card(std::move(card), p));
    }
    body = std::move(list);
  }
  auto scroll = std::make_unique<ui::Scrollable<Msg>>(std::move(body));
  scroll->id = ui::named_id("activity-body");
  scroll->height = Length::fixed(190);
  auto c = stack(10);
  // The chosen position follows the order of the pushes above: Activity is 0, Changes is 1.
  c->push(segmented("Assistant task activity", std::move(tabs), s.changes_tab ? 1 : 0, true, p));
  c->push(std::move(scroll));
  return c;
}

// Shows the request in the order approval_announcement reads it: title, summary, facts, reasons.
// Below come the secret field if the request needs one, the note for a denial, the time left and
// the buttons. The card is rebuilt from the state, so the time left and the enabled buttons follow
// s.now_ms.
Element approval_card(const State& s, const approval::ApprovalRequest& a, const Palette& p) {
  auto c = stack(9);
  auto head = kit::row<Msg>(8);
  head->push(icon<Msg>(Icon::warning, p.ink(p.warning), 16));
  head->push(words(a.title, 13, FontWeight::semibold));
  c->push(std::move(head));
  c->push(paragraph(a.summary, 13, p));
  for (const auto& [name, value] : a.facts) c->push(note(fmt::format("{}: {}", name, value), p));
  for (const auto& w : a.reasons) c->push(notice_line(w, Tone::Warning, p));
  if (a.needs_typed_value) {
    const std::string_view typed = s.approval_secret.view();
    const auto problem = secret_problem(typed);
    // An empty field is no mistake yet: it gets the plain status note and the normal style. Once
    // something is typed, a problem turns into an error on the field and a message below it. Both
    // cases still keep Approve disabled, as can_approve asks secret_problem itself.
    const bool invalid = problem && !typed.empty();
    c->push(kit::text<Msg>("Secret key", 12, p.text_secondary));
    auto f = text_input::text_field<Msg>("Enter securely…", "")
                 .with_secret(s.approval_secret.handle())
                 .with_id(ui::named_id(kApprovalSecretWidget))
                 .with_label("Assistant approval secret key")
                 .with_description(
                     "Used only for this checked destination. Never sent to the model or written to its "
                     "log.")
                 .with_on_input(std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) {
                   // The typed text travels inside a SecretBuffer and not as a plain string in the
                   // message. The note field further down sends its text as it is.
                   return lift(input::ApprovalSecret{std::make_shared<sys::SecretBuffer>(t)});
                 }));
    if (invalid) {
      f.with_error(problem);
      f.input.style = style::input_error;
    }
    f.input.text_size = 13;
    f.input.padding = {7, 10};
    c->push(std::make_unique<text_input::TextField<Msg>>(std::move(f)));
    if (invalid) c->push(section<Msg>(*problem, p));
    else if (problem) c->push(status_note(*problem, p));
  }
  auto why = text_input::text_field<Msg>("Tell the assistant why…", s.approval_note)
                 .with_id(ui::named_id(kApprovalNoteWidget))
                 .with_label("Tell the assistant why")
                 .with_description("Optional note sent to the assistant when you deny this action.")
                 .with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
                     [](const std::string& t) { return lift(input::ApprovalNote{t}); }));
  why.input.text_size = 13;
  why.input.padding = {7, 10};
  c->push(std::make_unique<text_input::TextField<Msg>>(std::move(why)));
  c->push(note(expiry_note(s), p));
  // Worked out once for both approve buttons, so they are enabled and disabled together. Their
  // messages differ only in the last value: false for this one action, true to remember it for the
  // task.
  const bool approvable = can_approve(s);
  auto buttons = kit::row<Msg>(7);
  auto approve = padded_button(words("Approve", 13), "Approve assistant action", std::nullopt, 7, 12, style::emphasis,
                               approvable ? std::optional(lift(input::Approve{a.request_id, false})) : std::nullopt);
  approve->id = ui::named_id("assistant-approval-approve");
  buttons->push(std::move(approve));
  if (a.remember_allowed)
    buttons->push(padded_button(words("Approve for this task", 13), "Approve this action for this task",
                                "Applies only to this tool, camera, risk and destination during this task.", 7, 12,
                                style::secondary,
                                approvable ? std::optional(lift(input::Approve{a.request_id, true})) : std::nullopt));
  // Deny depends on neither the secret nor the time left, so it can be pressed whenever the card
  // shows. The request's id goes with it, as with Approve, to say which request was answered.
  buttons->push(padded_button(words("Deny", 13), "Deny assistant action", std::nullopt, 7, 12, style::secondary,
                              lift(input::Deny{a.request_id})));
  c->push(std::move(buttons));
  // The time left is the card's description: read with it, never announced
  // as it counts down. The card's id lets an arriving approval scroll it
  // into view.
  auto card = std::make_unique<ui::Container<Msg>>(soft_card(std::move(c), p));
  card->id = ui::named_id(kApprovalCardWidget);
  card->width = Length::fill();
  return accessibility::label::label<Msg>(std::move(card), Role::alert, approval_announcement(a), expiry_note(s));
}

// One entry with one button for each thing the task left behind. CleanUp carries the position in
// summary.leftovers, so the order here must be that of the report. The buttons are disabled while
// a restore review is open, since the sheet shows one review at a time.
Element needs_review_card(const State& s, const run::FinalReport& summary, const Palette& p) {
  auto c = stack(10);
  c->push(caption("Needs review"));
  for (std::size_t i = 0; i < summary.leftovers.size(); ++i) {
    const auto& item = summary.leftovers[i];
    auto one = stack(5);
    one->push(paragraph(item.summary, 12, p));
    const std::string label(clean_up_label(item.kind));
    one->push(padded_button(words(label, 12), fmt::format("{} on {}", label, item.camera),
                            "Review this action before it runs.", 6, 10, style::secondary,
                            s.restore_review ? std::nullopt : std::optional(lift(input::CleanUp{i}))));
    c->push(std::move(one));
  }
  return soft_card(std::move(c), p);
}

// Lists each checked change with its facts and issues, then the changes that were skipped with the
// reason. Skipped ones show as warnings and have no say in whether the rest can be applied. Cancel
// can always be pressed.
Element restore_review_card(const RestoreReview& review, const Palette& p) {
  auto c = stack(9);
  c->push(caption("Review camera changes"));
  bool ready = true;
  for (const auto& item : review.checks) {
    c->push(words(item.title, 13, FontWeight::semibold));
    for (const auto& [name, value] : item.facts)
      c->push(kit::paragraph<Msg>(fmt::format("{}: {}", name, value), 12, p.text_secondary));
    for (const auto& issue : item.issues) {
      const bool blocks = issue.severity == tools::Severity::error;
      // One error anywhere blocks the whole set, and a later check cannot lift it. With a warning
      // on the first change and an error on the second, ready stays true after the first, turns
      // false at the second and Apply is disabled.
      ready = ready && !blocks;
      c->push(notice_line(issue.message, blocks ? Tone::Danger : Tone::Warning, p));
    }
  }
  for (const auto& skipped : review.skipped)
    c->push(notice_line(fmt::format("{} · {}: {}", skipped.camera, skipped.feature, skipped.reason), Tone::Warning, p));
  auto r = kit::row<Msg>(8);
  r->push(padded_button(words("Cancel", 13), "Cancel reviewed camera changes", std::nullopt, 7, 12, style::secondary,
                        lift(input::CancelRestore{})));
  r->push(spring());
  r->push(padded_button(words("Apply changes", 13), "Apply reviewed camera changes", std::nullopt, 7, 12,
                        style::emphasis, ready ? std::optional(lift(input::ApplyRestore{})) : std::nullopt));
  r->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  c->push(std::move(r));
  return soft_card(std::move(c), p);
}

// What the task did, counted by the task and the session: how it ended,
// each call with what became of it, its looks at the session and the files
// it saved. A card of its own, read before the model's own summary, which
// says what it meant to do: no words of the model's can add to it.
Element account_view(const run::FinalReport& report, const Palette& p) {
  const run::TaskAccount& a = report.account;
  auto c = stack(4);
  c->push(caption("What the task did"));
  const Tone tone = summary_tone(report);
  const std::string ending = outcome_line(report);
  auto line = notice_line(ending, tone, p);
  // Only an ending in the danger tone is read as an alert; the others stay plain lines. The ending
  // is copied into the line above so that it can serve here as the reading too.
  if (tone == Tone::Danger) line = accessibility::label::label<Msg>(std::move(line), Role::alert, ending);
  c->push(std::move(line));
  // A run of the same step (twelve photos not run) reads as one line.
  for (std::size_t i = 0; i < a.steps.size();) {
    // Only equal neighbours are joined, so the order of the steps is kept: A, A, B, A gives "A
    // (×2)", "B", "A". The count starts at 1, so the loop always moves on, and twelve equal steps
    // take i from 0 to 12 in one pass.
    const std::string line = step_line(a.steps[i]);
    std::size_t same = 1;
    while (i + same < a.steps.size() && a.steps[i + same] == a.steps[i]) ++same;
    c->push(note(same == 1 ? line : fmt::format("{} (\u00D7{})", line, same), p));
    i += same;
  }
  if (auto more = run::unlisted_text(a.unlisted)) c->push(note(*more, p));
  if (a.observations != 0)
    c->push(note(fmt::format("Looked at the session {} {}.", a.observations, a.observations == 1 ? "time" : "times"), p));
  // Saving nothing is said outright, unlike the looks at the session, which are left out at zero.
  // With files, the line ends in a colon because their names follow.
  c->push(note(a.files_saved == 0 ? std::string("Saved no files.")
                                  : fmt::format("Saved {} {}:", a.files_saved, a.files_saved == 1 ? "file" : "files"),
               p));
  for (const auto& file : a.files) c->push(note(file, p));
  auto card = std::make_unique<ui::Container<Msg>>(soft_card(std::move(c), p));
  card->width = Length::fill();
  return card;
}

// The model's summary as its own words, on one line, in no tone.
Element said_view(const run::FinalReport& report, const Palette& p) {
  auto c = stack(4);
  c->push(caption("The assistant says"));
  c->push(paragraph(run::one_line(report.summary, run::kShownWords), 13, p));
  return c;
}

// The task waits for an answer: what the assistant asked, or that it asked
// nothing.
Element question_view(const State& s, const Palette& p) {
  auto c = stack(6);
  c->push(caption("The assistant asks"));
  if (!s.question.empty()) {
    c->push(paragraph(s.question, 13, p));
  } else {
    c->push(note("The assistant is waiting for your answer but did not say what it needs. Tell it what to do next "
                 "below, or stop the task.",
                 p));
  }
  return soft_card(std::move(c), p);
}

// The phase alone is not enough: the task must still be on view, so a status left from an earlier
// task asks nothing.
bool waits_for_answer(const State& s) { return s.task_on_view() && s.status.phase == RunPhase::needs_user; }

// The first panel (latest view or dataset line) is this wide beside the
// budget, which goes under it where the sheet is narrower than that.
constexpr float kFirstPanelWidth = 240;
// At exactly this width the panels stand side by side: 552 less 240 for the first panel and 18
// between them leaves 294 for the budget.
constexpr float kPanelsSideBySide = 552;

// The first panel: the dataset line without cameras, the latest view with
// them, the latest view above the dataset line with both.
Element first_panel(const State& s, const Palette& p) {
  if (s.cameras.empty()) return dataset_summary_view(s, p);
  // s.dataset only decides whether the dataset line appears; what it says comes from the gathered
  // context, read in dataset_summary_view.
  if (!s.dataset) return latest_view(s, p);
  auto c = stack(14);
  c->push(latest_view(s, p));
  c->push(dataset_summary_view(s, p));
  return c;
}

// The first panel 240 wide beside the budget, or above it where the sheet
// is narrower than kPanelsSideBySide.
Element panels(const State& s, const Palette& p) {
  // The frame calls this with the room it has, so the choice follows the sheet's real width and
  // not the 720 it asks for. The palette is copied because the call comes after this function has
  // returned; the state is held by reference and must still be there.
  return std::make_unique<ui::Responsive<Msg>>([&s, p](Size room) -> Element {
    if (room.width < kPanelsSideBySide) {
      auto c = stack(14);
      c->push(first_panel(s, p));
      c->push(budget_view(s, p));
      return c;
    }
    auto r = kit::row<Msg>(18);
    r->cross = ui::Align::start;
    r->width = Length::fill();
    auto first = std::make_unique<ui::Container<Msg>>(first_panel(s, p));
    first->width = Length::fixed(kFirstPanelWidth);
    r->push(std::move(first));
    r->push(budget_view(s, p));
    r->main_lengths = {Length::shrink(), Length::fill()};
    return r;
  });
}

// Shows the phase as a tinted pill, with the elapsed time at the far end. A phase with a tone
// shows that tone's glyph, even while the state is busy. Without a tone the pill has a spinner
// during work or a pending job, and the idle glyph otherwise.
Element status_line(const State& s, const Palette& p, std::uint64_t spin) {
  const RunPhase phase = s.status.phase;
  const std::string label(phase_label(phase));
  std::optional<Tone> tone;
  if (phase == RunPhase::awaiting_approval || phase == RunPhase::paused || phase == RunPhase::needs_user)
    tone = Tone::Warning;
  else if (phase == RunPhase::limit_reached || phase == RunPhase::failed)
    tone = Tone::Danger;
  else if (phase == RunPhase::finished)
    tone = s.summary && fell_short(*s.summary) ? Tone::Warning : Tone::Success;
  auto pill = kit::row<Msg>(6);
  Color colour = p.text_secondary;
  if (tone) {
    colour = tone == Tone::Success ? p.ink(p.success) : tone == Tone::Warning ? p.ink(p.warning) : p.ink(p.danger);
    pill->push(tone_glyph(*tone, p));
    pill->push(kit::text<Msg>(label, 12, colour));
  } else if (s.busy || s.job) {
    // The label in the text colour, and the pill tinted with it.
    colour = p.text;
    // The counter grows without end and the spinner takes steps 0 to 7: 13 gives step 5.
    pill->push(gui::spinner<Msg>(12, p.text_secondary, static_cast<std::uint8_t>(spin % 8)));
    pill->push(kit::text<Msg>(label, 12, p.text));
  } else {
    pill->push(glyph_icon<Msg>(kIdleGlyph, p.text_secondary, 12));
    pill->push(kit::text<Msg>(label, 12, p.text_secondary));
  }
  auto badge = std::make_unique<ui::Container<Msg>>(kit::sided<Msg>(std::move(pill), 4));
  badge->padding = 4;
  // The pill's background is the colour chosen above at 14 % opacity, so each branch with a colour
  // of its own has to set it.
  badge->background = colour.with_alpha(0.14f);
  badge->border.radius = 999;
  auto r = kit::row<Msg>(8);
  r->push(std::move(badge));
  r->push(spring());
  r->push(kit::text<Msg>(elapsed_text(s.status.elapsed_ms), 12, p.text_secondary));
  r->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  // The reading names only the phase. The elapsed time is left out, so the reading stays the same
  // from one second to the next.
  return accessibility::label::label<Msg>(std::move(r), Role::status, fmt::format("Assistant task: {}", label));
}

}  // namespace

// None means that no approval is waiting, 0 that one is waiting but has expired. The comparison
// comes before the subtraction because the numbers are unsigned: expiry 5000 at 3000 leaves 2000,
// while at 6000 the difference would wrap to a huge time left. At the very moment of expiry the
// result is 0.
std::optional<std::uint64_t> approval_left_ms(const State& s) {
  if (!s.approval) return std::nullopt;
  return s.approval->expires_at_ms > s.now_ms ? s.approval->expires_at_ms - s.now_ms : 0;
}

// A state without an approval reads as expired as well, because a missing time counts as 0. The
// card calls this only while there is an approval.
std::string expiry_note(const State& s) {
  const auto left = approval_left_ms(s).value_or(0);
  if (left == 0) return "This approval expired. The assistant will continue without this action.";
  return fmt::format("Expires in {}", elapsed_text(left));
}

// Returns the first problem found, or none when the key can be used. The length is checked first,
// in bytes, so a character outside ASCII counts more than once. The limit is also written out in
// the message, so it and kMaxApprovalSecret must change together. The key itself is never part of
// the message.
std::optional<std::string> secret_problem(std::string_view secret) {
  if (secret.size() > kMaxApprovalSecret) return "Enter a secret key of at most 4,096 bytes.";
  // The length 3 is given because a plain literal would end at its null character, and that
  // character would then not be searched for.
  if (secret.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return "Enter a secret key without line breaks or null characters.";
  if (secret.empty()) return "Enter the secret key before approving this destination.";
  return std::nullopt;
}

// Decides for both approve buttons. It needs an approval with time left and, where a value must be
// typed, a key without any problem; an empty key counts as one. For other requests the contents of
// the secret field do not matter.
bool can_approve(const State& s) {
  if (!s.approval || approval_left_ms(s).value_or(0) == 0) return false;
  return !s.approval->needs_typed_value || !secret_problem(s.approval_secret.view());
}

// Joins the card's text into one announcement, such as "Approval needed. Title. Summary Name:
// value. Reason". The time left is kept out, so the text does not change while it runs down.
std::string approval_announcement(const approval::ApprovalRequest& a) {
  std::string out = fmt::format("Approval needed. {}. {}", a.title, a.summary);
  for (const auto& [name, value] : a.facts) out += fmt::format(" {}: {}.", name, value);
  for (const auto& w : a.reasons) out += fmt::format(" {}", w);
  return out;
}

// A kind that is not listed gets a general label, so a leftover of a new kind still has a button.
// The views point to literals and stay valid after the call.
std::string_view clean_up_label(std::string_view kind) {
  if (kind == "auto" || kind == "auto_mode") return "Turn off auto mode";
  if (kind == "schedule") return "Cancel schedule";
  if (kind == "recording") return "Stop recording";
  return "Review cleanup";
}

// Only a success is lowered to a warning; a warning or danger stays as it is, whether or not the
// task fell short.
Tone summary_tone(const run::FinalReport& report) {
  const Tone tone = outcome_tone(report.outcome);
  // A finished task that did not do all it was asked is no plain success.
  return tone == Tone::Success && fell_short(report) ? Tone::Warning : tone;
}

// The cases are the underlying numbers of OutcomeKind, so reordering that enum changes the tones
// without any error from the compiler. A number without a case, such as 0 or a kind added later,
// reads as a success.
Tone outcome_tone(run::OutcomeKind kind) {
  switch (static_cast<std::uint8_t>(kind)) {
    case 1: case 2: case 5: return Tone::Warning;
    case 3: case 4: return Tone::Danger;
    default: return Tone::Success;
  }
}

// The order matters: what needs an answer comes late, because sheet_view anchors the body at its
// end while an approval waits or the log is open. The restore review, errors, the provider's
// message and the log are outside the branch, so they can show under the set-up form as well as
// under a task.
Element body_view(const State& s, const Palette& p, std::uint64_t spinner) {
  (void)spinner;
  auto c = stack(16);
  if (auto banner = unfinished_view(s, p)) c->push(std::move(*banner));
  if (!task_shown(s)) {
    c->push(setup_view(s, p));
  } else {
    c->push(paragraph(s.goal, 13, p));
    // A reason that blocks resuming replaces the plain status message, but shows in addition to a
    // summary or a question. Of those three only one shows: the summary first, then the question,
    // then the status message.
    const auto dataset_warning = s.resume_blocker();
    if (s.summary) {
      c->push(account_view(*s.summary, p));
      // The model's words get a section only when the model wrote the summary and something is
      // left of it on one line. The limit of 1 is enough here, as only emptiness is tested.
      if (s.summary->summary_by_model && !run::one_line(s.summary->summary, 1).empty()) c->push(said_view(*s.summary, p));
    } else if (waits_for_answer(s)) {
      c->push(question_view(s, p));
    } else if (!s.status.message.empty() && !dataset_warning) {
      c->push(note(s.status.message, p));
    }
    if (dataset_warning) c->push(notice_line(*dataset_warning, Tone::Warning, p));
    c->push(panels(s, p));
    c->push(activity_area(s, p));
    if (s.approval) c->push(approval_card(s, *s.approval, p));
    if (s.summary && !s.summary->leftovers.empty()) c->push(needs_review_card(s, *s.summary, p));
  }
  if (s.restore_review) c->push(restore_review_card(*s.restore_review, p));
  if (s.error) c->push(section<Msg>(*s.error, p));
  if (s.provider_message) c->push(note(fmt::format("Provider said: {}", *s.provider_message), p));
  if (s.log_text) c->push(log_view(s.log_text, p));
  return c;
}

// Holds the strip of modes, the status line once a task is shown, and the button with the provider
// and model. Outside the set-up stage the modes get no message, so the choice stays readable but
// is fixed.
Element top_view(const State& s, const Palette& p, std::uint64_t spinner) {
  const bool choosing = setup_stage(s);
  auto mode = [&](std::string label, std::string description, TaskMode m) {
    return Option{std::move(label), std::move(description),
                  choosing ? std::optional(lift(input::Mode{m})) : std::nullopt, std::nullopt};
  };
  std::vector<Option> modes;
  modes.push_back(mode("Plan first", "Review and edit every step before running a plan.", TaskMode::PlanFirst));
  modes.push_back(mode("Ask before each change", "Approve each capture action before it runs.", TaskMode::AskEachChange));
  modes.push_back(mode("Run on its own", "Let the assistant work within your scope, approvals and limits.",
                       TaskMode::RunOnItsOwn));
  auto c = stack(8);
  // The mode's number is used as the position, so the pushes above must follow the numbering of
  // TaskMode. A mode added in the middle of the enum needs its option at the same place.
  c->push(segmented("How the assistant works", std::move(modes), static_cast<std::size_t>(s.mode), false, p));
  if (task_shown(s)) c->push(status_line(s, p, spinner));
  const std::string provider =
      s.settings.provider ? std::string(s.settings.provider->name()) : std::string("Choose a provider");
  auto content = kit::row<Msg>(6);
  content->push(icon<Msg>(Icon::sparkle, p.accent, 13));
  const std::string model = s.model_id();
  // Without a model the button names only the provider, or asks for one when none is set.
  content->push(kit::text<Msg>(model.empty() ? provider : fmt::format("{} · {}", provider, model), 12, p.text,
                               FontWeight::medium));
  // Settings cannot be opened from here while a task is on view; once it has left, the button
  // works again, also beside a finished summary.
  c->push(padded_button(std::move(content), "Assistant task provider and model", "Open AI assistant Settings", 5, 8,
                        style::secondary, s.task_on_view() ? std::nullopt : std::optional(lift(input::OpenSettings{}))));
  return c;
}

// Puts the sheet together; spinner is the animation counter and reaches only the status line.
// Closing and going back send the same message, so both just hide the sheet and neither stops a
// task.
Element sheet_view(const State& s, const Palette& p, std::uint64_t spinner, float max_height) {
  auto content = stack(16);
  content->push(top_view(s, p, spinner));
  content->push(body_view(s, p, spinner));
  BasicSheet<Msg> frame;
  frame.title = "Quick Command";
  frame.close_message = lift(input::Shown{false});
  frame.back_message = lift(input::Shown{false});
  frame.content = std::move(content);
  frame.palette = p;
  frame.footer = controls_view(s, p);
  frame.width = 720;
  // A negative height, as from a window smaller than its margins, becomes 0.
  frame.max_height = std::max(max_height, 0.0f);
  // An approval waiting and the task's log come last in the body: what
  // must stay in view is at its end.
  frame.body_anchored = s.approval.has_value() || s.log_text != nullptr;
  // The pinned flag makes a round trip: the frame reports a change through on_pinned, the message
  // carries it to the state, and the next view passes it back in. Without that trip the frame
  // would be given the old value at each redraw.
  frame.pinned = s.body_pinned;
  frame.on_pinned = [](bool pinned) { return lift(input::BodyPinned{pinned}); };
  frame.icon = Icon::sparkle;
  return sheet(std::move(frame));
}

}  // namespace rudivedava::gui::features::assistant::tasks
