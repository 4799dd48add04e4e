#include "gui/features/storage_limits/panel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "gui/accessibility/group/group.hpp"
#include "gui/button/button.hpp"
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

using capture::column;
using Element = ui::Element<Msg>;
using capture::paragraph;
using capture::text;
using platform::FontWeight;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kGiB = 1ull << 30, kMiB = 1ull << 20, kKiB = 1ull << 10;
constexpr std::uint64_t kFloor = 512 * kMiB;  // what saves keep free on a disk
constexpr auto kGap = std::chrono::seconds(5);

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

Color tone_colour(Tone t, const Palette& p) {
  switch (t) {
    case Tone::caution: return p.ink(p.warning);
    case Tone::error: return p.ink(p.danger);
    case Tone::plain: break;
  }
  return p.text_secondary;
}

const Policy* known(const PolicyState& s) {
  const auto* k = std::get_if<Known>(&s);
  return k ? &k->policy : nullptr;
}

const std::vector<Choice>& on_full_choices() {
  static const std::vector<Choice> list{{"stop", "Stop when full"}, {"delete-oldest", "Delete oldest"}};
  return list;
}

std::string shown_number(double v) { return format::number(v); }

// A limit's number field, whose typing is the panel's own message.
Element limit_field(const std::map<Num, std::string>& typed, Num kind, std::string value,
                    std::string label) {
  return capture::number_field<Msg>(typed, kind, std::move(value), std::move(label),
                               [kind](const std::string& t) { return LimitText{kind, t}; });
}

}  // namespace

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
      if (folder) usage.free = storage::free_bytes(*folder);
      r.usage = usage;
    }
  } catch (const std::exception&) {
    // No figures: the panel shows no usage row.
  }
  return r;
}

storage::StoragePolicy person_policy(const Limits& limits) {
  storage::StoragePolicy p;
  const double bytes = std::round(limits.gib * static_cast<double>(kGiB));
  if (!(bytes > 0)) p.max_bytes = 0;  // negative or not a number
  else if (bytes >= 18446744073709551616.0) p.max_bytes = kMax;
  else p.max_bytes = static_cast<std::uint64_t>(bytes);
  p.max_files = limits.files;
  p.on_full = limits.on_full;
  if (limits.retention) p.max_age_seconds = limits.days > kMax / 86'400 ? kMax : limits.days * 86'400;
  return p;
}

bool Cache::due(Instant now) const { return !in_flight && (!last_refresh || now - *last_refresh >= kGap); }

std::optional<BasicTask<Msg>> Cache::refresh(runtime::Threads& threads, std::optional<std::filesystem::path> folder,
                                             Instant now,
                                             std::function<Reply(const std::optional<std::filesystem::path>&)> read) {
  if (!due(now)) return std::nullopt;
  in_flight = true;
  auto [tx, rx] = jobs::OneShot<Reply>::make();
  auto sender = std::make_shared<jobs::OneShot<Reply>::Sender>(std::move(tx));
  try {
    threads.start("rudivedava-storage-policy", [sender, folder = std::move(folder), read = std::move(read)](std::stop_token) {
      sender->send(read(folder));
    });
  } catch (const std::exception& e) {
    return BasicTask<Msg>::message(
        StoragePolicyRead{{fmt::format("Could not read app-wide storage policy: {}", e.what()), std::nullopt}});
  }
  auto reply = std::make_shared<jobs::OneShot<Reply>::Receiver>(std::move(rx));
  return BasicTask<Msg>::step([reply](platform::Shell& shell, const BasicTask<Msg>::Publish& publish) {
    reply->on_ready([&shell, publish](std::optional<Reply> r) {
      // A reader that ends without answering still settles the cache.
      Msg m = StoragePolicyRead{r ? std::move(*r) : Reply{std::string("The app-wide storage policy reader stopped."), std::nullopt}};
      shell.post([publish, m = std::move(m)]() mutable { publish(std::move(m)); });
    });
  });
}

void Cache::apply(const Reply& reply, Instant now) {
  in_flight = false;
  last_refresh = now;
  if (std::exchange(again, false)) last_refresh.reset();
  if (const auto* p = std::get_if<Policy>(&reply.policy)) state = Known{*p};
  else state = Unavailable{std::get<std::string>(reply.policy)};
  usage = reply.usage;
}

Policy effective(const storage::StoragePolicy& person, const Policy& app) {
  Policy e;
  e.max_bytes = std::min(person.max_bytes, app.max_bytes);
  e.max_files = std::min(person.max_files, app.max_files);
  if (person.max_age_seconds && app.max_age) e.max_age = std::min(*person.max_age_seconds, *app.max_age);
  else e.max_age = person.max_age_seconds ? person.max_age_seconds : app.max_age;
  e.delete_oldest = app.delete_oldest || person.on_full == "delete-oldest";
  return e;
}

