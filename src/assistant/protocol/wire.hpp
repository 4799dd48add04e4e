#pragma once
// The contract every wire protocol follows, and the helpers they share:
// choosing the protocol object of a model session, the tool declarations a
// request offers, the strict reading of a call's argument text, and the
// checks and limits that turn a finished body into the request the HTTPS
// client sends. A protocol never changes a conversation and sends nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/client/client.hpp"
#include "assistant/conversation/conversation.hpp"
#include "assistant/credentials/auth.hpp"
#include "assistant/http/provider_error.hpp"
#include "assistant/provider/settings.hpp"
#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::protocol {

using conversation::CallRecord;
using conversation::Conversation;
using conversation::error_hint;
using conversation::Finish;
using conversation::FinishKind;
using conversation::result_text;
using conversation::ResultRecord;
using conversation::ToolDef;
using conversation::WireReply;
using http::ProviderError;
using http::ProviderErrorKind;
using http::ProviderRequest;
using provider::ProviderId;
using provider::WireProtocol;
using vision::VisionDecision;

// What the model session hands to build besides the conversation.
struct WireContext {
  std::uint64_t max_images = 8;
  std::uint64_t max_image_bytes = 8'388'608;
  const provider::Endpoint& endpoint;
  const credentials::Auth& auth;
  const provider::ProviderSettings& settings;
  // The level a protocol that honours it uses when the settings carry none:
  // medium for task runs, low for plan turns and connection tests.
  provider::Effort default_effort = provider::Effort::low;
  bool effort_refused = false;
};

class Wire : public conversation::Encoder {
 public:
  virtual Result<ProviderRequest, ProviderError> build(const WireContext& context,
                                                       const Conversation& conversation) const = 0;
  // A reply that could be read, usable or not, or the provider error of a
  // body that cannot be. The body is taken over, so that the reply's parts
  // move into the reply turn instead of being copied; the headers are the
  // reply's safe headers.
  virtual Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const = 0;
};

// The protocol object of a session: Messages for Vertex AI's "claude-"
// models, else the provider's catalogue protocol.
std::unique_ptr<Wire> wire(ProviderId provider, std::string model);

// The 32 agent tools and the assistant's own: remove_step for a plan turn
// (whose action tools also take replace_step), remember and finish_task for
// a task run; as many as fit marked strict.
std::vector<ToolDef> assistant_tools(bool task);
// Marks declarations strict in order while at most 20 are and their union
// nodes (objects whose "type", or else "anyOf", is an array) add up to at
// most 16; one that does not fit is skipped and the scan goes on.
void mark_strict(std::vector<ToolDef>& declarations);

// The longest argument text read.
inline constexpr std::size_t kMaxArgumentBytes = 65'536;
// The largest request body sent.
inline constexpr std::size_t kMaxBodyBytes = 16'777'216;

// One JSON object, strictly: at most kMaxArgumentBytes, no repeated key,
// nesting at most 127 deep, only white space after it; else `malformed`.
Result<json::Value, ProviderError> parse_arguments(std::string_view text);

// How the turns stand in a body's list: every turn's wire value one
// element, or an array value contributing its elements (a reply's too, or
// a reply's array kept as one element).
enum class TurnForm : std::uint8_t { whole, spliced, spliced_but_replies };

// A request body: the members a protocol builds as a value; under
// `turns_key`, the list of the conversation's turns after `lead`; under
// `tools_key`, the protocol's compact text of the conversation's tools
// (its keys in ascending order, as a document would write them). The
// turns are written from the conversation itself, so that their images are
// neither copied into a document nor written twice, and the tools' schemas
// are not copied into one either. With neither key the body is `members`
// alone, whatever its type; else `members` is an object.
struct Body {
  json::Value members = json::Value::object();
  std::string_view turns_key;
  TurnForm form = TurnForm::spliced;
  std::optional<json::Value> lead;
  std::string_view tools_key;
  std::string tools;
};

// The checks every request passes, then the request itself: the
// conversation's invariant and protocol, its images, the image budget of
// the body and the body's size; errors are rejected or cut_off.
Result<ProviderRequest, ProviderError> finish_request(const WireContext& context, const Conversation& conversation,
                                                      Body body);
inline Result<ProviderRequest, ProviderError> finish_request(const WireContext& context,
                                                             const Conversation& conversation, json::Value body) {
  Body whole;
  whole.members = std::move(body);
  return finish_request(context, conversation, std::move(whole));
}

// Adds the inline images of a body (every protocol's form, one per
// object) to a count and their base64 characters to a total, both
// saturating.
void count_images(const json::Value& body, std::uint64_t& images, std::uint64_t& base64_chars);

// A provider error with only its kind.
ProviderError failure(ProviderErrorKind kind);

// Shared by the protocols.
namespace detail {
inline constexpr std::string_view kInvalidCall = "The model returned an invalid tool call.";
// The invalid_reply outcome with the invalid-call sentence.
WireReply invalid_call(Usage usage, json::Value wire);
// 1 to max characters, each an ASCII letter, digit, "-" or "_" (and any of
// `extra`).
bool valid_name(std::string_view name, std::size_t max, std::string_view extra = {});
// 1 to max bytes without Unicode white space or control characters
// (U+0000 to U+001F, U+007F to U+009F).
bool valid_call_id(std::string_view id, std::size_t max);
// Empty after trimming Unicode white space.
bool blank(std::string_view text);
// The compact JSON size of an object that is at most kMaxArgumentBytes, or
// nothing for anything else.
std::optional<std::size_t> argument_object_size(const json::Value& value);
// The member, or null when absent or the value is not an object.
const json::Value* member(const json::Value& value, std::string_view key);
json::Value* member(json::Value& value, std::string_view key);
const std::string* text_member(const json::Value& value, std::string_view key);
// "data:" + media type + ";base64," + the bytes in standard base64.
std::string data_url(const conversation::ImagePart& image);
// The effort word of the settings, else of the fallback.
std::string_view effort_word(const provider::ProviderSettings& settings, provider::Effort fallback);
// Draws the next id from a counter, skipping those taken; the chosen id
// joins them.
template <class Taken, class Make>
std::string mint_id(std::atomic<std::uint64_t>& counter, Taken& taken, Make&& make) {
  for (;;) {
    std::string id = make(counter.fetch_add(1, std::memory_order_relaxed));
    if (taken.insert(id).second) return id;
  }
}
}  // namespace detail

}  // namespace rudivedava::assistant::protocol
