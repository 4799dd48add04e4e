/*
 * Hides secrets and private details in text and JSON, in two forms. The output form puts kMarker
 * in place of user information in URLs, RTMP stream keys, access keys and the values of secret
 * JSON keys. The model form starts from the output form of each string, cuts URLs other than file
 * URLs down to scheme and host, and abbreviates the home folder to "~"; in JSON it first removes
 * sensitive members altogether. Whole-text passes and passes over single tokens alternate, and
 * their order matters.
 */
#include "tools_redact/redact.hpp"

#include <cstdlib>
#include <optional>

#include "hint/unicode.hpp"
#include "media/url.hpp"
#include "utf8/utf8.hpp"
#include "workflow_redact/redact.hpp"

namespace rudivedava::tools::redact {

namespace {

// ---- characters -------------------------------------------------------------

// Length of the White_Space character at byte i, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  // Decoding moves a copy of i, so the difference is the character's length in bytes.
  std::size_t next = i;
  const auto code = utf8::next_code_point(s, next);
  return code && hint::is_white_space(*code) ? next - i : 0;
}

bool has_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (space_at(s, i) != 0) return true;
  }
  return false;
}

// Whether the character that ends just before byte i is white space.
bool space_before(std::string_view s, std::size_t i) {
  std::size_t start = i;
  // White space takes at most three bytes in UTF-8. For U+3000 (E3 80 80) the loop passes two
  // continuation bytes and stops at E3; the character found must then end exactly at i.
  for (int k = 0; k < 3 && start > 0; ++k) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  const std::size_t n = space_at(s, start);
  return n != 0 && start + n == i;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_key_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_scheme_char(char c) { return is_alnum(c) || c == '+' || c == '-' || c == '.'; }

// The result is a view of buffer, which must outlive it and stay unchanged.
std::string_view lower_scheme_of(std::string_view url, std::size_t sep, std::string& buffer) {
  buffer.assign(url.substr(0, sep));
  for (char& c : buffer) c = media::ascii_lower(c);
  return buffer;
}

// ---- passes -------------------------------------------------------------------

// Everything between "://" and the last "@" of the authority, which is not
// cut at white space.
std::string user_information_pass(std::string text) {
  std::size_t from = 0;
  for (std::size_t sep; (sep = text.find("://", from)) != std::string::npos;) {
    const std::size_t start = sep + 3;
    std::size_t end = text.find_first_of("/?#", start);
    if (end == std::string::npos) end = text.size();
    const std::size_t at = std::string_view(text).substr(start, end - start).rfind('@');
    // User information that is already the marker is left alone, so a second run changes nothing.
    if (at == std::string_view::npos || std::string_view(text).substr(start, at) == kMarker) {
      from = start;
      continue;
    }
    text.replace(start, at, kMarker);
    from = start + kMarker.size();  // the "@"
  }
  return text;
}

// Twenty capital letters and digits starting with a key prefix, not glued
// to a letter or digit before them.
std::string access_key_pass(std::string text) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t a = text.find("AKIA", from);
    const std::size_t b = text.find("ASIA", from);
    // npos is the largest value, so min picks the prefix that was found, and gives npos only when
    // neither was.
    const std::size_t at = std::min(a, b);
    if (at == std::string::npos) return text;
    std::size_t end = at;
    while (end < text.size() && is_key_char(text[end])) ++end;
    // The whole run of capitals and digits must be 20 long; a run of 21 is no key. Either way the
    // search goes on after the run, which has at least the four prefix characters, so the loop
    // moves forward.
    if (end - at == 20 && (at == 0 || !is_alnum(text[at - 1]))) {
      text.replace(at, 20, kMarker);
      end = at + kMarker.size();
    }
    from = end;
  }
}

std::string output_url(std::string_view url) {
  std::string out = media::redact_url(url);
  const std::size_t sep = out.find("://");
  if (sep == std::string::npos) return out;
  std::string buffer;
  const std::string_view scheme = lower_scheme_of(out, sep, buffer);
  if (scheme != "rtmp" && scheme != "rtmps") return out;
  std::size_t authority_end = out.find_first_of("/?#", sep + 3);
  if (authority_end == std::string::npos) authority_end = out.size();
  std::size_t path_end = out.find_first_of("?#", authority_end);
  if (path_end == std::string::npos) path_end = out.size();
  // Extra slashes before the application name are skipped, so they cannot pass for the one that
  // separates it from the key.
  std::size_t app_start = authority_end;
  while (app_start < path_end && out[app_start] == '/') ++app_start;
  const std::size_t slash = out.find('/', app_start);
  if (slash == std::string::npos || slash >= path_end) return out;
  if (slash == app_start || slash + 1 == path_end) return out;  // no application name or no key
  std::string shown = out.substr(0, authority_end);
  shown += '/';
  shown.append(out, app_start, slash - app_start);
  shown += '/';
  shown += kMarker;
  shown.append(out, path_end, std::string::npos);
  return shown;
}

struct Home {
  std::string text;  // trailing separators taken off; empty: no home folder
};

