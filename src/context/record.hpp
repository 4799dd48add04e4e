#pragma once
// Capture context tags in records: one member per tag, in the byte order
// of the names, each value a text. For the field tables of json/fields.hpp:
//
//   json::field<&Job::context, context::TagsCodec>("context", json::Presence::defaulted, json::Omit::when_empty)

#include "context/context.hpp"
#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::context {

struct TagsCodec {
  static Context read(const json::In& in);
  static void write(json::Writer& w, const Context& tags);
  static json::Value value(const Context& tags);
};

}  // namespace rudivedava::context
