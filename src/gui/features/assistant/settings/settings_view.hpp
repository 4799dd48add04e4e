#pragma once
// The AI assistant section of the Settings window, drawn from the section's
// state: the provider picker, the provider's connection fields, the API key
// block, the image and effort choices, the connection test and its result.
// The view keeps nothing; every control sends an Input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/features/assistant/messages/assistant_messages.hpp"
#include "gui/features/assistant/settings/settings.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::assistant::settings {

inline constexpr std::string_view kPassed = "Done · Connection passed. Ready for Quick Command.";
inline constexpr std::string_view kInvalidKey = "Use an API key without spaces or line breaks, up to 4096 characters.";

// The short status of one provider, for its row and the collapsed summary.
std::string_view status_text(const State& state, ProviderId provider);
// The collapsed header's summary; none while expanded.
std::optional<std::string> summary(const State& state);
// The suggested models of the provider, each once.
std::vector<std::string> suggested_models(ProviderId provider);
// The provider's model when none is stored (empty where the server names it).
std::string_view fallback_model(ProviderId provider);
// The extra connection fields of the provider, in field order.
std::vector<Field> extra_fields(ProviderId provider);
// The guidance under one field: the profile's region, an environment
// variable standing in, or the field's help.
std::string field_guidance(const State& state, Field field);
// The problem shown at the field, if any.
std::optional<std::string> field_problem(const State& state, Field field, const Problems& problems);
// The key label and its help for the provider.
std::string key_label(ProviderId provider);
std::string key_help(ProviderId provider);
// What the test button says.
std::string test_label(const State& state);

// The header of a collapsible group (the section itself, "Connection
// details"): the caret, the title and, given one, the summary at the right
// end, across the full width with a summary and as wide as its content
// without; `progress` is 1 open and 0 closed.
ui::Element<Input> section(std::string title, std::optional<std::string> summary, Input message,
                           const Palette& palette, float progress);
// One provider field: label, input, guidance and problem line.
ui::Element<Input> provider_fields_view(const State& state, Field field, const Problems& problems,
                                        const Palette& palette);
// The whole section; `phase` (0 to 7) turns the activity indicator.
ui::Element<Input> view(const State& state, const Palette& palette, std::uint8_t phase);
// The section as the assistant's messages, for the Settings window.
ui::Element<assistant::Msg> section_view(const State& state, const Palette& palette, std::uint8_t phase);

}  // namespace rudivedava::gui::features::assistant::settings