std::optional<std::string> raw_home() {
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == '\0') return std::nullopt;
  const std::string_view v(h);
  // With "/" as home, abbreviating would turn unrelated paths into "~" paths.
  if (v.find_first_not_of('/') == std::string_view::npos) return std::nullopt;  // the root folder
  return std::string(v);
}

Home abbreviation_home() {
  auto h = raw_home();
  if (!h || !utf8::is_valid(*h)) return {};
  std::string t = std::move(*h);
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return {std::move(t)};
}

bool opens_path(char c) {
  switch (c) {
    // The colon opens a path but does not close one, and "/" closes one but does not open it.
    case '"': case '\'': case '(': case ')': case ',': case ':': case ';': case '[': case ']': case '`': return true;
    default: return false;
  }
}

bool closes_path(char c) {
  switch (c) {
    case '/': case '"': case '\'': case '(': case ')': case ',': case ';': case '[': case ']': case '`': return true;
    default: return false;
  }
}

std::string abbreviate(std::string text, const Home& home) {
  const std::string& h = home.text;
  if (h.empty()) return text;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(h, from)) != std::string::npos;) {
    const std::size_t end = at + h.size();
    // Both ends must be boundaries: "/home/u" is not replaced in "/home/user" or "/mnt/home/u",
    // while "/home/u/a" becomes "~/a".
    const bool before = at == 0 || opens_path(text[at - 1]) || space_before(text, at);
    const bool after = end == text.size() || closes_path(text[end]) || space_at(text, end) != 0;
    if (before && after) {
      text.replace(at, h.size(), "~");
      from = at + 1;
    } else {
      from = end;
    }
  }
  return text;
}

// Expects a URL with "://" in it, which url_scan guarantees.
std::string model_url(std::string_view url, const Home& home) {
  const std::size_t sep = url.find("://");
  std::string buffer;
  if (lower_scheme_of(url, sep, buffer) == "file") {
    std::string path;
    try {
      path = media::local_file_path(url);
    } catch (const std::exception&) {
      return std::string(url);
    }
    const std::string text = utf8::lossy(path);
    std::string shown = abbreviate(text, home);
    if (shown == text) return std::string(url);
    return "file:" + shown;
  }
  std::size_t authority_end = url.find_first_of("/?#", sep + 3);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  std::string_view authority = url.substr(sep + 3, authority_end - sep - 3);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string out(url.substr(0, sep + 3));
  out += authority;
  return out;
}

// The URLs of one token, each replaced by form(url), punctuation after a
// URL left after it.
template <class Form>
std::string url_scan(std::string_view token, Form&& form) {
  std::string out;
  // Everything before i has already been written to out, and i only moves forward.
  std::size_t i = 0;
  for (std::size_t sep; (sep = token.find("://", i)) != std::string_view::npos;) {
    std::size_t start = sep;
    while (start > i && is_scheme_char(token[start - 1])) --start;
    // No scheme stands before this "://", so it is copied and the search goes on after it.
    if (start == sep) {
      out.append(token.substr(i, sep + 3 - i));
      i = sep + 3;
      continue;
    }
    std::size_t end = token.find_first_of("\"'`", sep + 3);
    if (end == std::string_view::npos) end = token.size();
    std::size_t url_end = end;
    while (url_end > sep + 3) {
      const char c = token[url_end - 1];
      if (c != '.' && c != ',' && c != ';' && c != ':' && c != '!' && c != '?' && c != ')') break;
      --url_end;
    }
    out.append(token.substr(i, start - i));
    out += form(token.substr(start, url_end - start));
    out.append(token.substr(url_end, end - url_end));
    // A further "://" before the end belongs to the URL just handled and is not scanned again.
    i = end;
  }
  out.append(token.substr(i));
  return out;
}

// Rewrites each token by rule(token) when it may hold something to hide,
// copying the white space between tokens exactly.
template <class Rule>
std::string token_pass(std::string_view text, Rule&& rule) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::size_t n = space_at(text, i)) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && space_at(text, end) == 0) ++end;
    // The rule writes to out itself and must append the token even when it leaves it unchanged, or
    // the token is lost.
    rule(out, text.substr(i, end - i));
    i = end;
  }
  return out;
}

bool may_hold_secret(std::string_view text) {
  // Lists what sets off the passes in output_text. A pass that reacts to something new needs its
  // trigger here too, or texts without the old triggers never reach it.
  return text.find("://") != std::string_view::npos || text.find('?') != std::string_view::npos ||
         text.find("AKIA") != std::string_view::npos || text.find("ASIA") != std::string_view::npos;
}

std::string output_text(std::string_view text) {
  if (!may_hold_secret(text)) return std::string(text);
  std::string out = user_information_pass(std::string(text));
  out = token_pass(out, [](std::string& o, std::string_view token) {
    if (token.find("://") != std::string_view::npos) {
      o += url_scan(token, output_url);
    } else if (token.find('?') != std::string_view::npos) {
      o += media::redact_url(token);
    } else {
      o.append(token);
    }
  });
  return access_key_pass(std::move(out));
}

