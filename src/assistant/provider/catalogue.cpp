/*
 * Holds the fixed list of model providers and turns it into two JSON reports. Both reports read it
 * through catalogue(), which exposes one shared, read-only table built on first use.
 * schema_contract copies the entries out field by field, while doctor looks up their credential
 * variables in the environment. Both keep table order and use the same ids, so their results can
 * be matched by id.
 */
#include "assistant/provider/catalogue.hpp"

#include <cstdlib>
#include <string>

namespace rudivedava::assistant::provider {

namespace {

using P = Protocol;

// A function-local static is initialised once, on the first call, even when several threads arrive
// together. The vector is const and never grows, so references and spans into it stay valid until
// static destruction at exit.
const std::vector<Provider>& table() {
  static const std::vector<Provider> providers = {
      {"openai", "OpenAI", P::responses, {"OPENAI_API_KEY"}, {}, "gpt-6.1-sol"},
      {"anthropic", "Anthropic", P::messages, {"ANTHROPIC_API_KEY"}, {}, "claude-sonnet-5-5"},
      {"gemini", "Google Gemini", P::generate, {"GOOGLE_API_KEY", "GEMINI_API_KEY"}, {}, "gemini-3.8-flash"},
      {"vertex", "Google Vertex AI", P::generate, {"GOOGLE_APPLICATION_CREDENTIALS", "GOOGLE_CLOUD_API_KEY"}, {"project", "location"},
       "gemini-3.8-flash"},
      {"bedrock", "Amazon Bedrock", P::converse,
       {"AWS_BEARER_TOKEN_BEDROCK", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN"}, {"region", "profile"},
       "global.anthropic.claude-sonnet-5-5"},
      {"azure", "Azure OpenAI", P::responses, {"AZURE_OPENAI_API_KEY"}, {"endpoint"}, "gpt-6.1-sol"},
      {"openrouter", "OpenRouter", P::chat, {"OPENROUTER_API_KEY"}, {}, "anthropic/claude-sonnet-5.5"},
      {"groq", "Groq", P::chat, {"GROQ_API_KEY"}, {}, "openai/gpt-oss-120b"},
      {"deepseek", "DeepSeek", P::chat, {"DEEPSEEK_API_KEY"}, {}, "deepseek-v4-pro"},
      {"cloudflare", "Cloudflare Workers AI", P::chat, {"CLOUDFLARE_API_TOKEN"}, {"account_id", "gateway_id"}, "@cf/zai-org/glm-5.3"},
      {"mistral", "Mistral AI", P::chat, {"MISTRAL_API_KEY"}, {}, "mistral-medium-latest"},
      {"xai", "xAI", P::chat, {"XAI_API_KEY"}, {}, "grok-4.7"},
      {"together", "Together AI", P::chat, {"TOGETHER_API_KEY"}, {}, "zai-org/GLM-5.3"},
      {"fireworks", "Fireworks AI", P::chat, {"FIREWORKS_API_KEY"}, {}, "accounts/fireworks/models/glm-5p3"},
      {"cerebras", "Cerebras", P::chat, {"CEREBRAS_API_KEY"}, {}, "gpt-oss-120b"},
      {"huggingface", "Hugging Face", P::chat, {"HF_TOKEN"}, {}, "zai-org/GLM-5.3"},
      {"moonshot", "Moonshot AI", P::chat, {"MOONSHOT_API_KEY"}, {"base_url"}, "kimi-k3"},
      {"dashscope", "Alibaba Qwen", P::chat, {"DASHSCOPE_API_KEY"}, {"base_url"}, "qwen3.8-flash"},
      {"perplexity", "Perplexity", P::responses, {"PERPLEXITY_API_KEY"}, {}, "anthropic/claude-sonnet-5-5"},
      {"ollama", "Ollama", P::chat, {"OLLAMA_API_KEY"}, {"base_url"}, "qwen3.8"},
      {"lmstudio", "LM Studio", P::chat, {"LM_API_TOKEN"}, {"base_url"}, ""},
      {"custom", "OpenAI-compatible", P::chat, {"RUDIVEDAVA_AI_API_KEY"}, {"base_url"}, ""},
      {"apple_foundation_models", "Apple Intelligence", P::chat, {}, {}, "on-device"},
  };
  return providers;
}

}  // namespace

// These words appear in schema_contract's output, so changing one changes what its readers see.
// The return after the switch serves only a value outside the listed cases.
std::string_view protocol_word(Protocol p) {
  switch (p) {
    case Protocol::chat: return "chat";
    case Protocol::responses: return "responses";
    case Protocol::messages: return "messages";
    case Protocol::generate: return "generate";
    case Protocol::converse: return "converse";
  }
  return "chat";
}

std::span<const Provider> catalogue() { return table(); }

}  // namespace rudivedava::assistant::provider

namespace rudivedava::assistant {

namespace {

// Starts from an explicit array, so an entry without variables or settings reports [] rather than
// null.
json::Value texts(const std::vector<std::string_view>& list) {
  json::Value out = json::Value::array();
  for (std::string_view t : list) out.push_back(std::string(t));
  return out;
}

}  // namespace

json::Value schema_contract() {
  json::Value providers = json::Value::array();
  for (const auto& p : provider::catalogue()) {
    providers.push_back(json::Value{{"id", std::string(p.id)},
                                    {"name", std::string(p.name)},
                                    {"protocol", std::string(provider::protocol_word(p.protocol))},
                                    {"env_vars", texts(p.env_vars)},
                                    {"settings", texts(p.settings)},
                                    {"default_model", std::string(p.default_model)}});
  }
  return json::Value{{"providers", std::move(providers)}};
}

// Reads the environment anew on each call and reports only true or false, not a variable's value.
// An entry with no variables, such as apple_foundation_models, gives false whatever the
// environment holds.
json::Value doctor() {
  json::Value providers = json::Value::array();
  for (const auto& p : provider::catalogue()) {
    bool configured = false;
    for (std::string_view name : p.env_vars) {
      // getenv needs a null-terminated name, which a string_view does not promise, hence the
      // temporary string.
      const char* value = std::getenv(std::string(name).c_str());
      // A variable set to nothing counts as unset, and one filled variable is enough: with
      // GOOGLE_API_KEY empty and GEMINI_API_KEY filled, gemini becomes configured on the second
      // pass.
      if (value != nullptr && *value != '\0') {
        configured = true;
        break;
      }
    }
    providers.push_back(json::Value{{"id", std::string(p.id)}, {"env_configured", configured}});
  }
  return json::Value{{"providers", std::move(providers)}};
}

}  // namespace rudivedava::assistant
