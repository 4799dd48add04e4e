/*
 * Parses and orders semantic versions, and parses, joins and vets http and https addresses. Text
 * comes in as views and goes out as owned values, with a refusal given as an empty optional or
 * false. Address work rests on Url::parse: join uses it for absolute links, and link_allowed uses
 * it to demand the normalised form before comparing prefixes by bytes. No state is shared, so
 * calls may come in any order.
 */
#include "updates/version.hpp"

#include <charconv>

#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::updates {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Refuses leading zeros, so "0" passes and "01" does not, and refuses a number beyond 64 bits,
// because from_chars then reports an error.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Dot-separated identifiers, each non-empty and of [0-9A-Za-z-].
template <class F>
bool each_identifier(std::string_view s, F&& f) {
  // A trailing or doubled dot leaves an empty piece, which is refused, so "a." and "a..b" both
  // fail. f can stop the walk by returning false.
  while (true) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
    }
    if (!f(id)) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// White space (Unicode White_Space), control characters and backslashes.
bool refused_character(char32_t c) {
  if (c <= 0x20 || (c >= 0x7f && c <= 0x9f) || c == '\\') return true;
  switch (c) {
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

bool has_refused_character(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = utf8::next_code_point(text, i);
    if (c && refused_character(*c)) return true;
  }
  return false;
}

bool dotted_quad_127(std::string_view host) {
  int parts = 0;
  std::uint64_t first = 0;
  while (true) {
    auto dot = host.find('.');
    std::string_view p = host.substr(0, dot);
    if (p.empty() || p.size() > 3) return false;
    for (char c : p) {
      if (!is_digit(c)) return false;
    }
    unsigned v = 0;
    std::from_chars(p.data(), p.data() + p.size(), v);
    if (v > 255) return false;
    if (parts == 0) first = v;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  // Build metadata is cut off first, because it may itself contain a dash that would otherwise be
  // taken for the start of the pre-release: "1.2.3+a-b" has none.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!each_identifier(text.substr(plus + 1), [](std::string_view) { return true; })) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view core = text, pre;
  bool has_pre = false;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    has_pre = true;
  }
  Version v;
  std::uint64_t* slots[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = parse_number(core.substr(0, dot));
    if (!n) return std::nullopt;
    *slots[i] = *n;
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  if (has_pre) {
    bool ok = each_identifier(pre, [&](std::string_view id) {
      // All-digit identifiers are stored as numbers so that they compare by value, rc.10 above
      // rc.9, while "rc1" stays text. Leading zeros are refused only in the numeric kind.
      bool numeric = true;
      for (char c : id) numeric = numeric && is_digit(c);
      if (!numeric) {
        v.pre.emplace_back(std::string(id));
        return true;
      }
      auto n = parse_number(id);
      if (!n) return false;
      v.pre.emplace_back(*n);
      return true;
    });
    if (!ok) return std::nullopt;
  }
  return v;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (pre.empty() || other.pre.empty()) return pre.empty() <=> other.pre.empty();
  // The first differing identifier decides. Numbers rank below text, and text compares by bytes;
  // when one list is a prefix of the other, the longer one ranks higher, so 1.0.0-a is below
  // 1.0.0-a.1.
  for (std::size_t i = 0; i < pre.size() && i < other.pre.size(); ++i) {
    const auto& a = pre[i];
    const auto& b = other.pre[i];
    if (a.index() != b.index()) return a.index() == 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a.index() == 0) {
      if (auto c = std::get<0>(a) <=> std::get<0>(b); c != 0) return c;
    } else if (auto c = std::get<1>(a).compare(std::get<1>(b)); c != 0) {
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  return pre.size() <=> other.pre.size();
}

std::optional<Url> Url::parse(std::string_view text) {
  if (has_refused_character(text)) return std::nullopt;
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string scheme = sys::ascii_lower(text.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  // The authority ends at the first slash, question mark or hash. One with an @ in it is refused,
  // so user information cannot stand in front of the host.
  auto end = rest.find_first_of("/?#");
  std::string_view authority_raw = rest.substr(0, end);
  if (authority_raw.empty() || authority_raw.find('@') != std::string_view::npos) return std::nullopt;
  std::string authority = sys::ascii_lower(authority_raw);
  std::string_view host;
  // An IPv6 host keeps its brackets, as its own colons would otherwise be read as the start of a
  // port.
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = std::string_view(authority).substr(0, close + 1);
  } else {
    host = std::string_view(authority).substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  Url u;
  u.loopback = host == "localhost" || host == "[::1]" || dotted_quad_127(host);
  u.origin = scheme + "://" + authority;
  u.path = end == std::string_view::npos ? std::string("/") : std::string(rest.substr(end));
  u.text = u.origin + u.path;
  return u;
}

std::optional<std::string> Url::join(std::string_view link) const {
  if (link.empty() || link.starts_with("//")) return std::nullopt;
  if (has_refused_character(link)) return std::nullopt;
  std::string result;
  if (link.find("://") != std::string_view::npos) {
    auto u = Url::parse(link);
    if (!u) return std::nullopt;
    result = u->text;
  } else {
    if (link.find(':') != std::string_view::npos && link[0] != '.' && link[0] != '/') return std::nullopt;
    if (link[0] == '/') {
      result = origin + std::string(link);
    } else {
      // A relative link replaces the last path segment: base "/a/list.json?x" loses its query,
      // then its file name, and "b" gives "/a/b".
      std::string_view base = path;
      base = base.substr(0, base.find_first_of("?#"));
      auto slash = base.rfind('/');
      base = slash == std::string_view::npos ? std::string_view{} : base.substr(0, slash);
      result = origin + std::string(base) + "/" + std::string(link);
    }
  }
  // Dot segments are refused rather than resolved, in absolute links too. The query and fragment
  // are cut off first, since dots there do not move the path.
  std::string_view check = result;
  check = check.substr(check.find("://") + 3);
  check = check.substr(0, check.find_first_of("?#"));
  while (true) {
    auto slash = check.find('/');
    std::string_view piece = check.substr(0, slash);
    if (piece == "." || piece == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    check.remove_prefix(slash + 1);
  }
  return result;
}

bool link_allowed(std::string_view address, std::optional<std::string_view> override_origin) {
  auto u = Url::parse(address);
  if (!u || u->text != address) return false;
  if (address.starts_with(kSitePrefix) || address.starts_with(kReleasePagesPrefix)) return true;
  if (override_origin) {
    // The added slash ends the origin, so one with port 80 does not match an address with port
    // 8080.
    std::string prefix = std::string(*override_origin) + "/";
    return address.starts_with(prefix);
  }
  return false;
}

}  // namespace rudivedava::updates
