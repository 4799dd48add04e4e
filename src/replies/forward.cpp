#include "replies/forward.hpp"

#include "json/codecs.hpp"
#include "json/fields.hpp"

namespace rudivedava::replies {

namespace {

using json::Omit;
using json::Presence;

constexpr auto dflt = Presence::defaulted;
constexpr auto skip_empty = Omit::when_empty;

constexpr json::Field<ForwardReply> kForwardFields[] = {
    // Read as empty when missing: the caller then waits for the camera to
    // confirm the start instead of taking the reply's word for it.
    json::field<&ForwardReply::forwarding>("forwarding", dflt),
    json::field<&ForwardReply::forwarding_id>("forwarding_id"),
    json::field<&ForwardReply::since_ms>("since_ms"),
    json::field<&ForwardReply::until_ms>("until_ms", dflt, skip_empty),
    json::field<&ForwardReply::path>("path", dflt, skip_empty),
};
constexpr json::Record<ForwardReply> kForward{"struct ForwardReply", kForwardFields, json::Unknown::skip};

// The statistics of a stop: null when nothing ran, and "error" written as
// null while nothing failed, where the record itself leaves it out.
struct StopStatsCodec {
  using T = std::optional<ForwardingStats>;
  static T read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    try {
      return json::read_record(in, record_of(static_cast<const ForwardingStats*>(nullptr)));
    } catch (const Error& e) {
      // The reader names what it expected; say which key held it.
      throw Error(e).context("stats");
    }
  }
  static json::Value value(const T& v) {
    if (!v) return nullptr;
    json::Value out = json::value_of(*v);
    if (!v->error) out["error"] = nullptr;
    return out;
  }
  static void write(json::Writer& w, const T& v) { w.value(value(v)); }
};

constexpr json::Field<StopForwardReply> kStopFields[] = {
    json::field<&StopForwardReply::forwarding>("forwarding"),
    json::field<&StopForwardReply::stats, StopStatsCodec>("stats"),
};
constexpr json::Record<StopForwardReply> kStop{"struct StopForwardReply", kStopFields, json::Unknown::skip};

}  // namespace

const json::Record<ForwardReply>& record_of(const ForwardReply*) { return kForward; }
const json::Record<StopForwardReply>& record_of(const StopForwardReply*) { return kStop; }

}  // namespace rudivedava::replies
