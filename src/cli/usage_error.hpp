#pragma once
// The JSON form of a command line that did not parse: a failure document
// with code "usage" whose details say what the parser found.

#include <string>
#include <string_view>

#include "cli/parser.hpp"
#include "json/json.hpp"

namespace rudivedava::cli {

// The one-line message of a parse error's rendering for people: its first
// line that is not blank, trimmed, without a leading "error: "; "invalid
// usage" when every line is blank.
std::string usage_message(std::string_view rendering);

// {"error":{"code":"usage","details":{…},"message":…},"ok":false,"version":1}.
// The details hold "kind" always, and "invalid", "suggestions", "usage" and
// "valid_values" only when the error has them.
json::Value clap_error_envelope(const ParseError& error);

}  // namespace rudivedava::cli
