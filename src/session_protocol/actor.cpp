/*
 * Builds, checks and converts the identity that is recorded with an operation. Reading only fills
 * the three members, so a caller that takes an actor from outside has to call validate itself
 * before relying on the limits.
 */
#include "session_protocol/actor.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "error/error.hpp"
#include "hint/unicode.hpp"
#include "json/fields.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::session {

namespace {

constexpr std::string_view kKindWords[] = {"human", "agent"};

constexpr json::Field<SessionActor> kActorFields[] = {
    json::field<&SessionActor::id>("id"),
    json::field<&SessionActor::name>("name"),
    json::field<&SessionActor::kind>("kind"),
};
constexpr json::Record<SessionActor> kActor{"struct SessionActor", kActorFields, json::Unknown::skip,
                                            json::Positional::described};

// Explicit ASCII ranges keep the result independent of the locale, and every byte of a multi-byte
// UTF-8 character is refused.
bool id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ':';
}

// Looks at code points, not bytes: É is C3 89 in UTF-8, and its second byte alone would look like
// a control in 7F to 9F. Sequences that do not decode are passed over.
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = utf8::next_code_point(text, i);
    if (c && (*c <= 0x1F || (*c >= 0x7F && *c <= 0x9F))) return true;
  }
  return false;
}

}  // namespace

json::WordSet words_of(ActorKind) { return {kKindWords, "enum ActorKind"}; }

const json::Record<SessionActor>& record_of(const SessionActor*) { return kActor; }

// Process 4321 on the command line becomes cli:4321 with the name CLI 4321; the colon is among the
// characters validate allows in an id.
SessionActor SessionActor::process(ProcessRole role) {
  const auto pid = static_cast<long>(::getpid());
  if (role == ProcessRole::desktop)
    return {fmt::format("desktop:{}", pid), fmt::format("Desktop {}", pid), ActorKind::human};
  return {fmt::format("cli:{}", pid), fmt::format("CLI {}", pid), ActorKind::human};
}

// Lengths count bytes, so 128 passes and 129 fails. A name of white space alone is refused, and
// the UTF-8 check runs before has_control, which ignores malformed parts.
void SessionActor::validate() const {
  bool id_ok = !id.empty() && id.size() <= 128;
  for (char c : id) id_ok = id_ok && id_byte(c);
  if (!id_ok) throw Error("actor id must use 1..128 letters, digits, '-', '_', '.' or ':'");
  // A name is text people read: malformed UTF-8 cannot be shown either.
  if (name.size() > 128 || hint::trim_white_space(name).empty() || !utf8::is_valid(name) || has_control(name)) {
    throw Error("actor name must use 1..128 bytes and contain no control characters");
  }
}

void SessionActor::write(json::Writer& w) const { json::write_record(w, *this, kActor); }
json::Value SessionActor::to_value() const { return json::record_value(*this, kActor); }
SessionActor SessionActor::read(const json::In& in) { return json::read_record(in, kActor); }
SessionActor SessionActor::from_json_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

}  // namespace rudivedava::session
