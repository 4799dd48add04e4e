#pragma once
// The two forms in which tool texts and values leave this program.
//
// The output form, for people (terminals, the workbench, action logs and
// error messages), hides credentials: the user information of URLs, secret
// query values, RTMP stream keys, cloud access-key ids and the values of
// the JSON keys "access_key_id", "password" and "secret".
//
// The model form, for AI models, starts from the output form and also drops
// what identifies a device or a person: serial numbers, network addresses,
// device ids, profiles, everything of a network URL but its scheme, host
// and port, and it writes the home folder as "~".
//
// Every operation is total and keeps no state; the home folder is the HOME
// variable when it is set, not empty and not the root folder. What the
// rules do not recognise passes unchanged (for example a secret written as
// a path segment of an RTSP URL).

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace rudivedava::tools::redact {

// The only replacement text, besides "~" for the home folder.
inline constexpr std::string_view kMarker = "<redacted>";

std::string for_output_text(std::string_view text);
json::Value for_output(json::Value value);
// An error text of a failed call: every argument text whose redacted URL
// form differs is replaced by that form first, then the output form.
std::string for_output_error(std::string_view text, const json::Value& arguments);

std::string for_model_text(std::string_view text);
json::Value for_model(json::Value value);

// A file-system path (any bytes) as text, the home folder written "~"
// where it stands as a whole path component.
std::string home_path(std::string_view path);

// The inverse for output paths typed on the command line: "~" alone and a
// leading "~/" stand for the home folder; every other text is unchanged.
std::string expand_home(std::string_view text);

}  // namespace rudivedava::tools::redact
