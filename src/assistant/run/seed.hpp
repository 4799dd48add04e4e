#pragma once
// The start of a task's conversation: the task's system prompt and tools,
// and the first user message, which carries the goal with the bound scope
// and the limits as data.

#include <string>
#include <string_view>

#include "assistant/conversation/conversation.hpp"
#include "assistant/limits/limiter.hpp"
#include "assistant/run/scope.hpp"

namespace rudivedava::tools::context {
struct Context;
}

namespace rudivedava::assistant::run {

std::string task_system_prompt();

// The local-time line, the goal, then "Task scope and limits (data): " and
// {limits, limits_remaining, scope} redacted for the model.
std::string first_message(std::string_view goal, const RunScope& scope, const limits::Limits& limits,
                          const limits::Remaining& remaining, const tools::context::Context& context);

// A conversation bound to the provider, the opened session's model, the task
// prompt and the task tools, holding the first message.
Result<conversation::Conversation> seed_conversation(ProviderId provider, std::string model,
                                                     const conversation::Encoder& encoder, std::string_view goal,
                                                     const RunScope& scope, const limits::Limits& limits,
                                                     const limits::Remaining& remaining,
                                                     const tools::context::Context& context);

}  // namespace rudivedava::assistant::run
