/*
 * Turns short declarations into the argument and command records of the grammar, and supplies the
 * checks run on typed values. An argument's id gives its flag and value name; the result is an A,
 * whose setters chain on a temporary until it converts to Arg. A check returns nullopt for
 * accepted text and otherwise the reason for refusal, so a filled optional means failure. The
 * range checks are closures carrying their bounds, and the socket address check builds on the
 * unsigned one.
 */
#include "cli/build.hpp"

#include "sys/text.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rudivedava::cli::build {

namespace {

std::string kebab(std::string id) {
  for (char& c : id) {
    if (c == '_') c = '-';
  }
  return id;
}

std::string upper(std::string id) { return sys::ascii_upper(id); }

}  // namespace

A option(std::string id, std::string help) {
  Arg a;
  // Both names are derived before the id is moved away: max_space gives "max-space" and
  // "MAX_SPACE".
  a.long_flag = kebab(id);
  a.value_name = upper(id);
  a.id = std::move(id);
  a.help = std::move(help);
  return A(std::move(a));
}

A flag(std::string id, std::string help) {
  Arg a;
  // Unlike option, no value name is set here.
  a.long_flag = kebab(id);
  a.id = std::move(id);
  a.help = std::move(help);
  return A(std::move(a));
}

A positional(std::string id, std::string value_name, std::string help) {
  Arg a;
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  a.positional = true;
  return A(std::move(a));
}

std::vector<PossibleValue> words(std::initializer_list<const char*> names) {
  std::vector<PossibleValue> out;
  for (const char* n : names) out.push_back({n, "", {}, false});
  return out;
}

CommandDef command(std::string name, std::string about, std::vector<Arg> args) {
  CommandDef c;
  c.name = std::move(name);
  c.about = std::move(about);
  c.args = std::move(args);
  return c;
}

CommandDef group(std::string name, std::string about, std::vector<CommandDef> commands) {
  CommandDef c = command(std::move(name), std::move(about));
  c.commands = std::move(commands);
  c.subcommand_required = true;
  return c;
}

ValueCheck unsigned_in(std::uint64_t lo, std::uint64_t hi) {
  // The bounds are captured by value because the closure outlives this call.
  return [lo, hi](std::string_view text) -> std::optional<std::string> {
    // One leading plus sign is part of the decimal form, as for every
    // unsigned number the grammar reads.
    if (text.starts_with('+')) text.remove_prefix(1);
    // A lone "+" ends up here too, its sign already removed.
    if (text.empty()) return "cannot parse integer from empty string";
    std::uint64_t n = 0;
    // For an unsigned type from_chars takes no sign at all, so "-1" and "++1" count as invalid
    // digits.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // On overflow p still moves past all the digits, so a too long number followed by a letter is
    // reported as an invalid digit, not as too large.
    if (ec == std::errc::invalid_argument || (ec == std::errc() && p != text.data() + text.size()) ||
        (ec == std::errc::result_out_of_range && p != text.data() + text.size()))
      return "invalid digit found in string";
    if (ec == std::errc::result_out_of_range) return "number too large to fit in target type";
    // Both ends belong to the range: with 0 and 65535, 65535 passes and 65536 gives "65536 is not
    // in 0..65535".
    if (n < lo || n > hi) return std::to_string(n) + " is not in " + std::to_string(lo) + ".." + std::to_string(hi);
    return std::nullopt;
  };
}

ValueCheck signed_in(std::int64_t lo, std::int64_t hi) {
  return [lo, hi](std::string_view text) -> std::optional<std::string> {
    // from_chars reads a minus sign but not a plus, so the plus is removed by hand.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return "cannot parse integer from empty string";
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc::invalid_argument || p != text.data() + text.size()) return "invalid digit found in string";
    if (ec == std::errc::result_out_of_range) return "number too large to fit in target type";
    if (n < lo || n > hi) return std::to_string(n) + " is not in " + std::to_string(lo) + ".." + std::to_string(hi);
    return std::nullopt;
  };
}

std::optional<std::string> check_f64(std::string_view text) {
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string s(text);
  // Decimal forms only: strtod alone would also take hexadecimal numbers.
  // strtod would also skip leading blanks.
  const bool decimal = !s.empty() && s.find_first_of("xX \t\n\v\f\r") == std::string::npos;
  char* end = nullptr;
  (void)std::strtod(s.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5abc" leaves end short of the size
  // and is refused.
  if (!decimal || end != s.c_str() + s.size()) return "invalid float literal";
  return std::nullopt;
}

namespace {

enum class Family { v4, v6 };

bool ip_text(std::string_view ip, Family family) {
  const std::string s(ip);
  // Sixteen bytes hold an IPv6 address, the larger of the two; the bytes are dropped, as only the
  // result counts.
  unsigned char buf[16];
  return ::inet_pton(family == Family::v6 ? AF_INET6 : AF_INET, s.c_str(), buf) == 1;
}

}  // namespace

std::optional<std::string> check_socket_address(std::string_view text) {
  // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:8787"
  // gives "[::1]" and "8787".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return "invalid socket address syntax";
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  Family family = Family::v4;
  // Only brackets select IPv6. Without them "::1:80" leaves the host "::1", which fails as IPv4.
  if (host.starts_with('[') && host.ends_with(']')) {
    host = host.substr(1, host.size() - 2);
    family = Family::v6;
  }
  // unsigned_in yields a reason, hence true, for a bad or empty port. It would accept "+80", so
  // the plus is refused separately.
  if (!ip_text(host, family) || unsigned_in(0, 65535)(port) || port.starts_with('+'))
    return "invalid socket address syntax";
  return std::nullopt;
}

std::optional<std::string> check_ipv4(std::string_view text) {
  if (!ip_text(text, Family::v4)) return "invalid IPv4 address syntax";
  return std::nullopt;
}

std::optional<std::string> check_not_empty(std::string_view text) {
  if (text.empty()) return "a value is required but an empty one was given";
  return std::nullopt;
}

}  // namespace rudivedava::cli::build