std::string output_string(const std::string& text) {
  // A string without white space is first treated as one URL. url_scan would end it at a quote or
  // take off its last punctuation, while redact_url sees it complete here.
  if (has_space(text)) return output_text(text);
  if (!may_hold_secret(text)) return text;
  return output_text(media::redact_url(text));
}

// A text already in output form, in model form: each token's URLs in their
// model form and its access keys hidden, then the home folder abbreviated.
std::string model_from_output(std::string out, const Home& home) {
  if (out.find("://") != std::string::npos || out.find("AKIA") != std::string::npos ||
      out.find("ASIA") != std::string::npos) {
    out = token_pass(out, [&](std::string& o, std::string_view token) {
      // Access keys are looked for again after url_scan, because the path model_url writes for a
      // file URL is new text that the output passes have not seen.
      o += access_key_pass(url_scan(token, [&](std::string_view url) { return model_url(url, home); }));
    });
  }
  return abbreviate(std::move(out), home);
}

template <class Fn>
void each_string(json::Value& v, Fn& fn) {
  if (v.is_string()) {
    auto& s = v.get_ref<std::string&>();
    s = fn(s);
  } else if (v.is_array() || v.is_object()) {
    // Iterating over an object visits its values, so the key names themselves are not rewritten.
    for (auto& item : v) each_string(item, fn);
  }
}

void hide_secret_keys(json::Value& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& k = it.key();
      // Matches these exact names, in lower case. The whole value is replaced whatever its type,
      // so a number or an object also becomes the marker string.
      if (k == "access_key_id" || k == "password" || k == "secret") {
        it.value() = std::string(kMarker);
      } else {
        hide_secret_keys(it.value());
      }
    }
  } else if (v.is_array()) {
    for (auto& item : v) hide_secret_keys(item);
  }
}

bool sensitive_name(std::string_view name) {
  std::string n;
  for (char c : name) {
    // Case and punctuation are dropped first, so "Device-ID" is compared as "deviceid".
    if (is_alnum(c)) n.push_back(media::ascii_lower(c));
  }
  // The size test comes first because the unsigned subtraction would wrap for a name shorter than
  // the tail.
  auto ends = [&](std::string_view tail) { return n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0; };
  return n.find("serial") != std::string::npos || ends("address") || n.find("subnetmask") != std::string::npos ||
         ends("gateway") || n == "gevscda" || n == "gevmcda" || n == "deviceid";
}

void prune(json::Value& v) {
  if (v.is_array()) {
    for (auto& item : v) prune(item);
    return;
  }
  if (!v.is_object()) return;
  auto name = v.find("name");
  if (name != v.end() && name->is_string() && sensitive_name(name->get_ref<const std::string&>())) {
    // The name stays, so the reader still learns that the setting exists: a member named
    // "DeviceSerialNumber" with a value keeps only the name of the two.
    for (const char* k : {"value", "before", "after", "choices", "error"}) v.erase(k);
  }
  // Removed whatever "name" says. Erasing a key that is absent does nothing, and the recursion
  // comes last so that it does not walk through removed parts.
  for (const char* k : {"auth", "serial", "secret", "profile", "address", "password", "access_key_id"}) v.erase(k);
  for (auto& item : v) prune(item);
}

}  // namespace

std::string for_output_text(std::string_view text) { return output_text(text); }

json::Value for_output(json::Value value) {
  hide_secret_keys(value);
  // each_string takes the function by non-const reference, so the lambda needs a name.
  auto rule = [](const std::string& s) { return output_string(s); };
  each_string(value, rule);
  return value;
}

std::string for_output_error(std::string_view text, const json::Value& arguments) {
  return output_text(workflow::redact_error(text, arguments));
}

std::string for_model_text(std::string_view text) { return model_from_output(output_text(text), abbreviation_home()); }

json::Value for_model(json::Value value) {
  const Home home = abbreviation_home();
  // No call to hide_secret_keys is needed: the three keys it marks are among those prune removes
  // at each level.
  prune(value);
  // The home folder is read once above and shared by all strings of the value.
  auto rule = [&](const std::string& s) { return model_from_output(output_string(s), home); };
  each_string(value, rule);
  return value;
}

std::string home_path(std::string_view path) { return abbreviate(utf8::lossy(path), abbreviation_home()); }

std::string expand_home(std::string_view text) {
  const auto home = raw_home();
  // Starts from the untrimmed home folder, unlike abbreviation_home, and a home of "/" counts as
  // none, which leaves "~" as typed.
  if (!home || text.empty()) return std::string(text);
  if (text == "~") return utf8::lossy(*home);
  // substr(1) keeps the slash: with /home/u as home, "~/a" gives "/home/u/a". A form such as
  // "~name/a" is returned unchanged.
  if (text.starts_with("~/")) return utf8::lossy(*home) + std::string(text.substr(1));
  return std::string(text);
}

}  // namespace rudivedava::tools::redact
