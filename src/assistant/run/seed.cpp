/*
 * Builds what the model is given before a task's first round. seed_conversation binds provider,
 * model, system prompt and tools, then appends the text first_message assembles. The scope is
 * printed as it stands, so callers pass one that is already bound; run_blocking does this after
 * its second look at the session.
 */
#include "assistant/run/seed.hpp"

#include "assistant/prompt/prompt.hpp"
#include "assistant/protocol/wire.hpp"
#include "tools/context/tool_context.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {

std::string task_system_prompt() { return prompt::system_prompt(prompt::kTaskInstruction); }

std::string first_message(std::string_view goal, const RunScope& scope, const limits::Limits& limits,
                          const limits::Remaining& remaining, const tools::context::Context& context) {
  // These numbers are fixed when the message is built; budget spent later does not change this
  // text.
  json::Value data = json::Value::object();
  data["limits"] = limits.to_value();
  data["limits_remaining"] = remaining.to_value();
  data["scope"] = scope.to_json();
  std::string text(goal);
  text += "\nTask scope and limits (data): ";
  text += json::dump(tools::redact::for_model(std::move(data)));
  return prompt::user_prefix(text, context);
}

Result<conversation::Conversation> seed_conversation(ProviderId provider, std::string model,
                                                     const conversation::Encoder& encoder, std::string_view goal,
                                                     const RunScope& scope, const limits::Limits& limits,
                                                     const limits::Remaining& remaining,
                                                     const tools::context::Context& context) {
  conversation::Conversation conv(provider, std::move(model), task_system_prompt(), protocol::assistant_tools(true));
  // A failed append returns its error in place of the conversation, so no caller receives one that
  // lacks its first message.
  if (auto appended = conv.append_user(first_message(goal, scope, limits, remaining, context), encoder); !appended)
    return unexpected(std::move(appended).error());
  return conv;
}

}  // namespace rudivedava::assistant::run
