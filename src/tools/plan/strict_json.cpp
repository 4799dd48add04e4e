/*
 * Parses JSON under fixed limits and puts one shared context over parser errors; the size refusal
 * is thrown before the try, so it goes out without that context.
 */
#include "tools/plan/strict_json.hpp"

namespace rudivedava::tools::plan {

json::Value read_strict_json(std::string_view bytes) {
  if (bytes.size() > kMaxStrictJsonBytes) throw Error("Use JSON no larger than 256 KiB.");
  json::ParseOptions options;
  options.max_depth = 127;
  options.duplicate_key_message = "Remove the duplicate JSON field.";
  options.non_finite_message = "Use a finite JSON number.";
  try {
    return json::parse(bytes, options);
  } catch (const Error& reader) {
    throw reader.context("Read JSON without duplicate object fields.");
  }
}

}  // namespace rudivedava::tools::plan
