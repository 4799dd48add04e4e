/*
 * Reads the app-wide storage policy and usage on a worker thread, caches the last reading and
 * draws the panel from a PanelModel. Cache::refresh starts read_on_worker and returns a task whose
 * StoragePolicyRead message must be handed to Cache::apply; until then in_flight stays set and no
 * further reading starts. The view functions keep no state: they build elements from the model,
 * and the controls answer with the feature's messages. added_cautions compares the policy texts of
 * two sets of limits to find the cautions for the question that panel_view shows inside the form.
 */
#include "gui/features/storage_limits/panel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/format/format.hpp"
#include "gui/jobs/oneshot.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/toolkit/ui/progress.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "runtime/threads.hpp"
#include "storage/admission.hpp"
#include "storage/status.hpp"

namespace rudivedava::gui::features::storage_limits {

namespace {

using pieces::column;
using Element = ui::Element<Msg>;
using pieces::paragraph;
using pieces::text;
using platform::FontWeight;

constexpr auto kGap = std::chrono::seconds(5);

Color tone_colour(Tone t, const Palette& p) {
  switch (t) {
    case Tone::caution: return p.ink(p.warning);
    case Tone::error: return p.ink(p.danger);
    case Tone::plain: break;
  }
  return p.text_secondary;
}

// The first string of each entry is the value that StoragePolicyChoice carries and that
// limits_form compares with the stored on_full, so it must match what is stored. The second is
// only the label.
const std::vector<Choice>& on_full_choices() {
  static const std::vector<Choice> list{{"stop", "Stop when full"}, {"delete-oldest", "Delete oldest"}};
  return list;
}

std::string shown_number(double v) { return format::number(v); }

// A limit's number field, whose typing is the panel's own message.
Element limit_field(const std::map<Num, std::string>& typed, Num kind, std::string value) {
  // The callback captures `kind` by value because it runs on later typing, after this function has
  // returned.
  return pieces::number_field<Msg>(typed, kind, std::move(value),
                                    [kind](const std::string& t) { return LimitText{kind, t}; });
}

}  // namespace

// Policy and usage are read in separate try blocks, so a failure of one still lets the other
// through. A policy failure travels as its error text.
Reply read_on_worker(const std::optional<std::filesystem::path>& folder) {
  Reply r;
  try {
    r.policy = Policy::try_from(storage::configured_policy());
  } catch (const std::exception& e) {
    r.policy = std::string(e.what());
  }
  try {
    const storage::Usage u = storage::usage();
    if (u.valid) {
      Usage usage{u.allocated_bytes, u.files, std::nullopt};
      // r.usage is assigned only after this call, so an exception here drops the byte and file
      // figures as well.
      if (folder) usage.free = storage::free_bytes(*folder);
      r.usage = usage;
    }
  } catch (const std::exception&) {
    // No figures: the panel shows no usage row.
  }
  return r;
}

// The gap runs from when the last reading landed, not from when it started: one started at 0 s
// that lands at 2 s makes the next due at 7 s. Before any reading it is due at once.
bool Cache::due(Instant now) const { return !in_flight && (!last_refresh || now - *last_refresh >= kGap); }

std::optional<BasicTask<Msg>> Cache::refresh(runtime::Threads& threads, std::optional<std::filesystem::path> folder,
                                             Instant now,
                                             std::function<Reply(const std::optional<std::filesystem::path>&)> read) {
  if (!due(now)) return std::nullopt;
  // Set before the thread starts, so that another call in the meantime returns none.
  in_flight = true;
  auto [tx, rx] = jobs::OneShot<Reply>::make();
  // Shared ownership lets the thread's callable be copied without copying the sender.
  auto sender = std::make_shared<jobs::OneShot<Reply>::Sender>(std::move(tx));
  try {
    threads.start("rudivedava-storage-policy", [sender, folder = std::move(folder), read = std::move(read)](std::stop_token) {
      sender->send(read(folder));
    });
  } catch (const std::exception& e) {
    // A failed start is reported through the same message as a reading, so apply still clears
    // in_flight, and the next attempt waits out the gap.
    return BasicTask<Msg>::message(
        StoragePolicyRead{{fmt::format("Could not read app-wide storage policy: {}", e.what()), std::nullopt}});
  }
  auto reply = std::make_shared<jobs::OneShot<Reply>::Receiver>(std::move(rx));
  // The captured `reply` keeps the receiver alive for as long as the step exists.
  return BasicTask<Msg>::step([reply](platform::Shell& shell, const BasicTask<Msg>::Publish& publish) {
    reply->on_ready([&shell, publish](std::optional<Reply> r) {
      // A reader that ends without answering still settles the cache.
      Msg m = StoragePolicyRead{r ? std::move(*r) : Reply{std::string("The app-wide storage policy reader stopped."), std::nullopt}};
      // The message is published from the shell's queue, not directly inside the receiver's
      // callback.
      shell.post([publish, m = std::move(m)]() mutable { publish(std::move(m)); });
    });
  });
}

void Cache::apply(const Reply& reply, Instant now) {
  in_flight = false;
  last_refresh = now;
  // Has to come after last_refresh is set: clearing it makes due true straight away. The exchange
  // also resets the flag, so one request brings one extra reading.
  if (std::exchange(again, false)) last_refresh.reset();
  // Each reading replaces the previous one entirely: an error overwrites a known policy, and a
  // reading without usage clears the old figures.
  if (const auto* p = std::get_if<Policy>(&reply.policy)) state = Known{*p};
  else state = Unavailable{std::get<std::string>(reply.policy)};
  usage = reply.usage;
}

// Cautions are compared as whole entries, so one whose wording differs from before, for instance
// in a number, counts as added. Texts of other tones are ignored, and an empty result means that
// the change brings no new caution.
std::vector<std::string> added_cautions(const PolicyState& state, const storage::StoragePolicy& before,
                                        const storage::StoragePolicy& after) {
  PolicyState judged = state;
  if (!std::holds_alternative<Known>(state)) {
    // Unknown app-wide limits: as if they allowed anything and deleted nothing.
    Policy open;
    // The largest value stands for no limit: 10 GiB, or any other budget, cannot exceed it, so the
    // app-wide side is never the tighter one.
    open.max_bytes = std::numeric_limits<std::uint64_t>::max();
    open.max_files = std::numeric_limits<std::uint32_t>::max();
    judged = Known{open};
  }
  const auto had = policy_text(judged, before);
  std::vector<std::string> added;
  for (const auto& c : policy_text(judged, after))
    if (c.tone == Tone::caution && std::find(had.begin(), had.end(), c) == had.end()) added.push_back(c.text);
  return added;
}

namespace {

// The question before deleting: the cautions, Cancel (where the focus
// goes) and the confirming button, as an alert dialog.
Element deleting_question(const DeletingQuestion& q, const Palette& p) {
  // The title and cautions in a column of their own: a new reading that
  // changes the cautions leaves the buttons (and the focus on Cancel) where
  // they were in the element tree.
  auto said = column<Msg>(8);
  said->push(text<Msg>(std::string(kDeletingTitle), 13, p.text, FontWeight::semibold));
  for (const auto& c : q.cautions) said->push(paragraph<Msg>(c, 12, tone_colour(Tone::caution, p)));
  auto box = column<Msg>(8);
  box->push(std::move(said));
  auto buttons = pieces::row<Msg>(8);
  auto cancel = button::labelled<Msg>("Cancel");
  cancel->id = ui::named_id(kDeletingCancel);
  // Both buttons send AnswerDeleting and differ only in the flag.
  cancel->on_press = AnswerDeleting{false};
  cancel->padding = 6;
  auto confirm = button::labelled<Msg>(q.confirm);
  confirm->id = ui::named_id("storage-deleting-confirm");
  confirm->on_press = AnswerDeleting{true};
  confirm->padding = 6;
  confirm->style = style::tinted;
  buttons->push(std::move(cancel));
  buttons->push(std::move(confirm));
  box->push(std::move(buttons));
  auto card = std::make_unique<ui::Container<Msg>>(std::move(box));
  card->width = ui::Length::fill();
  card->padding = 10;
  card->border = {tone_colour(Tone::caution, p), 1, 8};
  return accessibility::group::group<Msg>(std::move(card), platform::Role::alert_dialog, std::string(kDeletingTitle));
}

}  // namespace

ui::Element<Msg> limits_form(const PanelModel& m, const Palette& p) {
  auto form = column<Msg>(8);
  form->push(pieces::caption<Msg>("Your limits. An app-wide policy can be stricter.", p));
  form->push(pieces::panel_row<Msg>("Use up to", limit_field(m.typed, Num::quota_gib, shown_number(m.limits.gib)),
                                "GiB", p));
  form->push(pieces::panel_row<Msg>("Keep at most",
                                limit_field(m.typed, Num::quota_files, std::to_string(m.limits.files)),
                                "files", p));
  auto d = std::make_unique<pick_list::Dropdown<Choice, Msg>>();
  d->options = std::make_shared<const std::vector<Choice>>(on_full_choices());
  // If the stored value matches no entry, nothing is selected.
  for (const auto& c : on_full_choices())
    if (c.value == m.limits.on_full) d->selected = c;
  d->label = "When a storage limit is reached";
  d->id = ui::named_id(kOnFullId);
  d->text_size = d->menu_text_size = 13;
  d->padding = {5, 10};
  d->menu_row_padding = 5;
  d->on_select = std::make_shared<std::function<Msg(const Choice&)>>(
      [](const Choice& c) { return StoragePolicyChoice{c.value}; });
  form->push(pieces::panel_row<Msg>("When full", std::move(d), p));
  // The message carries the state to switch to, not the current one: with retention on it sends 0,
  // with it off 1.
  auto age_limit = pieces::checkbox<Msg>("Delete captures older than a set age", m.limits.retention,
                                     StorageOnFull{static_cast<std::uint8_t>(m.limits.retention ? 0 : 1)}, p);
  // static_cast checks nothing at run time, so this relies on pieces::checkbox building a
  // Button<Msg>.
  static_cast<button::Button<Msg>&>(*age_limit).id = ui::named_id(kAgeLimitId);  // a check box is a button
  form->push(std::move(age_limit));
  if (m.limits.retention)
    form->push(pieces::panel_row<Msg>(
        "Older than", limit_field(m.typed, Num::retention_days, std::to_string(m.limits.days)),
        "days", p));
  // Pushed last, so that the question coming or going does not shift the rows before it.
  if (m.question) form->push(deleting_question(*m.question, p));
  return form;
}

ui::Element<Msg> panel_view(const PanelModel& m, const Palette& p) {
  const auto person = person_policy(m.limits);
  // The header and the usage line in a column of their own: a reading that
  // brings or takes the usage line leaves the limits (and the focus among
  // them) where they were in the element tree.
  auto top = column<Msg>(12);
  std::optional<std::string> summary;
  // The summary shows only while the card is closed and is cut to the width left beside the title.
  // The title measured here must therefore stay the same as the header's text below.
  if (!m.open) summary = pieces::end_cut(header_summary(m.state, person), pieces::kCardWidth - 40 - text_width("Storage & retention", 13), 11);
  // The header follows the animated openness, while the form goes by m.open alone: closing at
  // openness 0.6 draws the header at 0.6 and already no form.
  top->push(disclosure_header<Msg>("Storage & retention", std::move(summary), ToggleStorageSection{}, p,
                                   m.openness.value_or(m.open ? 1.0f : 0.0f)));
  // A closed card still shows the usage line when its level is caution or error; a plain one needs
  // the card open.
  if (auto line = usage_text(m.state, person, m.usage); line && (m.open || line->level != Tone::plain)) {
    auto usage = column<Msg>(4);
    usage->push(paragraph<Msg>(line->text, 12, tone_colour(line->level, p)));
    // The bar stops at full: a fraction of 1.2 is drawn as 1.0.
    auto bar = std::make_unique<ui::ProgressBar<Msg>>(0.0f, 1.0f, std::clamp(line->fraction, 0.0f, 1.0f));
    bar->bar = line->level == Tone::plain ? p.accent : tone_colour(line->level, p);
    bar->label = line->caption;
    usage->push(std::move(bar));
    top->push(std::move(usage));
  }
  auto card = column<Msg>(12);
  card->push(std::move(top));
  if (m.open) card->push(limits_form(m, p));
  // The same rule as for the usage line: closing the card hides plain texts but keeps cautions and
  // errors in view.
  for (const auto& c : policy_text(m.state, person))
    if (m.open || c.tone != Tone::plain) card->push(paragraph<Msg>(c.text, 12, tone_colour(c.tone, p)));
  return card;
}

}  // namespace rudivedava::gui::features::storage_limits
