/*
 * Checks an assistant task's limits against their ranges and converts them to and from JSON. One
 * field table drives both directions, so reading and writing agree on the keys. Reading does not
 * check ranges: a caller must run the validation on what it read. The messages found there can
 * travel in a config error, which joins them into one text.
 */
#include "assistant/limits_defaults/limits.hpp"

#include <cmath>

#include "json/fields.hpp"

namespace rudivedava::assistant::limits_defaults {

namespace {

constexpr auto D = json::Presence::defaulted;

// A new limit needs a row here, or it is neither read nor written. The row order is also the order
// in which write emits the keys.
constexpr json::Field<Limits> kFields[] = {
    json::field<&Limits::max_rounds>("max_rounds", D),
    json::field<&Limits::max_wall_ms>("max_wall_ms", D),
    json::field<&Limits::max_input_tokens>("max_input_tokens", D),
    json::field<&Limits::max_output_tokens>("max_output_tokens", D),
    json::field<&Limits::max_cost_usd>("max_cost_usd", D),
    json::field<&Limits::max_images>("max_images", D),
    json::field<&Limits::max_captures>("max_captures", D),
    json::field<&Limits::max_bytes>("max_bytes", D),
    json::field<&Limits::max_recordings>("max_recordings", D),
    json::field<&Limits::max_recording_ms>("max_recording_ms", D),
    json::field<&Limits::max_data_bytes>("max_data_bytes", D),
    json::field<&Limits::max_setting_changes>("max_setting_changes", D),
    json::field<&Limits::max_consecutive_errors>("max_consecutive_errors", D),
    json::field<&Limits::max_identical_calls>("max_identical_calls", D),
    json::field<&Limits::approval_timeout_ms>("approval_timeout_ms", D),
    json::field<&Limits::min_round_interval_ms>("min_round_interval_ms", D),
};
constexpr json::Record<Limits> kLimits{"struct Limits", kFields, json::Unknown::skip};

// Both ends are included, so 1,000 rounds pass and 1,001 do not. Callers name T explicitly because
// the plain int literals would otherwise clash with the unsigned field in deduction.
template <class T>
bool within(T v, T lo, T hi) {
  return v >= lo && v <= hi;
}

}  // namespace

// Runs through all the checks without stopping at the first failure, so a person sees every
// problem at once. With max_rounds 0 and max_images 2,001 the result holds two messages, rounds
// first.
std::vector<std::string> Limits::validate(const Limits& l) {
  std::vector<std::string> issues;
  auto check = [&](bool ok, const char* message) {
    if (!ok) issues.emplace_back(message);
  };
  check(within<std::uint32_t>(l.max_rounds, 1, 1000), "Enter a round limit from 1 to 1,000.");
  check(within<std::uint64_t>(l.max_wall_ms, 60'000, 86'400'000), "Enter a time limit from 1 minute to 24 hours.");
  check(within<std::uint64_t>(l.max_input_tokens, 1, 50'000'000), "Enter an input-token limit from 1 to 50,000,000.");
  check(within<std::uint64_t>(l.max_output_tokens, 1, 5'000'000), "Enter an output-token limit from 1 to 5,000,000.");
  // An absent cost passes before anything is dereferenced. A present one must be finite, which
  // turns away NaN and infinity; 0 is accepted and differs from having no limit.
  check(!l.max_cost_usd || (std::isfinite(*l.max_cost_usd) && *l.max_cost_usd >= 0 && *l.max_cost_usd <= 500),
        "Enter a cost limit from 0 to 500 US dollars, or leave it empty.");
  // The field is unsigned, so only the upper end needs a test; 0 is a valid choice.
  check(l.max_images <= 2000, "Enter an image limit from 0 to 2,000.");
  check(l.max_captures <= 100'000, "Enter a capture limit from 0 to 100,000.");
  // Only zero is refused here, since the storage budget is not known to this function.
  check(l.max_bytes != 0, "Enter a positive data limit within the storage budget.");
  check(l.max_recordings <= 32, "Enter a recording limit from 0 to 32.");
  check(within<std::uint64_t>(l.max_recording_ms, 1000, 604'800'000),
        "Enter a recording-duration limit from 1 second to 7 days.");
  check(l.max_setting_changes <= 10'000, "Enter a settings-change limit from 0 to 10,000.");
  check(within<std::uint32_t>(l.max_consecutive_errors, 1, 5), "Enter a consecutive-error limit from 1 to 5.");
  check(within<std::uint32_t>(l.max_identical_calls, 1, 3), "Enter an identical-call limit from 1 to 3.");
  check(within<std::uint64_t>(l.approval_timeout_ms, 1000, 86'400'000),
        "Enter an approval timeout from 1 second to 24 hours.");
  check(within<std::uint64_t>(l.min_round_interval_ms, 1000, 86'400'000), "Wait at least 1 second between model rounds.");
  return issues;
}

json::Value Limits::to_value() const {
  json::Value out = json::record_value(*this, kLimits);
  // JSON has no NaN or infinity, so such a cost becomes null, as an absent one does. Assigning the
  // key keeps it present in either case.
  if (!max_cost_usd || !std::isfinite(*max_cost_usd)) out["max_cost_usd"] = nullptr;
  return out;
}

void Limits::write(json::Writer& w) const { json::write_record(w, *this, kLimits); }

// Values come back as they were written in the input, so a max_rounds of 5,000 is returned
// unchanged and is caught only by validate.
Limits Limits::read(const json::In& in) { return json::read_record(in, kLimits); }

Limits Limits::from_text(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

}  // namespace rudivedava::assistant::limits_defaults

namespace rudivedava::assistant::limits {

std::string LimitConfigError::text() const {
  std::string out;
  for (const std::string& issue : issues) {
    // The space goes in only once there is text before it, so there is none at either end, and an
    // empty list gives an empty string.
    if (!out.empty()) out += ' ';
    out += issue;
  }
  return out;
}

Error LimitConfigError::error() const { return Error::with_record(*this, text(), Category::usage); }

}  // namespace rudivedava::assistant::limits
