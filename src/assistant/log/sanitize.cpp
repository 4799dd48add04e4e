// What a value may be in the action log: secrets replaced, images and
// binary words omitted, texts, lists, objects and depth bounded.

#include <algorithm>
#include <array>
#include <string>

#include "assistant/log/log.hpp"
#include "assistant/prompt/prompt.hpp"
#include "hint/unicode.hpp"
#include "scrub/scrub.hpp"
#include "sys/text.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::log {

namespace {

// Depths 0 to 12 are kept; anything at 13, even a plain number, becomes "<omitted>".
constexpr std::size_t kMaxDepth = 13;
constexpr std::size_t kMaxItems = 64;
constexpr std::size_t kGoalLimit = 16'384;
constexpr std::size_t kTextLimit = 4096;
constexpr std::string_view kRedacted = "<redacted>";
constexpr std::string_view kBinary = "<binary omitted>";

// The characters of both the standard and the URL base64 alphabets, with padding.
bool binary_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=' || c == '-' || c == '_';
}

bool is_bearer(std::string_view word) { return sys::iequals_ascii(word, "bearer"); }

// The C0 controls, DEL and the C1 controls.
bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    const auto c = utf8::next_code_point(word, i);
    if (c && control(*c)) return true;
  }
  return false;
}

// Appends the word without its control characters, copying the runs
// between them whole.
void append_without_controls(std::string& out, std::string_view word) {
  std::size_t kept = 0;  // the start of what is not appended yet
  for (std::size_t i = 0; i < word.size();) {
    const std::size_t at = i;
    const auto c = utf8::next_code_point(word, i);
    if (c && control(*c)) {
      out.append(word.substr(kept, at - kept));
      kept = i;
    }
  }
  out.append(word.substr(kept));
}

std::string replace_all(std::string text, std::string_view secret) {
  // An empty text is found at every offset without moving forward, so the loop below would not
  // end.
  if (secret.empty()) return text;
  std::string out;
  std::size_t from = 0;
  // Searches the original text from behind each match, so inserted markers are not searched again.
  // With "ab" as the secret, "xabyab" becomes "x<redacted>y<redacted>".
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, from)) {
    out.append(text, from, at - from);
    out.append(kRedacted);
    from = at + secret.size();
  }
  // Every match moves `from` past 0, so 0 means none was found.
  if (from == 0) return text;
  out.append(text, from);
  // The old text still holds the secret, so it is overwritten before its memory is released.
  sys::zero(text.data(), text.size());
  return out;
}

// Each word followed by at most one white-space character. The words kept
// as they are go out in one piece with the white space between them.
std::string words_cleaned(std::string_view text) {
  std::string out;
  std::size_t copied = 0;     // the text before this offset is in `out`
  std::string_view previous;  // the last non-empty word
  std::size_t word_start = 0;
  auto flush = [&](std::size_t word_end, std::size_t piece_end) {
    const std::string_view word = text.substr(word_start, word_end - word_start);
    std::string_view replacement;  // empty: only its control characters go
    // "Bearer abc" becomes "Bearer <redacted>". The bearer test comes first, so it wins over the
    // two binary ones.
    if (!word.empty() && is_bearer(previous)) {
      replacement = kRedacted;
    } else if (word.size() > 10 && word.starts_with("data:image/")) {
      replacement = kBinary;
    } else if (word.size() >= 128 && std::all_of(word.begin(), word.end(), binary_char)) {
      replacement = kBinary;
    }
    if (!replacement.empty() || has_control(word)) {
      // Brings `out` up to this word before its changed form is added; unchanged words wait for a
      // later copy.
      out.append(text.substr(copied, word_start - copied));
      if (replacement.empty()) {
        append_without_controls(out, word);
      } else {
        out.append(replacement);
      }
      copied = word_end;
    }
    // Empty words, which lie between adjacent white-space characters, do not count, so a bearer
    // word still covers its token across several spaces. The original word is remembered, not its
    // replacement.
    if (!word.empty()) previous = word;
    word_start = piece_end;
  };
  for (hint::WhiteSpace space = hint::next_white_space(text, 0); space.size != 0;
       space = hint::next_white_space(text, word_start))
    flush(space.at, space.at + space.size);
  // A last word without white space after it is not reached by the loop.
  if (word_start < text.size()) flush(text.size(), text.size());
  out.append(text.substr(copied));
  return out;
}

