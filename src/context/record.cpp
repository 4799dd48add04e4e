/*
 * Reads and writes tags as one JSON object whose member names are the tag keys.
 */
#include "context/record.hpp"

namespace rudivedava::context {

Context TagsCodec::read(const json::In& in) {
  Context tags;
  // If a name came twice, emplace would keep the first value. Tag rules are not checked here.
  in.object("a map").visit([&](const json::ObjectIn::Member& m) { tags.emplace(std::string(m.key), m.value.string()); });
  return tags;
}

void TagsCodec::write(json::Writer& w, const Context& tags) {
  w.begin_object();
  for (const auto& [key, value] : tags) w.key(key).string(value);
  w.end_object();
}

json::Value TagsCodec::value(const Context& tags) {
  json::Value out = json::Value::object();
  for (const auto& [key, value] : tags) out[key] = value;
  return out;
}

}  // namespace rudivedava::context
