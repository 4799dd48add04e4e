#include "scrub/scrub.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "media/url.hpp"

namespace rudivedava::scrub {
namespace {

void wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

struct Registry {
  std::mutex mutex;
  std::deque<std::string> secrets;  // oldest first
  ~Registry() {
    for (auto& s : secrets) wipe(s);
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

bool ends_word(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || 
         c == '`' || c == '(' || c == ')' || c == ',' || c == ';';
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

}  // namespace

void register_secret(std::string_view secret) {
  if (secret.size() < kMinSecret) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto same = std::find(r.secrets.begin(), r.secrets.end(), secret);
  if (same != r.secrets.end()) {
    std::string moved = std::move(*same);
    r.secrets.erase(same);
    r.secrets.push_back(std::move(moved));
    return;
  }
  r.secrets.emplace_back(secret);
  while (r.secrets.size() > kMaxSecrets) {
    wipe(r.secrets.front());
    r.secrets.pop_front();
  }
}

std::optional<std::string> scrub(std::string_view text) {
  std::string out(text);
  bool changed = false;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Longest first, so a secret that contains another is replaced whole.
    std::vector<const std::string*> order;
    order.reserve(r.secrets.size());
    for (const auto& s : r.secrets) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(),
                     [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    for (const std::string* s : order) {
      std::size_t at = 0;
      while ((at = out.find(*s, at)) != std::string::npos) {
        out.replace(at, s->size(), media::kRedacted);
        at += media::kRedacted.size();
        changed = true;
      }
    }
  }
  if (redact_addresses(out)) changed = true;
  if (!changed) return std::nullopt;
  return out;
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