std::optional<UsageLine> usage_text(const PolicyState& state, const storage::StoragePolicy& person,
                                    const std::optional<Usage>& usage) {
  const Policy* app = known(state);
  if (!app || !usage) return std::nullopt;
  const std::uint64_t eff_bytes = std::min(person.max_bytes, app->max_bytes);
  const std::uint64_t eff_files = std::min<std::uint64_t>(person.max_files, app->max_files);
  const std::uint64_t spare = usage->free && *usage->free > kFloor ? *usage->free - kFloor : 0;
  const std::uint64_t room = saturating_add(usage->used_bytes, spare);
  const std::uint64_t capacity = usage->free && room < eff_bytes ? room : eff_bytes;
  const double bytes_share =
      capacity == 0 ? 1.0 : std::min(static_cast<double>(usage->used_bytes) / static_cast<double>(capacity), 1.0);
  const double files_share =
      eff_files == 0 ? 1.0 : std::min(static_cast<double>(usage->used_files) / static_cast<double>(eff_files), 1.0);
  UsageLine line;
  line.fraction = static_cast<float>(std::max(bytes_share, files_share));
  line.level = line.fraction >= 0.95f ? Tone::error : line.fraction >= 0.8f ? Tone::caution : Tone::plain;
  line.text = fmt::format("{} of {} · {} of {} files", approx_size_text(usage->used_bytes), size_text(eff_bytes),
                          format::thousands(usage->used_files), format::thousands(eff_files));
  if (usage->free) {
    if (room < eff_bytes)
      line.text = fmt::format("{} · {}, left for captures on this disk (saves keep 512 MiB free)", line.text,
                              approx_size_text(spare));
    else
      line.text = fmt::format("{} · {} free on this disk", line.text, approx_size_text(*usage->free));
  }
  line.caption = fmt::format("Storage {:.0f}% full: {}", 100.0 * static_cast<double>(line.fraction), line.text);
  return line;
}

std::string policy_summary(const Policy& policy) {
  return fmt::format("{} · {} files · {}", size_text(policy.max_bytes), format::thousands(policy.max_files),
                     policy.max_age ? fmt::format("{} maximum age", age_text(*policy.max_age)) : "no age limit");
}

std::vector<Caption> policy_text(const PolicyState& state, const storage::StoragePolicy& person) {
  if (std::holds_alternative<Checking>(state)) return {{"Reading app-wide storage policy…", Tone::plain}};
  if (const auto* u = std::get_if<Unavailable>(&state)) {
    // A message that ends its own sentence is not given a second full stop.
    std::string_view why = u->message;
    if (why.ends_with('.')) why.remove_suffix(1);
    return {{fmt::format("App-wide storage policy unavailable: {}. Effective limits and deletion behavior cannot be "
                         "confirmed.",
                         why),
             Tone::error}};
  }
  const Policy& app = std::get<Known>(state).policy;
  const Policy eff = effective(person, app);
  std::vector<Caption> out;
  const std::string a = policy_summary(app), e = policy_summary(eff);
  if (a != e) {
    out.push_back({fmt::format("App-wide limits: {}.", a), Tone::plain});
    out.push_back({fmt::format("Effective limits: {}.", e), Tone::plain});
  } else {
    out.push_back({fmt::format("Effective app-wide limits: {}.", a), Tone::plain});
  }
  if (app.delete_oldest && person.on_full != "delete-oldest")
    out.push_back({"App-wide Delete oldest overrides this panel\u2019s Stop setting.", Tone::caution});
  if (eff.delete_oldest)
    out.push_back({"When saving at capacity, permanently deletes the oldest Rudivedava managed files across output "
                   "locations.",
                   Tone::caution});
  else
    out.push_back({"At capacity, saving stops and existing files are preserved.", Tone::plain});
  if (eff.max_age) {
    if (eff.delete_oldest)
      out.push_back({fmt::format("When saving, permanently deletes Rudivedava managed files that are at least {} old. "
                                 "Active recordings are protected.",
                                 age_text(*eff.max_age)),
                     Tone::caution});
    else
      out.push_back({fmt::format("Saving stops when a Rudivedava managed file is at least {} old.", age_text(*eff.max_age)),
                     Tone::plain});
  }
  return out;
}

std::string header_summary(const PolicyState& state, const storage::StoragePolicy& person) {
  if (std::holds_alternative<Checking>(state)) return "Checking…";
  if (std::holds_alternative<Unavailable>(state)) return "Policy unavailable";
  const Policy eff = effective(person, std::get<Known>(state).policy);
  std::string s = fmt::format("{} · {} files", size_text(eff.max_bytes), format::thousands(eff.max_files));
  if (eff.max_age) s = fmt::format("{} · {}", s, age_text(*eff.max_age));
  return s;
}

