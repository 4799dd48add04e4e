/*
 * Takes stored provider replies to values that can be compared, and a conversation to the bytes of
 * a request. fixture_reply reads a reply and parses it with the caller's wire, while outcome_json
 * and reply_json flatten a parse result into the shape of the expectation files. Session owns the
 * wire together with the endpoint, auth and settings, which context() hands to each build. A test
 * appends to a Conversation from the same Session, answers its calls with round_results, and
 * passes the built body to expect_golden.
 */
#pragma once
// What the wire protocol tests share: the provider fixtures on disk, a
// reply written as the fixtures' expected form, a session context, and a
// small conversation taken through one tool round in any protocol.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "assistant/protocol/wire.hpp"

namespace rudivedava::assistant::protocol::testing {

using json::Value;

// The id must be one that from_text accepts, because the result is dereferenced directly.
inline ProviderId pid(std::string_view id) { return *ProviderId::from_text(id); }

inline std::filesystem::path providers_dir() { return std::filesystem::path(RDV_FIXTURES_DIR) / "providers"; }

inline std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are on disk, which the byte comparison of golden files
  // depends on. A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline Value read_json(const std::filesystem::path& path) { return json::parse(read_file(path)); }

inline std::string_view finish_word(FinishKind k) {
  // Indexed by the enum's value, so the words must stay in the order of FinishKind: value 1 gives
  // "tool_calls". A new kind needs its word at the same position.
  static constexpr std::string_view words[] = {"text_answer",   "tool_calls",    "truncated", "refusal",
                                               "not_completed", "invalid_reply", "paused"};
  return words[static_cast<std::size_t>(k)];
}

// {"calls","finish","message","text","usage","wire_value"}
inline Value reply_json(const WireReply& r) {
  // Starts as an array so that a reply without calls gives an empty list in the comparison.
  Value calls = Value::array();
  for (const auto& c : r.calls) calls.push_back(Value{{"id", c.id}, {"name", c.name}, {"args", c.args}});
  return Value{{"finish", std::string(finish_word(r.finish.kind))},
               {"message", r.finish.text},
               {"text", r.text},
               {"calls", std::move(calls)},
               {"usage", r.usage.to_json()},
               {"wire_value", r.wire_value}};
}

// A failed parse becomes an object with the single key "error", so an expectation file describes
// either a reply or an error kind.
inline Value outcome_json(const Result<WireReply, ProviderError>& r) {
  if (r) return reply_json(*r);
  return Value{{"error", std::string(http::kind_word(r.error().kind))}};
}

// The parsed reply of a fixture, with a fresh protocol object.
inline WireReply fixture_reply(const Wire& wire, std::string_view protocol, std::string_view name) {
  auto r = wire.parse(read_json(providers_dir() / protocol / (std::string(name) + ".reply.json")), {});
  // A failed parse marks the test as failed but does not stop it. The caller then gets an empty
  // reply, which is why callers check that it holds calls before going on.
  EXPECT_TRUE(r) << name;
  return r ? std::move(*r) : WireReply{};
}

struct Session {
  ProviderId provider;
  std::string model;
  provider::Endpoint endpoint;
  credentials::Auth auth;
  provider::ProviderSettings settings;
  // Declared after provider and model because members are initialised in declaration order and the
  // wire is made from those two.
  std::unique_ptr<Wire> w;

  Session(std::string_view p, std::string m) : provider(pid(p)), model(std::move(m)), w(wire(provider, model)) {
    // The .test domain is reserved and belongs to no real host. The protocol comes from the same
    // provider and model as the wire, so the two agree.
    endpoint =
        provider::Endpoint{"https://" + std::string(p) + ".test/v1/request", provider::protocol_for(provider, model)};
  }
  WireContext context(provider::Effort default_effort = provider::Effort::low, bool effort_refused = false) const {
    // The image limits come from the provider's entry and the rest from this session, so changes
    // to settings must be made before the call.
    const auto& entry = provider::entry(provider);
    return WireContext{entry.segment_image_limit(),
                       entry.segment_image_bytes(),
                       endpoint,
                       auth,
                       settings,
                       default_effort,
                       effort_refused};
  }
  Conversation conversation(std::vector<ToolDef> tools = {}, std::string system = "You are a camera assistant.") const {
    return Conversation(provider, model, std::move(system), std::move(tools));
  }
  // The body text of a built request, or the error kind's word.
  std::string body(const Conversation& c, const WireContext& ctx) const {
    auto r = w->build(ctx, c);
    // No JSON text can begin with the letter e, so body_json can tell this string from a real body
    // by its prefix. It then returns the string itself, and a failed comparison shows the error
    // kind.
    if (!r) return "error: " + std::string(http::kind_word(r.error().kind));
    return std::string(r->body.view());
  }
  Value body_json(const Conversation& c) const {
    const std::string text = body(c, context());
    return text.starts_with("error") ? Value(text) : json::parse(text);
  }
};

inline ToolDef overview_tool() {
  return ToolDef{"get_overview", "Show the session.",
                 Value{{"type", "object"},
                       {"additionalProperties", false},
                       {"properties", Value::object()},
                       {"required", Value::array()}},
                 true};
}

inline conversation::ImagePart small_png(std::string label = "Camera 1 frame") {
  // The explicit length 6 must match the literal: one byte, "PNG", CR and LF. It is only the start
  // of a PNG signature, not a picture that could be decoded.
  return conversation::ImagePart::make(std::move(label), "image/png", std::string("\x89PNG\r\n", 6), 2, 2);
}

// The results of one round: the first call answered with a value and an
// image, every other one with an error.
inline std::vector<ResultRecord> round_results(const std::vector<CallRecord>& calls) {
  std::vector<ResultRecord> out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Results keep the order, ids and names of the calls: three calls give one value with an image
    // and then two errors, while a single call gives no error at all.
    if (i == 0) {
      out.push_back(ResultRecord{calls[i].id, calls[i].name, Value{{"cameras", 1u}}, false, {small_png()}});
    } else {
      out.push_back(ResultRecord::error_for(calls[i], "No camera is connected."));
    }
  }
  return out;
}

inline VisionDecision images_on(std::uint8_t style) { return VisionDecision{true, 1, 1, 0, style}; }

// Compares text with a golden file byte for byte; RDV_UPDATE_GOLDEN=1
// writes it instead.
inline void expect_golden(const std::filesystem::path& path, const std::string& text) {
  // Only the presence of the variable counts, so even a value of 0 switches to writing. Nothing is
  // compared in that mode, and the test passes whatever the text is.
  if (std::getenv("RDV_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(read_file(path), text) << path;
}

}  // namespace rudivedava::assistant::protocol::testing
