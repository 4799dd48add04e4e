#pragma once
// Reading a document the command line made itself (a host report, a
// store's listing, a workflow's run) into a record for people. Its records
// let every member be left out; a document that is not an object reads as
// one with every member left out, so a report that lacks a part still
// prints.

#include <cstdint>
#include <optional>
#include <string>

#include "json/fields.hpp"
#include "json/json.hpp"

namespace rudivedava::cli::documents {

template <class R>
R read(const json::Value& document, const json::Record<R>& record) {
  return document.is_object() ? json::read_record(json::In(document), record) : R{};
}

// A count as JSON writes it, "null" when absent.
inline std::string count_text(const std::optional<std::uint64_t>& n) {
  return n ? std::to_string(*n) : std::string("null");
}

}  // namespace rudivedava::cli::documents
