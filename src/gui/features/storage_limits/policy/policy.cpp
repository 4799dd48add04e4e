/*
 * Works out which storage limits apply and puts them into words. A raw app-wide policy enters
 * through Policy::try_from, and the person's limits through person_policy. effective then merges
 * the two by taking the stricter of each, and the text functions render the result. Those
 * functions look at the PolicyState first, because figures exist only in its Known alternative.
 * Nothing here keeps state between calls, so each text depends only on its arguments.
 */
#include "gui/features/storage_limits/policy/policy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "gui/format/format.hpp"
#include "storage/free_space/free_space.hpp"

namespace rudivedava::gui::features::storage_limits {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kGiB = 1ull << 30, kMiB = 1ull << 20, kKiB = 1ull << 10;

// Compares before adding: kMax - b cannot wrap, whereas a + b could and would then look like a
// small number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

const Policy* known(const PolicyState& s) {
  const auto* k = std::get_if<Known>(&s);
  return k ? &k->policy : nullptr;
}

}  // namespace

// Turns the exception that validate throws into the string alternative, so callers handle a bad
// policy as a value. The on_full word shrinks to a bool here: anything but "delete-oldest" that
// passes validation counts as stopping.
std::variant<Policy, std::string> Policy::try_from(const storage::StoragePolicy& policy) {
  try {
    policy.validate();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return Policy{policy.max_age_seconds, policy.max_bytes, policy.max_files, policy.on_full == "delete-oldest"};
}

storage::StoragePolicy person_policy(const Limits& limits) {
  storage::StoragePolicy p;
  // The product is range-checked as a double because converting a negative, NaN or too large
  // double to an integer is undefined. The upper bound is written out as 2^64, since kMax itself
  // has no exact double. For example, 1.5 GiB becomes 1,610,612,736 bytes.
  const double bytes = std::round(limits.gib * static_cast<double>(kGiB));
  // Written as a negated comparison because every comparison with NaN is false; bytes <= 0 would
  // let NaN through to the cast.
  if (!(bytes > 0)) p.max_bytes = 0;  // negative or not a number
  else if (bytes >= 18446744073709551616.0) p.max_bytes = kMax;
  else p.max_bytes = static_cast<std::uint64_t>(bytes);
  p.max_files = limits.files;
  p.on_full = limits.on_full;
  // The division tests for overflow before multiplying: beyond 213,503,982,334,601 days the age
  // stays at kMax instead of wrapping to a short one. 7 days give 604,800 seconds. With retention
  // off the age stays unset, which means no limit, not zero.
  if (limits.retention) p.max_age_seconds = limits.days > kMax / 86'400 ? kMax : limits.days * 86'400;
  return p;
}

Policy effective(const storage::StoragePolicy& person, const Policy& app) {
  Policy e;
  e.max_bytes = std::min(person.max_bytes, app.max_bytes);
  e.max_files = std::min(person.max_files, app.max_files);
  // An unset age means unlimited, so it must not enter the minimum as a number. With one side set,
  // that side wins; with neither, the result stays unset.
  if (person.max_age_seconds && app.max_age) e.max_age = std::min(*person.max_age_seconds, *app.max_age);
  else e.max_age = person.max_age_seconds ? person.max_age_seconds : app.max_age;
  e.delete_oldest = app.delete_oldest || person.on_full == "delete-oldest";
  return e;
}

std::optional<UsageLine> usage_text(const PolicyState& state, const storage::StoragePolicy& person,
                                    const std::optional<Usage>& usage) {
  const Policy* app = known(state);
  // Without both a known policy and a usage reading there is nothing to measure against, so no
  // line is given rather than one with zeros.
  if (!app || !usage) return std::nullopt;
  const std::uint64_t eff_bytes = std::min(person.max_bytes, app->max_bytes);
  const std::uint64_t eff_files = std::min<std::uint64_t>(person.max_files, app->max_files);
  // The part of the free space that captures may still fill, after the reserve named in the text
  // below. An unknown free figure gives 0 here, but line capacity then ignores it and uses the
  // budget alone.
  const std::uint64_t spare = usage->free ? storage::free_space::spare(*usage->free) : 0;
  // The total that captures could reach on this disk: what they hold already plus what may still
  // be added.
  const std::uint64_t room = saturating_add(usage->used_bytes, spare);
  // The disk can run out before the budget does, so the smaller one is the real capacity. With 2
  // GiB used, 3 GiB spare and a 10 GiB budget, capacity is 5 GiB and the share is 40%, not 20%.
  const std::uint64_t capacity = usage->free && room < eff_bytes ? room : eff_bytes;
  // A capacity of zero counts as full, which also avoids dividing zero by zero. The cap at 1.0
  // covers usage already above a limit that was lowered later.
  const double bytes_share =
      capacity == 0 ? 1.0 : std::min(static_cast<double>(usage->used_bytes) / static_cast<double>(capacity), 1.0);
  const double files_share =
      eff_files == 0 ? 1.0 : std::min(static_cast<double>(usage->used_files) / static_cast<double>(eff_files), 1.0);
  UsageLine line;
  // Whichever limit is nearer decides the meter. 8.5 GiB of 10 GiB with 3,210 of 10,000 files
  // gives 0.85 from the bytes, hence caution.
  line.fraction = static_cast<float>(std::max(bytes_share, files_share));
  line.level = line.fraction >= 0.95f ? Tone::error : line.fraction >= 0.8f ? Tone::caution : Tone::plain;
  // The budget is printed exactly and the usage rounded. It names the budget even where the disk
  // sets the capacity, so the addition below has to explain a fuller meter.
  line.text = fmt::format("{} of {} · {} of {} files", approx_size_text(usage->used_bytes), size_text(eff_bytes),
                          format::thousands(usage->used_files), format::thousands(eff_files));
  if (usage->free) {
    if (room < eff_bytes)
      line.text = fmt::format("{} · {}, left for captures on this disk (saves keep 512 MiB free)", line.text,
                              approx_size_text(spare));
    else line.text = fmt::format("{} · {} free on this disk", line.text, approx_size_text(*usage->free));
  }
  // Built last, because it repeats the text with its disk part. The percentage is rounded while
  // the level is not: 94.6% reads as 95% but is still caution.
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
  // The other two alternatives have returned by now, so std::get cannot throw.
  const Policy& app = std::get<Known>(state).policy;
  const Policy eff = effective(person, app);
  std::vector<Caption> out;
  const std::string a = policy_summary(app), e = policy_summary(eff);
  // Compares the summaries, not the policies: a difference in the on-full action alone does not
  // show in them, and is told by the captions that follow.
  if (a != e) {
    out.push_back({fmt::format("App-wide limits: {}.", a), Tone::plain});
    out.push_back({fmt::format("Effective limits: {}.", e), Tone::plain});
  } else {
    out.push_back({fmt::format("Effective app-wide limits: {}.", a), Tone::plain});
  }
  if (app.delete_oldest && person.on_full != "delete-oldest")
    out.push_back({"App-wide Delete oldest overrides this panel\u2019s Stop setting.", Tone::caution});
  if (eff.delete_oldest)
    out.push_back(
        {"When saving at capacity, permanently deletes the oldest Rudivedava managed files across output "
         "locations.",
         Tone::caution});
  else out.push_back({"At capacity, saving stops and existing files are preserved.", Tone::plain});
  // The same age limit has opposite effects depending on the on-full action: old files are
  // deleted, or their presence stops saving.
  if (eff.max_age) {
    if (eff.delete_oldest)
      out.push_back({fmt::format("When saving, permanently deletes Rudivedava managed files that are at least {} old. "
                                 "Active recordings are protected.",
                                 age_text(*eff.max_age)),
                     Tone::caution});
    else
      out.push_back(
          {fmt::format("Saving stops when a Rudivedava managed file is at least {} old.", age_text(*eff.max_age)),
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

// Exact text: picks the largest unit that divides the size evenly, so 1.5 GiB reads as 1536 in MiB
// and nothing is rounded. Zero is handled first because it divides by every unit and would come
// out as GiB.
std::string size_text(std::uint64_t bytes) {
  if (bytes == 0) return "0 bytes";
  for (auto [unit, name] : {std::pair{kGiB, "GiB"}, std::pair{kMiB, "MiB"}, std::pair{kKiB, "KiB"}})
    if (bytes % unit == 0) return fmt::format("{} {}", format::thousands(bytes / unit), name);
  return fmt::format("{} bytes", format::thousands(bytes));
}

// Rounded text for measured figures, with one decimal in the largest unit reached. One byte below
// 1 GiB therefore reads "1024.0 MiB".
std::string approx_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kTiB = 1ull << 40;
  for (auto [unit, name] :
       {std::pair{kTiB, "TiB"}, std::pair{kGiB, "GiB"}, std::pair{kMiB, "MiB"}, std::pair{kKiB, "KiB"}})
    if (bytes >= unit) return fmt::format("{:.1f} {}", static_cast<double>(bytes) / static_cast<double>(unit), name);
  return fmt::format("{} bytes", bytes);
}

// Uses the largest unit that fits exactly, so no part of the age is lost: 86,400 is one day,
// 90,000 is 25 hours and 90 stays 90 seconds. Zero is kept out of the day test and falls through
// to seconds.
std::string age_text(std::uint64_t s) {
  if (s != 0 && s % 86'400 == 0) return format::plural(s / 86'400, "day", "days");
  if (s >= 3'600 && s % 3'600 == 0) return format::plural(s / 3'600, "hour", "hours");
  if (s >= 60 && s % 60 == 0) return format::plural(s / 60, "minute", "minutes");
  return format::plural(s, "second", "seconds");
}

}  // namespace rudivedava::gui::features::storage_limits
