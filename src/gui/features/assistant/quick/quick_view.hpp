#pragma once
// What the Quick Command sheet looks like: the controls block (how the
// assistant works, provider and model, data permissions), the conversation
// with its plan cards, and the composer. Every view here is a pure function
// of the sheet's state; controls send the sheet's inputs as the assistant's
// messages, and nothing is written back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/features/assistant/quick/quick.hpp"
#include "gui/features/assistant/messages/assistant_messages.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "tools/catalogue.hpp"

namespace rudivedava::gui::features::assistant::cards {

using quick::Input;
using quick::QuickCommand;
using Element = ui::Element<Msg>;
// The sheet's input as the assistant's message.
Msg lift(Input input);

// The checks-only command of an exported plan, when the window can form it.
struct ExportPreview {
  std::string command;
  std::string folder;
  std::string shell;  // "bash or zsh" or "PowerShell"
};

// One entry of a step field's pick list.
struct Choice {
  std::string value;
  std::string label;
  friend bool operator==(const Choice&, const Choice&) = default;
};

// The value of a destination entry that asks for a new destination.
inline constexpr std::string_view kNewDestination{"\0new", 4};

// The whole sheet in its frame. `phase` (0..7) turns the activity
// indicator; `banner` goes first in the body; `height` is the most the
// sheet may take. The body's rows are made when the sheet is laid out:
// `state` must stay until then.
Element view(const QuickCommand& state, const Palette& palette, std::uint8_t phase, Element banner,
             const std::optional<ExportPreview>& preview, float height);

// "Set up a provider", else "{name} · {model}" or the name alone.
std::string provider_label(const QuickCommand& state);
// Why camera images would not reach the chosen provider's model, even with
// "See camera images" ticked; none when they would (or with no provider).
std::optional<std::string> images_withheld(const QuickCommand& state);
// "Plan has {n} step(s); {m} need(s) attention."
std::string plan_summary(const QuickCommand& state);

// One plan step's card; `index` counts from 0.
Element step_card_view(const QuickCommand& state, const quick::PlanStep& step, std::size_t index,
                       const Palette& palette);

// One field of a step; `first` marks the card's first drawn field.
Element step_fields_view(const QuickCommand& state, const quick::PlanStep& step, const tools::FieldSpec& field,
                         bool first, const Palette& palette);

// The error shown under a field: a draft's error, else the first blocking
// issue of the check on that field.
std::optional<std::string> field_error(const drafts::Drafts& drafts, const quick::PlanStep& step,
                                       std::string_view key);
// The field's text is not empty or the person submitted it: its problem
// shows at the field.
bool shows_field_issue(const drafts::Drafts& drafts, tools::StepId step, std::string_view key,
                       const json::Value& arguments);
bool changed_after_edit(const drafts::Drafts& drafts, tools::StepId step, std::string_view key);

// An icon and an 11-point line: kind 1 a warning, kind 2 an alert.
Element note_line(std::string text, int kind, const Palette& palette);
// A collapsible group's header; `openness` is 0 or 1.
Element disclosure(std::string label, Msg message, const Palette& palette, int openness);

// The tool call as {"args","tool"}, redacted and indented.
std::string details_text(const quick::PlanStep& step);
// "step-{id}-first" or "step-{id}-{key}".
std::string field_id(tools::StepId step, std::string_view key, bool first);

}  // namespace rudivedava::gui::features::assistant::cards
