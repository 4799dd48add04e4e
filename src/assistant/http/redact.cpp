#include "assistant/http/redact.hpp"

#include "aws/sign.hpp"
#include "scrub/known.hpp"
#include "sys/text.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::http {

namespace {

constexpr std::string_view kRedacted = "<redacted>";

std::string without_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

void replace_all(std::string& text, std::string_view from) {
  if (from.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), kRedacted);
    at += kRedacted.size();
  }
}

std::string lower_hex(std::string encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      encoded[i + 1] = sys::ascii_lower(encoded[i + 1]);
      encoded[i + 2] = sys::ascii_lower(encoded[i + 2]);
      i += 2;
    }
  }
  return encoded;
}

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("+-./:=_").find(c) != std::string_view::npos;
}

bool looks_like_credential(std::string_view t) {
  if (t.size() >= 23 && t.starts_with("sk-")) return true;
  if (t.size() >= 39 && t.starts_with("AIza")) return true;
  if (t.size() >= 40 && t.starts_with("eyJ")) {
    std::size_t dots = 0;
    for (char c : t) dots += c == '.';
    if (dots == 2) return true;
  }
  if (t.size() >= 80) {
    bool upper = false, lower = false;
    for (char c : t) {
      upper = upper || (c >= 'A' && c <= 'Z');
      lower = lower || (c >= 'a' && c <= 'z');
    }
    if (upper && lower) return true;
  }
  return false;
}

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string redact_tokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!token_char(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && token_char(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    out += looks_like_credential(token) ? kRedacted : token;
    i = end;
    if (sys::ascii_lower(token) == "bearer" && i < text.size() && white(text[i])) {
      while (i < text.size() && white(text[i])) out.push_back(text[i++]);
      std::size_t word_end = i;
      while (word_end < text.size() && !white(text[word_end]) &&
             std::string_view("\"')],;<>").find(text[word_end]) == std::string_view::npos) {
        if (text[word_end] == '}') {
          ++word_end;
          break;
        }
        ++word_end;
      }
      if (word_end > i) out += kRedacted;
      i = word_end;
    }
  }
  return out;
}

std::string first_characters(std::string text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == count) {
        text.resize(i);
        break;
      }
      ++chars;
    }
  }
  return text;
}

}  // namespace

std::string redact_text(std::string_view input, const std::vector<std::string_view>& secrets) {
  std::string text = without_controls(input);
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    const std::string encoded = aws::uri_encode(secret, true);
    replace_all(text, secret);
    replace_all(text, encoded);
    replace_all(text, lower_hex(encoded));
    replace_all(text, without_controls(secret));
  }
  if (scrub::contains_known_secret(text, secrets)) return std::string(kRedacted);
  text = tools::redact::for_output_text(text);
  text = redact_tokens(text);
  return first_characters(std::move(text), kMaxProviderText);
}

}  // namespace rudivedava::assistant::http
