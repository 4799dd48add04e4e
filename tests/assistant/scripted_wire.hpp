#pragma once
// A wire protocol for model-session tests that writes what the session
// asked for into its request body: the number of turns, whether the effort
// option is still offered and, when asked, one inline image. Its replies
// give "text" as the model's text and "usage" as the input tokens; a reply
// without "usage" is marked estimated.

#include <cstdint>

#include "assistant/protocol/wire.hpp"

namespace rudivedava::assistant::testing {

struct ScriptedWire final : protocol::Wire {
  bool with_image = false;
  std::uint8_t kind = 0;  // the conversation's protocol

  std::uint8_t wire_kind() const override { return kind; }
  json::Value encode_results(const std::vector<conversation::ResultRecord>&, const vision::VisionDecision&) const override {
    return json::Value::object();
  }
  json::Value encode_user(std::string_view text) const override { return {{"role", "user"}, {"content", text}}; }
  Result<http::ProviderRequest, http::ProviderError> build(const protocol::WireContext& ctx,
                                                           const conversation::Conversation& conv) const override {
    http::ProviderRequest r;
    r.url = ctx.endpoint.url;
    json::Value body = {{"turns", conv.turns.size()}, {"effort", !ctx.effort_refused}};
    if (with_image) body["image"] = {{"type", "image"}, {"source", {{"data", "QUFBQQ=="}}}};
    r.body.append(json::dump(body));
    r.auth = &ctx.auth;
    return r;
  }
  Result<conversation::WireReply, http::ProviderError> parse(json::Value body, const http::Headers&) const override {
    conversation::WireReply reply;
    reply.text = body.value("text", "");
    if (body.contains("usage")) {
      reply.usage.input = body["usage"].get<std::uint64_t>();
    } else {
      reply.usage.estimated = true;
    }
    return reply;
  }
};

}  // namespace rudivedava::assistant::testing
