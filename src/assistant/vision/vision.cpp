/*
 * Decides whether a model gets camera images and in which style. VisionCache::resolve takes an
 * answer from a model list if it can, otherwise from the cache, and hands it to the free resolve,
 * which weighs it against the user's setting and falls back to rules on the model id. Throughout,
 * an empty optional means "no answer" and must stay distinct from false, because only no answer
 * lets the next source be asked. The cache's entries are shared state behind a mutex.
 */
#include "assistant/vision/vision.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "sys/text.hpp"

namespace rudivedava::assistant::vision {

namespace {

// The search resumes after the inserted text, so a replacement that contains the pattern cannot
// loop forever. The pattern must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

bool is(ProviderId p, std::string_view id) { return p.id() == id; }

// Without a colon, find gives npos and substr returns the whole text.
std::string_view before_colon(std::string_view s) { return s.substr(0, s.find(':')); }

bool starts_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return s.starts_with(p); });
}
bool equals_any(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Reduces provider spellings to one form for vision_by_id. The tag after a colon goes first, then
// the path up to the last slash, then the dotted versions are restored: on fireworks,
// "models/GLM-5p3" becomes "glm-5.3".
std::string normalised(ProviderId provider, std::string_view model) {
  std::string id = sys::ascii_lower(model);
  if (is(provider, "ollama") || is(provider, "huggingface")) id = std::string(before_colon(id));
  if (const std::size_t slash = id.rfind('/'); slash != std::string::npos) id = id.substr(slash + 1);
  if (is(provider, "fireworks")) {
    replace_all(id, "5p3", "5.3");
    replace_all(id, "v4p1", "v4.1");
    replace_all(id, "3p8", "3.8");
    replace_all(id, "2p4t", "2.4t");
  }
  return id;
}

// Walks nested objects by key. Null means that a step was missing or was not an object.
const json::Value* at_pointer(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* cur = &v;
  for (std::string_view key : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

std::optional<bool> boolean(const json::Value* v) {
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// A list without the text is a definite false, even when empty; a missing or non-list value is no
// answer.
std::optional<bool> holds_text(const json::Value* v, std::string_view text) {
  if (v == nullptr || !v->is_array()) return std::nullopt;
  return std::any_of(v->begin(), v->end(), [&](const json::Value& e) { return e.is_string() && e.get_ref<const std::string&>() == text; });
}

bool text_equal(const json::Value& object, std::string_view key, std::string_view text) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

// The model's own entry of a model list, or the document itself.
const json::Value* model_entry(const json::Value& doc, std::string_view model) {
  if (doc.is_object()) {
    auto list = doc.find("data");
    // "models" is looked up only when "data" is absent.
    if (list == doc.end()) list = doc.find("models");
    if (list != doc.end() && list->is_array()) {
      for (const json::Value& element : *list) {
        if (!element.is_object()) continue;
        const bool has_id = element.contains("id");
        // "key" counts only for entries without an "id", so an entry with a different id cannot
        // match through its key.
        if (has_id ? text_equal(element, "id", model) : text_equal(element, "key", model)) return &element;
      }
      // A model absent from the list gives no answer rather than a "no", leaving the cache and the
      // id rules to decide.
      return nullptr;
    }
    // A single-model document is refused if its id names another model; one without a text id is
    // taken to describe the model asked for.
    auto id = doc.find("id");
    if (id != doc.end() && id->is_string() && id->get_ref<const std::string&>() != model) return nullptr;
  }
  return &doc;
}

// Forces kNoImages whenever images is false, so the two fields cannot disagree.
VisionDecision decision(bool images, VisionSetting setting, std::uint8_t support, std::uint8_t source,
                        std::uint8_t style) {
  VisionDecision d;
  d.images = images;
  d.setting = static_cast<std::uint8_t>(setting);
  d.support = support;
  d.source = source;
  d.image_style = images ? style : kNoImages;
  return d;
}

}  // namespace

VisionKey VisionKey::make(ProviderId provider, std::string_view model, std::string_view endpoint_url) {
  std::string_view url = endpoint_url;
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return {std::string(model), std::string(url), provider};
}

// Equal keys must hash alike, so a field may be mixed in here only if equality compares it too.
// The unsigned arithmetic may wrap, which is well defined.
std::size_t VisionKeyHash::operator()(const VisionKey& key) const noexcept {
  const std::size_t h = std::hash<std::string>{}(key.model) * 31 + std::hash<std::string>{}(key.base_url);
  return h * 31 + key.provider.index();
}

std::optional<bool> VisionCache::get(const VisionKey& key, std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // An entry is already stale at its exact expiry time. It is removed here, so a lookup can change
  // the map.
  if (it->second.expires_at <= now_ms) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.vision;
}

void VisionCache::insert(VisionKey key, bool vision, std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  // Stale entries go first, so a live one is evicted only if the cache is still full afterwards.
  std::erase_if(entries_, [&](const auto& e) { return e.second.expires_at <= now_ms; });
  // Updating a key already present does not grow the map, so it evicts nothing.
  if (entries_.size() >= kCacheEntries && !entries_.contains(key)) {
    // The entry closest to expiry makes room, found by a linear scan.
    auto first = std::min_element(entries_.begin(), entries_.end(),
                                  [](const auto& a, const auto& b) { return a.second.expires_at < b.second.expires_at; });
    entries_.erase(first);
  }
  // Near the top of the range the expiry is clamped; a wrapped sum would be a small time and the
  // new entry would look stale at once.
  const std::uint64_t expires = now_ms > std::numeric_limits<std::uint64_t>::max() - kCacheLifeMs
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : now_ms + kCacheLifeMs;
  entries_[std::move(key)] = Entry{expires, vision};
}

std::size_t VisionCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

VisionDecision VisionCache::resolve(const VisionKey& key, VisionSetting setting, const json::Value* model_list,
                                    std::uint64_t now_ms) {
  std::optional<bool> answer;
  // A definite answer from the list beats the cached one and renews it with a new lifetime. This
  // happens whatever the setting is, so the answer is there if the setting returns to auto.
  if (model_list != nullptr) answer = metadata_vision(key.provider, key.model, *model_list);
  if (answer) {
    insert(key, *answer, now_ms);
  } else {
    answer = get(key, now_ms);
  }
  // The qualifier is needed because the member of the same name hides the free function.
  return vision::resolve(key.provider, key.model, setting, answer);
}

std::uint8_t image_style(ProviderId provider, std::string_view model) {
  const auto& entry = provider::entry(provider);
  switch (entry.protocol) {
    case provider::WireProtocol::chat:
      // A chat provider without compat data gets placement 1.
      return entry.compat ? static_cast<std::uint8_t>(entry.compat->tool_image_placement) : 1;
    case provider::WireProtocol::responses:
    case provider::WireProtocol::messages:
      return 0;
    case provider::WireProtocol::generate:
      // Vertex AI speaks Messages to Claude models.
      return is(provider, "vertex") && model.starts_with("claude-") ? 0 : 3;
    case provider::WireProtocol::converse:
      // Searches inside the id instead of at its start, since these ids can carry a region prefix
      // such as "us.". Case matters here, unlike in vision_by_id.
      return contains(model, "anthropic.claude") || contains(model, "amazon.nova") ? 0 : 3;
  }
  return kNoImages;
}

// The order sets the priority: the fixed "no" for apple_foundation_models beats even the setting
// "on", and the setting beats any known answer. Only auto looks at known, then at the id rules,
// and with neither the images stay off with support 2.
VisionDecision resolve(ProviderId provider, std::string_view model, VisionSetting setting, std::optional<bool> known) {
  if (is(provider, "apple_foundation_models")) return decision(false, setting, 0, kByRules, kNoImages);
  if (setting == VisionSetting::off) return decision(false, setting, 0, kBySetting, kNoImages);
  if (setting == VisionSetting::on) return decision(true, setting, 1, kBySetting, image_style(provider, model));
  std::uint8_t source = kByMetadata;
  if (!known) {
    known = vision_by_id(provider, model);
    source = kByRules;
  }
  if (!known) return decision(false, setting, 2, kNoAnswer, kNoImages);
  if (!*known) return decision(false, setting, 0, source, kNoImages);
  return decision(true, setting, 1, source, image_style(provider, model));
}

// Builds the decision to use after images were refused: images off and support back to unknown,
// with the user's setting kept.
VisionDecision refused(ProviderId provider, const VisionDecision& before) {
  VisionDecision d;
  d.images = false;
  d.setting = before.setting;
  d.support = 2;
  d.source = is(provider, "apple_foundation_models") ? kByRules : kRefused;
  d.image_style = kNoImages;
  return d;
}

// The first match wins, so narrow rules must stay above the broad ones they carve out of.
// "glm-5.3-flash" is true only because it is tested before the "glm-5.3-" prefix, and
// "qwen3.7-max" is false only because it comes before "qwen3.7-".
std::optional<bool> vision_by_id(ProviderId provider, std::string_view model) {
  const std::string n = normalised(provider, model);
  // The view borrows from n, which must outlive it.
  const std::string_view id = n;
  if (id.starts_with("gpt-oss")) return false;
  if (id.starts_with("deepseek-v4-pro")) return false;
  if (id.starts_with("minimax-m2")) return false;
  if (id == "qwen3.7-max") return false;
  if (id.starts_with("qwen3.8-2.4t")) return false;
  if (id.starts_with("glm-5.3-flash")) return true;
  if (id.starts_with("glm-5v")) return true;
  if (equals_any(id, {"glm-5", "glm-5.1", "glm-5.2", "glm-5.3"}) || id.starts_with("glm-5.3-")) return false;
  // Speech, image and live variants of these families return a definite false here and do not
  // reach later rules.
  if (starts_any(id, {"gemini-3", "gemini-4"}))
    return !(contains(id, "-tts") || contains(id, "-image") || contains(id, "-live"));
  if (id.starts_with("claude-")) return true;
  if (contains(id, "anthropic.claude-")) return true;
  if (starts_any(id, {"gpt-6", "gpt-5.6"})) return true;
  if (starts_any(id, {"kimi-k3", "kimi-k2.5", "kimi-k2.6", "kimi-k2.7"})) return true;
  if (id == "deepseek-flash" || id.starts_with("deepseek-v4.1-flash")) return true;
  if (starts_any(id, {"qwen3.5-", "qwen3.6-", "qwen3.7-", "qwen3.8-", "qwen-3.8-27b"})) return true;
  // The tag was cut off for this provider, so "qwen3.8:27b" arrives as "qwen3.8", which the
  // "qwen3.8-" prefix above does not match.
  if (is(provider, "ollama") && id == "qwen3.8") return true;
  if (id.starts_with("mistral-medium-3") ||
      equals_any(id, {"mistral-large-2512", "mistral-small-2603", "mistral-large-latest", "mistral-small-latest",
                      "mistral-medium-latest"}))
    return true;
  if (id.starts_with("ministral-") && id.ends_with("-2512")) return true;
  if (starts_any(id, {"llama-4-", "gemma-4"}) || (is(provider, "ollama") && id.starts_with("gemma4"))) return true;
  if (id.starts_with("muse-spark")) return true;
  if (contains(id, "amazon.nova-")) return true;
  // Index 7 is the character right after "grok-4.", and the size test keeps it in range.
  // "grok-4.5" passes, while "grok-4.1" falls through to no answer.
  if (id.starts_with("grok-4.") && id.size() > 7 && id[7] >= '5' && id[7] <= '9') return true;
  return std::nullopt;
}

std::optional<bool> metadata_vision(ProviderId provider, std::string_view model, const json::Value& model_list) {
  // The part after the colon is dropped for this provider so that the id can match the list entry
  // exactly.
  const std::string_view id = is(provider, "huggingface") ? before_colon(model) : model;
  const json::Value* entry = model_entry(model_list, id);
  if (entry == nullptr) return std::nullopt;
  if (is(provider, "anthropic")) return boolean(at_pointer(*entry, {"capabilities", "image_input", "supported"}));
  if (is(provider, "openrouter") || is(provider, "huggingface"))
    return holds_text(at_pointer(*entry, {"architecture", "input_modalities"}), "image");
  if (is(provider, "mistral") || is(provider, "lmstudio")) return boolean(at_pointer(*entry, {"capabilities", "vision"}));
  if (is(provider, "ollama")) return holds_text(at_pointer(*entry, {"capabilities"}), "vision");
  // For other providers the list is not interpreted, so the answer must come from the cache or the
  // id rules.
  return std::nullopt;
}

// Guesses from the error text, so it is limited to requests that carried images and failed with
// 400 or 422. The body is lowercased first because the words below are in lower case.
bool is_image_rejection(std::optional<std::uint16_t> status, std::string_view body, bool carried_images) {
  if (!carried_images || !status || (*status != 400 && *status != 422)) return false;
  const std::string text = sys::ascii_lower(body);
  for (std::string_view word : {"image", "vision", "multimodal", "not supported for this model", "content type"}) {
    if (contains(text, word)) return true;
  }
  return false;
}

}  // namespace rudivedava::assistant::vision