std::string limited(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Leaves 3 bytes for the ellipsis, then moves back while the first byte cut off continues a
  // character. With a limit of 4096 and a four-byte character starting at 4091, the cut goes from
  // 4093 to 4091 and the result has 4094 bytes.
  std::size_t cut = limit - 3;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text.append("\xE2\x80\xA6");
  return text;
}

// The order matters. Exact secrets go first, while the text still matches them byte for byte, and
// the length limit comes last, since a cut could leave part of a secret that the detector no
// longer recognises. If the detector still finds one after scrubbing, the whole text is replaced.
std::string sanitize_text(std::string_view raw, std::string_view key, std::span<const std::string_view> secrets) {
  std::string text = utf8::is_valid(raw) ? std::string(raw) : utf8::lossy(raw);
  for (std::string_view secret : secrets) text = replace_all(std::move(text), secret);
  text = scrub::scrubbed(text);
  if (prompt::contains_secret(text)) return std::string(kRedacted);
  text = words_cleaned(tools::redact::for_output_text(text));
  return limited(std::move(text), key == "goal" ? kGoalLimit : kTextLimit);
}

// Keeps ASCII letters and digits in lower case, so "access_key_id" and "AccessKeyId" both become
// "accesskeyid".
std::string normalized_key(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c + 32));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

// Listed names go whatever their value; the looser patterns spare numbers. "token" with 5 is
// dropped, "max_token" with 5 stays, and "max_token" with a text is dropped. Applies to members of
// objects, not to a record field's own name.
bool dropped(std::string_view key, const json::Value& value) {
  static constexpr std::array<std::string_view, 21> kDropped = {
      "raw",       "wire",        "body",         "data",          "token",           "apikey",
      "secret",    "base64",      "pixels",       "headers",       "password",        "thinking",
      "signature", "credentials", "accesskeyid",  "sessiontoken",  "authorization",   "secretaccesskey",
      "redactedthinking", "reasoningcontent", "reasoningdetails"};
  const std::string k = normalized_key(key);
  if (std::find(kDropped.begin(), kDropped.end(), k) != kDropped.end()) return true;
  if (value.is_number()) return false;
  return k == "reasoning" || k.find("image") != std::string::npos || k.find("secret") != std::string::npos ||
         k.ends_with("token") || k.ends_with("signature");
}

// Takes 32 or more integers from 0 to 255 for raw bytes; a shorter list, or one with any other
// item, is kept as a list.
bool byte_array(const json::Value& array) {
  if (array.size() < 32) return false;
  for (const auto& item : array) {
    if (item.is_number_unsigned()) {
      if (item.get<std::uint64_t>() >= 256) return false;
    } else if (item.is_number_integer()) {
      const auto v = item.get<std::int64_t>();
      if (v < 0 || v >= 256) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Recurses through lists and objects, one depth level each. List items inherit the list's key, so
// texts in a list under "goal" get the goal's length limit.
json::Value sanitize_log_value(const json::Value& value, std::string_view key, std::size_t depth,
                               std::span<const std::string_view> secrets) {
  if (depth >= kMaxDepth) return "<omitted>";
  if (value.is_string()) return sanitize_text(value.get_ref<const std::string&>(), key, secrets);
  if (value.is_array()) {
    // Tested on the whole list, before it is cut to 64 items.
    if (byte_array(value)) return std::string(kBinary);
    json::Value out = json::Value::array();
    for (std::size_t i = 0; i < value.size() && i < kMaxItems; ++i)
      out.push_back(sanitize_log_value(value[i], key, depth + 1, secrets));
    return out;
  }
  if (value.is_object()) {
    json::Value out = json::Value::object();
    std::size_t kept = 0;
    for (auto it = value.begin(); it != value.end() && kept < kMaxItems; ++it) {
      // Dropped members do not use up the 64 places, as `kept` counts only those copied.
      if (dropped(it.key(), it.value())) continue;
      out[it.key()] = sanitize_log_value(it.value(), it.key(), depth + 1, secrets);
      ++kept;
    }
    return out;
  }
  // Numbers, booleans and null pass unchanged.
  return value;
}

}  // namespace rudivedava::assistant::log
