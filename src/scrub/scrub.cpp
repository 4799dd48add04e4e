#include "scrub/scrub.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>

#include "media/url.hpp"
#include "sys/secret.hpp"

namespace rudivedava::scrub {
namespace {

struct Registry {
  std::mutex mutex;
  // Oldest first; each entry zeroes its whole block when it goes.
  std::deque<sys::SecretBuffer> secrets;
};

// Process-wide, not the owner's: the last failure line of a command or a
// worker is scrubbed after its owner has gone, and any error text at any
// layer must reach the one list of secrets.
Registry& registry() {
  static Registry r;
  return r;
}

bool ends_word(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '`' || c == '(' ||
         c == ')' || c == ',' || c == ';';
}

// Every word holding "://" in its redacted address form.
bool redact_addresses(std::string& text) {
  bool changed = false;
  std::size_t from = 0;
  while (true) {
    const std::size_t mark = text.find("://", from);
    if (mark == std::string::npos) break;
    std::size_t start = mark;
    while (start > 0 && !ends_word(text[start - 1])) --start;
    std::size_t end = mark + 3;
    while (end < text.size() && !ends_word(text[end])) ++end;
    const std::string word = text.substr(start, end - start);
    const std::string redacted = media::redact_url(word);
    if (redacted != word) {
      text.replace(start, end - start, redacted);
      changed = true;
      end = start + redacted.size();
    }
    from = std::max(end, mark + 3);
  }
  return changed;
}

// The byte length of the UTF-8 character that begins with c (1 for a
// stray byte), so that a search for overlapping occurrences starts on a
// character boundary.
std::size_t char_length(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

struct Match {
  std::size_t start;
  std::size_t end;
  std::size_t entry;
};
// std::push_heap keeps the largest first; this order makes it the smallest.
bool later(const Match& a, const Match& b) {
  if (a.start != b.start) return a.start > b.start;
  if (a.end != b.end) return a.end > b.end;
  return a.entry > b.entry;
}

// The text with the union of all occurrences of all registered secrets
// replaced, one marker per run of overlapping or touching occurrences;
// nothing when no secret occurs. Runs with the registry lock held.
std::optional<std::string> replace_secrets(const std::deque<sys::SecretBuffer>& secrets, std::string_view text) {
  std::array<Match, kMaxSecrets> heap;
  std::size_t size = 0;
  for (std::size_t i = 0; i < secrets.size() && size < heap.size(); ++i) {
    const std::size_t at = text.find(secrets[i].view());
    if (at == std::string_view::npos) continue;
    heap[size++] = Match{at, at + secrets[i].size(), i};
    std::push_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size), later);
  }
  if (size == 0) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  std::size_t cursor = 0;
  std::size_t region_start = 0;
  std::size_t region_end = 0;
  bool open = false;
  while (size > 0) {
    std::pop_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size), later);
    const Match m = heap[--size];
    const std::string_view secret = secrets[m.entry].view();
    const std::size_t next = text.find(secret, m.start + char_length(secret.front()));
    if (next != std::string_view::npos) {
      heap[size++] = Match{next, next + secret.size(), m.entry};
      std::push_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size), later);
    }
    if (!open) {
      region_start = m.start;
      region_end = m.end;
      open = true;
    } else if (m.start <= region_end) {
      region_end = std::max(region_end, m.end);
    } else {
      out.append(text.substr(cursor, region_start - cursor));
      out.append(media::kRedacted);
      cursor = region_end;
      region_start = m.start;
      region_end = m.end;
    }
  }
  out.append(text.substr(cursor, region_start - cursor));
  out.append(media::kRedacted);
  out.append(text.substr(region_end));
  return out;
}

}  // namespace

void register_secret(std::string_view secret) {
  if (secret.size() < kMinSecret) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A value already held keeps its place: registering again does not make
  // it younger.
  for (const auto& s : r.secrets) {
    if (s.view() == secret) return;
  }
  if (r.secrets.size() == kMaxSecrets) r.secrets.pop_front();  // zeroed as it goes
  r.secrets.emplace_back(secret);
}

std::optional<std::string> scrub(std::string_view text) {
  std::optional<std::string> out;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    out = replace_secrets(r.secrets, text);
  }
  // The common case, a text without secrets or addresses, is never copied.
  if (!out && text.find("://") == std::string_view::npos) return std::nullopt;
  const bool replaced = out.has_value();
  std::string addressed = replaced ? std::move(*out) : std::string(text);
  if (redact_addresses(addressed) || replaced) return addressed;
  return std::nullopt;
}

std::string scrubbed(std::string_view text) {
  auto out = scrub(text);
  return out ? std::move(*out) : std::string(text);
}

std::size_t count() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.secrets.size();
}

}  // namespace rudivedava::scrub
