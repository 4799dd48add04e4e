/*
 * Defines two JSON messages through field tables: the connect line, which carries a command with
 * its selector facts, and the reply line, which carries an outcome with an optional snapshot and
 * saved batch. ConnectLine::text builds the first and ConnectLine::read folds its parts back into
 * one Connect. ParentReply::line always writes with the full reply table, while from_line chooses
 * between that table and one that ignores the snapshot.
 */
#include "session_protocol/worker_reply.hpp"

#include <array>

#include "error/error.hpp"
#include "json/codecs.hpp"
#include "json/record.hpp"

namespace rudivedava::session {

namespace {

struct SnapshotCodec {
  static SessionSnapshot read(const json::In& in) { return SessionSnapshot::deserialize(in); }
  static void write(json::Writer& w, const SessionSnapshot& s) { s.write(w); }
  static json::Value value(const SessionSnapshot& s) { return s.to_value(); }
};

struct SavedCodec {
  static dataset::SavedBatch read(const json::In& in) { return dataset::SavedBatch::read(in); }
  static void write(json::Writer& w, const dataset::SavedBatch& b) { b.write(w); }
  // Parses the batch's own JSON text to get the document form, so that form cannot drift from
  // to_json.
  static json::Value value(const dataset::SavedBatch& b) { return json::parse(b.to_json()); }
};

// Keys a newer worker may add are skipped.
constexpr json::Field<ReplyKept> kKeptFields[] = {
    json::field<&ReplyKept::features>("features", json::Presence::optional, json::Omit::when_empty),
    json::field<&ReplyKept::history>("history", json::Presence::optional, json::Omit::when_empty),
    json::field<&ReplyKept::logs>("logs", json::Presence::optional, json::Omit::when_empty),
};
constexpr json::Record<ReplyKept> kKept{"struct ReplyKept", kKeptFields, json::Unknown::skip};

struct KeptCodec {
  static ReplyKept read(const json::In& in) { return json::read_record(in, kKept); }
  static void write(json::Writer& w, const ReplyKept& k) { json::write_record(w, k, kKept); }
  static json::Value value(const ReplyKept& k) { return json::record_value(k, kKept); }
};

// Facts pass through a document value in both directions: reading first builds the value and then
// interprets it, and writing hands the finished value to the writer.
struct FactsCodec {
  static camera::SelectorFacts read(const json::In& in) { return camera::SelectorFacts::from_value(in.value()); }
  static void write(json::Writer& w, const camera::SelectorFacts& f) { w.value(f.to_value()); }
  static json::Value value(const camera::SelectorFacts& f) { return f.to_value(); }
};

constexpr json::Field<ConnectLine> kConnectLineFields[] = {
    json::field<&ConnectLine::command, json::Present<CommandCodec>>("command"),
    json::field<&ConnectLine::facts, json::Present<FactsCodec>>("facts"),
    json::field<&ConnectLine::checked>("checked", json::Presence::optional, json::Omit::when_empty),
};
constexpr json::Record<ConnectLine> kConnectLine{"struct ConnectLine", kConnectLineFields};

constexpr auto kOptional = json::Presence::optional;
constexpr auto kWhenEmpty = json::Omit::when_empty;

// The reply line's members; null stands for an absent one. Without the
// snapshot, "snapshot" and "kept" are taken with any value and dropped.
constexpr std::array<json::Field<ParentReply>, 8> reply_fields(json::Field<ParentReply> snapshot,
                                                               json::Field<ParentReply> kept) {
  // Only "ok" is given no optional presence; the other keys may be missing and are left out when
  // empty, so a plain success stays short. A null "codes" reads as an empty list. Both reply
  // tables come from here, so a new member is added once and the array size 8 raised with it.
  return {
      json::field<&ParentReply::ok>("ok"),
      json::field<&ParentReply::result>("result", kOptional, kWhenEmpty),
      json::field<&ParentReply::error>("error", kOptional, kWhenEmpty),
      json::field<&ParentReply::code>("code", kOptional, kWhenEmpty),
      json::field<&ParentReply::codes, json::EmptyIfNull<json::Codec<std::vector<std::string>>>>("codes", kOptional,
                                                                                                  kWhenEmpty),
      snapshot,
      kept,
      json::field<&ParentReply::saved, json::OptionalOf<SavedCodec>>("saved", kOptional, kWhenEmpty),
  };
}
constexpr auto kReplyFields = reply_fields(
    json::field<&ParentReply::snapshot, json::OptionalOf<SnapshotCodec>>("snapshot", kOptional, kWhenEmpty),
    json::field<&ParentReply::kept, json::EmptyIfNull<KeptCodec>>("kept", kOptional, kWhenEmpty));
// Naming the two keys as ignored keeps this table's keys and order equal to kReplyFields, while
// the snapshot and kept members stay at their defaults.
constexpr auto kReplyWithoutSnapshotFields =
    reply_fields(json::ignored<ParentReply>("snapshot"), json::ignored<ParentReply>("kept"));
constexpr json::Record<ParentReply> kReply{"struct ParentReply", kReplyFields, json::Unknown::skip};
constexpr json::Record<ParentReply> kReplyWithoutSnapshot{"struct ParentReply", kReplyWithoutSnapshotFields,
                                                          json::Unknown::skip};

}  // namespace

// With BadSnapshot::refused, a snapshot that cannot be read fails the whole reply. Otherwise the
// outcome is still delivered, but the snapshot is dropped even when it is well formed, so the
// caller must not expect one.
ParentReply ParentReply::from_line(std::string_view line, BadSnapshot bad_snapshot) {
  const json::Record<ParentReply>& record = bad_snapshot == BadSnapshot::refused ? kReply : kReplyWithoutSnapshot;
  return json::read_text(line, [&](const json::In& in) { return json::read_record(in, record); });
}

Connect ConnectLine::read(const json::In& in) {
  ConnectLine line = json::read_record(in, kConnectLine);
  // The command is dereferenced without a test, relying on the table's Present field to have
  // filled it. Any other operation is refused because only Connect has members to take the facts.
  if (!line.command->is<Connect>()) throw Error("selector facts come only with a connect");
  Connect connect = line.command->as<Connect>();
  // Facts and checked travel beside the command in the line, so they are put into the Connect here
  // and replace whatever it held.
  connect.facts = std::move(line.facts);
  connect.checked = std::move(line.checked);
  return connect;
}

// The command has to be a connect, or read will refuse the line. Unlike ParentReply::line, this
// adds no line end, so the caller supplies it.
std::string ConnectLine::text(const SessionCommand& command, const camera::SelectorFacts& facts,
                              const std::optional<json::Value>& checked) {
  return json::record_text(ConnectLine{command, facts, checked}, kConnectLine);
}

std::string ParentReply::line() const {
  std::string out = json::record_text(*this, kReply);
  // JSON escapes line breaks inside strings, so this one marks the end of the reply for a reader
  // that takes a line at a time.
  out += '\n';
  return out;
}

}  // namespace rudivedava::session
