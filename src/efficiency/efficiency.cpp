/*
 * Turns mode words into a Mode and decides whether the process runs smooth or efficient.
 * State::current takes the first source that is set, in the order command line, environment,
 * desktop setting; if that gives Auto, or none is set, host facts and hints decide, and a single
 * reason is enough for efficient. The outcome is kept in an atomic that efficient() reads without
 * the lock. The setters change their source under the lock and reset the atomic to 0, so the next
 * question decides afresh.
 */
#include "efficiency/efficiency.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "sys/text.hpp"

namespace rudivedava::efficiency {

namespace {

// Indexed by the numeric value of Mode, so the order must follow the enum: Smooth 0, Efficient 1,
// Auto 2.
constexpr std::array<std::string_view, 3> kWords = {"smooth", "efficient", "auto"};

// A JSON mode word: exact "smooth" or "efficient", anything else auto.
Mode word_mode(std::string_view word) {
  if (word == "smooth") return Mode::Smooth;
  if (word == "efficient") return Mode::Efficient;
  return Mode::Auto;
}

}  // namespace

std::string_view mode_text(Mode m) { return kWords[static_cast<std::size_t>(m)]; }

json::Value mode_to_value(Mode m) { return json::Value(std::string(mode_text(m))); }

Mode mode_from_str(std::string_view text) {
  text = sys::trim(text);
  if (sys::iequals_ascii(text, "auto")) return Mode::Auto;
  if (sys::iequals_ascii(text, "smooth")) return Mode::Smooth;
  if (sys::iequals_ascii(text, "efficient")) return Mode::Efficient;
  throw Error("efficiency mode must be auto, smooth or efficient");
}

Mode parse_mode_arg(std::string_view text) {
  // Compared exactly, unlike mode_from_str: "Smooth" is a usage error here, while the environment
  // variable accepts it.
  if (std::find(kWords.begin(), kWords.end(), text) == kWords.end()) {
    throw Error::usage(fmt::format(
        "invalid value '{}' for '--efficiency <MODE>' [possible values: auto, smooth, efficient]", text));
  }
  try {
    return mode_from_str(text);
  } catch (const Error&) {
    return Mode::Auto;
  }
}

std::optional<Mode> read_mode(const json::In& in) {
  const json::Value& v = in.value();
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return word_mode(v.get_ref<const std::string&>());
  if (v.is_object()) {
    // The reader's error calls must not return: v.begin() is dereferenced below, which an empty
    // object would not allow.
    if (v.size() != 1) in.invalid_value("map with a single key");
    const json::Loc* loc = in.loc();
    json::In inner(v.begin().value(), loc && !loc->members.empty() ? loc->members[0].loc.get() : nullptr,
                   in.text());
    if (!inner.is_null()) inner.invalid_type("unit variant");
    return word_mode(v.begin().key());
  }
  in.invalid_type("enum Mode");
}

std::optional<Mode> parse_environment_mode(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  std::string_view text = sys::trim(*raw);
  if (text.empty()) return std::nullopt;
  try {
    return mode_from_str(text);
  } catch (const Error&) {
    return Mode::Auto;
  }
}

std::string memory_text(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  // The whole byte count picks the unit before any rounding: 1610612736 gives "1.50 GiB", 512
  // gives "0.5 KiB".
  if (bytes >= (std::uint64_t{1} << 30)) return fmt::format("{:.2f} GiB", b / double(1u << 30));
  if (bytes < (std::uint64_t{1} << 20)) return fmt::format("{:.1f} KiB", b / 1024.0);
  return fmt::format("{:.1f} MiB", b / double(1u << 20));
}

// The lock is held throughout, also while the two input callbacks run, so they must not call a
// locking method of the same State.
Decision State::current() {
  std::lock_guard guard(lock_);
  Decision d;
  std::optional<std::string> source;
  // The first source that is set wins even when it says Auto: with "--efficiency auto", an
  // environment value of "efficient" is not consulted and the host decides.
  if (command_line_) {
    d.mode = *command_line_;
    source = fmt::format("set by --efficiency {}", mode_text(d.mode));
  } else if (auto env = inputs_.environment ? inputs_.environment() : std::nullopt) {
    d.mode = *env;
    source = fmt::format("set by RUDIVEDAVA_EFFICIENCY={}", mode_text(d.mode));
  } else if (desktop_) {
    d.mode = *desktop_;
    source = "set in the desktop settings";
  }
  if (d.mode == Mode::Auto) {
    static const HostFacts kUnknown{};
    // Without a facts source the defaults apply, and their single core already counts as a reason.
    const HostFacts& facts = inputs_.facts ? inputs_.facts() : kUnknown;
    if (facts.cpu_cores <= 2) {
      d.reasons.push_back(fmt::format("{} CPU core{}", facts.cpu_cores, facts.cpu_cores == 1 ? "" : "s"));
    }
    if (facts.memory_total && *facts.memory_total <= (std::uint64_t{2} << 30)) {
      d.reasons.push_back(memory_text(*facts.memory_total) + " of memory");
    }
    // The Linux counterpart of a system low-power mode is the ACPI
    // platform profile.
    if (facts.low_power) d.reasons.push_back("the low-power platform profile is on");
    d.reasons.insert(d.reasons.end(), hints_.begin(), hints_.end());
    d.efficient = !d.reasons.empty();
  } else {
    d.efficient = d.mode == Mode::Efficient;
    // source is filled here, because d.mode starts as Auto and only a source can change it.
    d.reasons.push_back(*source);
  }
  // Stored before the lock is released, so a decision from older sources cannot overwrite a
  // setter's reset to 0.
  cached_.store(d.efficient ? 2 : 1, std::memory_order_release);
  return d;
}

bool State::efficient() {
  switch (cached()) {
    case 1: return false;
    case 2: return true;
    default: return current().efficient;
  }
}

Mode State::for_workers() {
  Decision d = current();
  // An Auto that came out smooth is handed on as Auto, not as Smooth.
  return d.efficient ? Mode::Efficient : d.mode;
}

void State::configure(Mode mode) {
  std::lock_guard guard(lock_);
  command_line_ = mode;
  cached_.store(0, std::memory_order_release);
}

void State::set_desktop_setting(std::optional<Mode> mode) {
  std::lock_guard guard(lock_);
  desktop_ = mode;
  cached_.store(0, std::memory_order_release);
}

void State::hint(std::string_view reason) {
  std::lock_guard guard(lock_);
  // The text is the key: the same reason given twice is kept once, so one clear_hint removes it.
  if (std::find(hints_.begin(), hints_.end(), reason) == hints_.end()) hints_.emplace_back(reason);
  cached_.store(0, std::memory_order_release);
}

void State::clear_hint(std::string_view reason) {
  std::lock_guard guard(lock_);
  std::erase(hints_, reason);
  cached_.store(0, std::memory_order_release);
}

}  // namespace rudivedava::efficiency
