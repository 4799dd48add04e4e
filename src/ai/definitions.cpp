#include "ai/definitions.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "analytics/format.hpp"

namespace rudivedava::ai {

namespace {

constexpr std::string_view kProviderWords[] = {"openai", "gemini", "claude"};
constexpr std::string_view kOpenAiVariables[] = {"OPENAI_API_KEY"};
constexpr std::string_view kGeminiVariables[] = {"GOOGLE_API_KEY", "GEMINI_API_KEY"};
constexpr std::string_view kClaudeVariables[] = {"ANTHROPIC_API_KEY"};

constexpr json::Field<MeasurementDefinition> kDefinitionFields[] = {
    json::field<&MeasurementDefinition::id>("id"),
    json::field<&MeasurementDefinition::label>("label"),
    json::field<&MeasurementDefinition::prompt>("prompt"),
    json::field<&MeasurementDefinition::unit>("unit"),
};
constexpr json::Record<MeasurementDefinition> kDefinition{"struct MeasurementDefinition", kDefinitionFields,
                                                          json::Unknown::skip, json::Positional::described};

constexpr json::Field<MeasurementOutput> kOutputFields[] = {
    json::field<&MeasurementOutput::id>("id"),
    json::field<&MeasurementOutput::value>("value", json::Presence::optional),
    json::field<&MeasurementOutput::confidence>("confidence", json::Presence::optional),
    json::field<&MeasurementOutput::note>("note"),
};
constexpr json::Record<MeasurementOutput> kOutput{"struct MeasurementOutput", kOutputFields, json::Unknown::refuse,
                                                  json::Positional::described};

constexpr json::Field<ModelConfig> kModelFields[] = {
    json::field<&ModelConfig::provider>("provider"),
    json::field<&ModelConfig::model>("model"),
};
constexpr json::Record<ModelConfig> kModel{"struct ModelConfig", kModelFields, json::Unknown::skip,
                                           json::Positional::described};

bool blank(std::string_view text) { return analytics::trim_white_space(text).empty(); }

}  // namespace

std::string_view provider_word(Provider p) { return kProviderWords[static_cast<std::size_t>(p)]; }

std::string_view display_text(Provider p) {
  switch (p) {
    case Provider::openai:
      return "ChatGPT / OpenAI";
    case Provider::gemini:
      return "Gemini";
    default:
      return "Claude";
  }
}

std::string_view short_name(Provider p) {
  switch (p) {
    case Provider::openai:
      return "OpenAI";
    case Provider::gemini:
      return "Gemini";
    default:
      return "Claude";
  }
}

std::string_view default_model(Provider p) {
  switch (p) {
    case Provider::openai:
      return "gpt-6-luna";
    case Provider::gemini:
      return "gemini-3.8-flash";
    default:
      return "claude-sonnet-5-5";
  }
}

std::span<const std::string_view> key_variables(Provider p) {
  switch (p) {
    case Provider::openai:
      return kOpenAiVariables;
    case Provider::gemini:
      return kGeminiVariables;
    default:
      return kClaudeVariables;
  }
}

std::string_view key_account(Provider p) { return provider_word(p); }

json::WordSet words_of(Provider) { return {kProviderWords, "enum Provider"}; }
const json::Record<MeasurementDefinition>& record_of(const MeasurementDefinition*) { return kDefinition; }
const json::Record<MeasurementOutput>& record_of(const MeasurementOutput*) { return kOutput; }
const json::Record<ModelConfig>& record_of(const ModelConfig*) { return kModel; }

std::optional<std::string> MeasurementDefinition::validate() const {
  const bool id_ok = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!id_ok) return "measurement ID must contain 1..64 ASCII letters, digits, hyphens or underscores";
  if (blank(label) || label.size() > 128) return "measurement label must contain 1..128 bytes";
  if (blank(prompt) || prompt.size() > 4096) return "measurement prompt must contain 1..4096 bytes";
  if (unit.size() > 64) return "measurement unit exceeds 64 bytes";
  for (const std::string* text : {&label, &prompt, &unit})
    if (text->find('\0') != std::string::npos) return "measurement text cannot contain NUL characters";
  return std::nullopt;
}

std::optional<std::string> validate_definitions(std::span<const MeasurementDefinition> definitions) {
  if (definitions.empty() || definitions.size() > kMaxDefinitions)
    return fmt::format("configure 1..{} prompt measurements", kMaxDefinitions);
  std::set<std::string_view> seen;
  for (const auto& d : definitions) {
    if (auto problem = d.validate()) return problem;
    if (!seen.insert(d.id).second) return "measurement IDs must be unique";
  }
  return std::nullopt;
}

bool valid_model(std::string_view model) {
  return !model.empty() && model.size() <= 128 && std::all_of(model.begin(), model.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

void write_definition(json::Writer& w, const MeasurementDefinition& d) { json::write_record(w, d, kDefinition); }

void write_output(json::Writer& w, const MeasurementOutput& o) {
  w.begin_object().field("id", o.id).key("value");
  if (o.value && std::isfinite(*o.value))
    w.f64(*o.value);
  else
    w.null();
  w.key("confidence");
  if (o.confidence && std::isfinite(*o.confidence))
    w.f64(*o.confidence);
  else
    w.null();
  w.field("note", o.note).end_object();
}

MeasurementDefinition read_definition(const json::In& in) { return json::read_record(in, kDefinition); }
MeasurementOutput read_output(const json::In& in) { return json::read_record(in, kOutput); }
ModelConfig read_model_config(const json::In& in) { return json::read_record(in, kModel); }

}  // namespace rudivedava::ai
