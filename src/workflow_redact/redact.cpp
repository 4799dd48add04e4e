#include "workflow_redact/redact.hpp"

#include <algorithm>
#include <vector>

#include "media/url.hpp"

namespace rudivedava::workflow {

namespace {

void collect(const json::Value& v, std::vector<const std::string*>& out) {
  if (v.is_string()) {
    out.push_back(v.get_ptr<const std::string*>());
  } else if (v.is_array() || v.is_object()) {
    for (const auto& item : v) collect(item, out);
  }
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out += to;
  }
  if (at == 0) return;
  out.append(text, at);
  text = std::move(out);
}

}  // namespace

std::string redact_error(std::string_view text, const json::Value& value) {
  std::vector<const std::string*> strings;
  collect(value, strings);
  std::stable_sort(strings.begin(), strings.end(),
                   [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  std::string out(text);
  for (const std::string* s : strings) {
    const std::string redacted = media::redact_url(*s);
    if (redacted != *s) replace_all(out, *s, redacted);
  }
  return out;
}

void redact_value(json::Value& value) {
  if (value.is_string()) {
    value = media::redact_url(value.get_ref<const std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& item : value) redact_value(item);
  }
}

}  // namespace rudivedava::workflow
