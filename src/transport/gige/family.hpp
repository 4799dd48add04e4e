#pragma once
// The GigE Vision entry in the registry of source families.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "camera/families.hpp"

namespace rudivedava::transport::gige {

// The selector is the family's own form ("gige:" and an ID or address).
bool is_selector(std::string_view selector);
// The selector that opens the camera at an IPv4 address.
std::string selector_at(std::string_view address);
// The selector forms: "gige:" with twelve hexadecimal digits (a discovered
// ID) or a strict IPv4 address. Throws a usage Error.
void check_selector_shape(std::string_view selector);
// The address a selector names directly, with or without "gige:".
std::optional<std::string_view> address_of(std::string_view selector);

// The transport of the family's cameras.
inline constexpr types::Transport transport = types::Transport::of("gig_e");
// What its cameras can do: the record's and the open camera's.
inline constexpr types::Capabilities capabilities{
    .network_budget = true, .streams = true, .software_trigger = true, .machine_vision = true, .network_scan = true};

std::shared_ptr<const camera::SourceFamily> family();

}  // namespace rudivedava::transport::gige