std::string size_text(std::uint64_t bytes) {
  if (bytes == 0) return "0 bytes";
  for (auto [unit, name] : {std::pair{kGiB, "GiB"}, std::pair{kMiB, "MiB"}, std::pair{kKiB, "KiB"}})
    if (bytes % unit == 0) return fmt::format("{} {}", format::thousands(bytes / unit), name);
  return fmt::format("{} bytes", format::thousands(bytes));
}

std::string approx_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kTiB = 1ull << 40;
  for (auto [unit, name] : {std::pair{kTiB, "TiB"}, std::pair{kGiB, "GiB"}, std::pair{kMiB, "MiB"}, std::pair{kKiB, "KiB"}})
    if (bytes >= unit) return fmt::format("{:.1f} {}", static_cast<double>(bytes) / static_cast<double>(unit), name);
  return fmt::format("{} bytes", bytes);
}

std::string age_text(std::uint64_t s) {
  if (s != 0 && s % 86'400 == 0) return format::plural(s / 86'400, "day", "days");
  if (s >= 3'600 && s % 3'600 == 0) return format::plural(s / 3'600, "hour", "hours");
  if (s >= 60 && s % 60 == 0) return format::plural(s / 60, "minute", "minutes");
  return format::plural(s, "second", "seconds");
}

std::vector<std::string> added_cautions(const PolicyState& state, const storage::StoragePolicy& before,
                                        const storage::StoragePolicy& after) {
  PolicyState judged = state;
  if (!std::holds_alternative<Known>(state)) {
    // Unknown app-wide limits: as if they allowed anything and deleted nothing.
    Policy open;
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
  auto buttons = capture::row<Msg>(8);
  auto cancel = button::labelled<Msg>("Cancel");
  cancel->id = ui::named_id(kDeletingCancel);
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
  form->push(capture::caption<Msg>("Your limits. An app-wide policy can be stricter.", p));
  form->push(capture::panel_row<Msg>("Use up to", limit_field(m.typed, Num::quota_gib, shown_number(m.limits.gib), "Use up to"),
                                "GiB", p));
  form->push(capture::panel_row<Msg>("Keep at most",
                                limit_field(m.typed, Num::quota_files, std::to_string(m.limits.files), "Keep at most"),
                                "files", p));
  auto d = std::make_unique<pick_list::Dropdown<Choice, Msg>>();
  d->options = std::make_shared<const std::vector<Choice>>(on_full_choices());
  for (const auto& c : on_full_choices())
    if (c.value == m.limits.on_full) d->selected = c;
  d->label = "When a storage limit is reached";
  d->id = ui::named_id(kOnFullId);
  d->text_size = d->menu_text_size = 13;
  d->on_select = std::make_shared<std::function<Msg(const Choice&)>>(
      [](const Choice& c) { return StoragePolicyChoice{c.value}; });
  form->push(capture::panel_row<Msg>("When full", std::move(d), p));
  auto age_limit = capture::checkbox<Msg>("Delete captures older than a set age", m.limits.retention,
                                     StorageOnFull{static_cast<std::uint8_t>(m.limits.retention ? 0 : 1)}, p);
  static_cast<button::Button<Msg>&>(*age_limit).id = ui::named_id(kAgeLimitId);  // a check box is a button
  form->push(std::move(age_limit));
  if (m.limits.retention)
    form->push(capture::panel_row<Msg>(
        "Older than", limit_field(m.typed, Num::retention_days, std::to_string(m.limits.days), "Older than"),
        "days", p));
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
  if (!m.open) summary = capture::end_cut(header_summary(m.state, person), capture::kCardWidth - 40 - text_width("Storage & retention", 13), 11);
  top->push(disclosure_header<Msg>("Storage & retention", std::move(summary), ToggleStorageSection{}, p,
                              m.open ? 1.0f : 0.0f));
  if (auto line = usage_text(m.state, person, m.usage); line && (m.open || line->level != Tone::plain)) {
    auto usage = column<Msg>(4);
    usage->push(paragraph<Msg>(line->text, 12, tone_colour(line->level, p)));
    auto bar = std::make_unique<ui::ProgressBar<Msg>>(0.0f, 1.0f, std::clamp(line->fraction, 0.0f, 1.0f));
    bar->bar = line->level == Tone::plain ? p.accent : tone_colour(line->level, p);
    bar->label = line->caption;
    usage->push(std::move(bar));
    top->push(std::move(usage));
  }
  auto card = column<Msg>(12);
  card->push(std::move(top));
  if (m.open) card->push(limits_form(m, p));
  for (const auto& c : policy_text(m.state, person))
    if (m.open || c.tone != Tone::plain) card->push(paragraph<Msg>(c.text, 12, tone_colour(c.tone, p)));
  return card;
}

}  // namespace rudivedava::gui::features::storage_limits
