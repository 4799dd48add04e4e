/*
 * Converts selector facts to and from a JSON object and cuts addresses down to a display label.
 * Writing puts out every field, with null for an unset optional, and reading asks for each of
 * those keys, so a missing key is an error while a null is an answer. The readers hand bad input
 * to `refuse`, so its faults arrive as Error with one common opening.
 */
#include "camera/facts.hpp"

#include <array>

#include "error/error.hpp"

namespace rudivedava::camera {

namespace {

// A word's index is the numeric value of its FrameClass, for writing and reading alike, so this
// order must follow the enumerators.
constexpr std::array<std::string_view, 3> kFrameClassWords = {"standard", "hub", "scanner"};

[[noreturn]] void refuse(std::string_view what) {
  throw Error("selector facts are malformed: " + std::string(what));
}

const json::Value& member(const json::Value& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end()) refuse(std::string("missing ") + key);
  return *it;
}

std::string text(const json::Value& v, const char* key) {
  const json::Value& m = member(v, key);
  if (!m.is_string()) refuse(std::string(key) + " is not a string");
  return m.get<std::string>();
}

bool flag(const json::Value& v, const char* key) {
  const json::Value& m = member(v, key);
  if (!m.is_boolean()) refuse(std::string(key) + " is not a boolean");
  return m.get<bool>();
}

std::string_view before_query(std::string_view text) { return text.substr(0, text.find_first_of("?#")); }

}  // namespace

std::string_view frame_class_word(FrameClass c) { return kFrameClassWords[static_cast<std::size_t>(c)]; }

json::Value SelectorFacts::to_value() const {
  json::Value v = json::Value::object();
  v["family"] = family;
  v["sign_in_key"] = sign_in_key ? json::Value(*sign_in_key) : json::Value(nullptr);
  v["remote_sign_in_key"] = remote_sign_in_key ? json::Value(*remote_sign_in_key) : json::Value(nullptr);
  v["frame_class"] = std::string(frame_class_word(frame_class));
  v["simulated"] = simulated;
  v["opens_without_discovery"] = opens_without_discovery;
  v["needs_hub_permission"] = needs_hub_permission;
  v["takes_no_sign_in"] = takes_no_sign_in;
  v["label"] = label;
  v["kind_label"] = kind_label;
  v["opens_as"] = opens_as ? json::Value(*opens_as) : json::Value(nullptr);
  return v;
}

SelectorFacts SelectorFacts::from_value(const json::Value& v) {
  if (!v.is_object()) refuse("not an object");
  SelectorFacts f;
  f.family = text(v, "family");
  // `member` runs first, so an absent key is refused; null leaves the optional unset, and anything
  // else must pass `text` as a string.
  if (const json::Value& key = member(v, "sign_in_key"); !key.is_null()) f.sign_in_key = text(v, "sign_in_key");
  if (const json::Value& key = member(v, "remote_sign_in_key"); !key.is_null())
    f.remote_sign_in_key = text(v, "remote_sign_in_key");
  const std::string frame = text(v, "frame_class");
  // The index found becomes the enumerator: "hub" stops at 1, FrameClass::hub. An unknown word
  // runs to 3 and is refused before the cast.
  std::size_t i = 0;
  while (i < kFrameClassWords.size() && kFrameClassWords[i] != frame) ++i;
  if (i == kFrameClassWords.size()) refuse("unknown frame class");
  f.frame_class = static_cast<FrameClass>(i);
  f.simulated = flag(v, "simulated");
  f.opens_without_discovery = flag(v, "opens_without_discovery");
  f.needs_hub_permission = flag(v, "needs_hub_permission");
  f.takes_no_sign_in = flag(v, "takes_no_sign_in");
  f.label = text(v, "label");
  f.kind_label = text(v, "kind_label");
  if (const json::Value& as = member(v, "opens_as"); !as.is_null()) f.opens_as = text(v, "opens_as");
  return f;
}

std::string address_label(std::string_view address) {
  std::string_view rest = address;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else if (auto at = rest.find("://"); at != std::string_view::npos) {
    rest.remove_prefix(at + 3);
  }
  // The query goes before the split, so a slash inside it starts no path: "cam?next=/a" gives
  // "cam".
  rest = before_query(rest);
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  // The last '@' ends the sign-in, so "u:p@ss@cam" leaves "cam". An '@' after the first slash
  // belongs to the path and stays.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return std::string(authority) + std::string(path);
}

}  // namespace rudivedava::camera
