#pragma once
// Prompt measurements: what to measure in a frame, which vision model to
// ask, the model's answer, their checks and JSON forms.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.hpp"
#include "json/json.hpp"

namespace rudivedava::ai {

inline constexpr std::size_t kMaxDefinitions = 16;
inline constexpr std::size_t kMaxNoteBytes = 2048;

struct MeasurementDefinition {
  std::string id;
  std::string label;
  std::string prompt;
  std::string unit;

  // The first failing rule's message, or nothing.
  std::optional<std::string> validate() const;
  bool operator==(const MeasurementDefinition&) const = default;
};

struct MeasurementOutput {
  std::string id;
  std::optional<double> value;
  std::optional<double> confidence;
  std::string note;
  bool operator==(const MeasurementOutput&) const = default;
};

enum class Provider : std::uint8_t { openai, gemini, claude };

struct ModelConfig {
  Provider provider = Provider::openai;
  std::string model;
  bool operator==(const ModelConfig&) const = default;
};

// "openai", "gemini", "claude".
std::string_view provider_word(Provider p);
// "ChatGPT / OpenAI", "Gemini", "Claude".
std::string_view display_text(Provider p);
// "OpenAI", "Gemini", "Claude": the short names of chart panels.
std::string_view short_name(Provider p);
// The model a measurement asks the provider for unless another is typed.
std::string_view default_model(Provider p);
// The key variables in lookup order, and the credential-store account.
std::span<const std::string_view> key_variables(Provider p);
std::string_view key_account(Provider p);

json::WordSet words_of(Provider);
const json::Record<MeasurementDefinition>& record_of(const MeasurementDefinition*);
const json::Record<MeasurementOutput>& record_of(const MeasurementOutput*);
const json::Record<ModelConfig>& record_of(const ModelConfig*);

// 1..16 definitions, each valid, identifiers unique.
std::optional<std::string> validate_definitions(std::span<const MeasurementDefinition> definitions);
// 1..128 bytes of ASCII letters, digits, '-', '_' and '.'.
bool valid_model(std::string_view model);
inline constexpr std::string_view kModelRule =
    "model must contain 1..128 ASCII letters, digits, hyphens, underscores or dots";

// The JSON forms, in field order.
void write_definition(json::Writer& w, const MeasurementDefinition& d);
void write_output(json::Writer& w, const MeasurementOutput& o);
MeasurementDefinition read_definition(const json::In& in);
MeasurementOutput read_output(const json::In& in);
ModelConfig read_model_config(const json::In& in);

}  // namespace rudivedava::ai
