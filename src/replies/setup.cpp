/*
 * Describes the reply about a camera setup to the JSON layer: the rows of features, the camera,
 * the change to automatic control and the reply around them. Most of it is field tables reached
 * through record_of, which serve reading and writing alike. A selector setting has a hand-written
 * codec instead, which the row table applies to its list under "at".
 */
#include "replies/setup.hpp"

#include "json/codecs.hpp"
#include "json/fields.hpp"

namespace rudivedava::replies {

namespace {

using json::Omit;
using json::Presence;

constexpr auto dflt = Presence::defaulted;
constexpr auto skip_empty = Omit::when_empty;

// {"selector", "value"}: one selector setting of a setup row.
struct BankCodec {
  // Reads the two strings in whatever order they come; a key that is neither of them is passed
  // over. The flags record that a key was seen, so an empty string still counts as present.
  static setup::Bank read(const json::In& in) {
    setup::Bank b;
    bool selector = false, value = false;
    json::ObjectIn obj = in.object("struct Bank");
    obj.visit([&](const json::ObjectIn::Member& m) {
      // The comma keeps both assignments under the if, and the flag is set only once the string
      // has been read.
      if (m.key == "selector") b.selector = m.value.string(), selector = true;
      if (m.key == "value") b.value = m.value.string(), value = true;
    });
    // Checked after the whole object has been visited, since either key may come last. The
    // selector is checked first.
    if (!selector) obj.missing_field("selector");
    if (!value) obj.missing_field("value");
    return b;
  }
  // Has to produce the same two keys as value below and as read expects; a change to one of the
  // three needs the others changed too.
  static void write(json::Writer& w, const setup::Bank& b) {
    w.begin_object();
    w.key("selector").string(b.selector);
    w.key("value").string(b.value);
    w.end_object();
  }
  static json::Value value(const setup::Bank& b) { return json::Value{{"selector", b.selector}, {"value", b.value}}; }
};

// Only "feature" is required, so a row holding nothing else still reads, with the other members at
// their defaults. The list under "at" goes through BankCodec element by element.
constexpr json::Field<SetupRow> kRowFields[] = {
    json::field<&SetupRow::feature>("feature"),
    json::field<&SetupRow::at, json::ListOf<BankCodec>>("at", dflt, skip_empty),
    json::field<&SetupRow::status>("status", dflt, skip_empty),
    json::field<&SetupRow::saved, json::PresentValue>("saved", dflt, skip_empty),
    json::field<&SetupRow::value, json::PresentValue>("value", dflt, skip_empty),
    json::field<&SetupRow::current, json::PresentValue>("current", dflt, skip_empty),
    json::field<&SetupRow::risk>("risk", dflt, skip_empty),
    json::field<&SetupRow::stream_locked>("stream_locked", dflt, skip_empty),
    json::field<&SetupRow::deferred>("deferred", dflt, skip_empty),
    json::field<&SetupRow::warning>("warning", dflt, skip_empty),
    json::field<&SetupRow::reason>("reason", dflt, skip_empty),
};
constexpr json::Record<SetupRow> kRow{"struct SetupRow", kRowFields, json::Unknown::skip};

// No key here has a default, so a camera that lacks one of the four, even the serial, does not
// read.
constexpr json::Field<SetupCamera> kSetupCameraFields[] = {
    json::field<&SetupCamera::id>("id"),
    json::field<&SetupCamera::vendor>("vendor"),
    json::field<&SetupCamera::model>("model"),
    json::field<&SetupCamera::serial>("serial"),
};
constexpr json::Record<SetupCamera> kSetupCamera{"struct SetupCamera", kSetupCameraFields, json::Unknown::skip};

constexpr json::Field<SetupAutoChange> kAutoChangeFields[] = {
    json::field<&SetupAutoChange::current>("current"),
    json::field<&SetupAutoChange::saved>("saved"),
    json::field<&SetupAutoChange::action>("action"),
    json::field<&SetupAutoChange::risk>("risk"),
};
constexpr json::Record<SetupAutoChange> kAutoChange{"struct SetupAutoChange", kAutoChangeFields,
                                                    json::Unknown::skip};

using AutoOrNull = json::Nullable<json::Codec<auto_::AutoStatus>>;

// The first thirteen keys are required and the last six may be missing, so a reply that has
// nothing to say under "applied" or "history" leaves the key out and still reads. A new key that
// some writers do not send belongs with the last six, under both rules. "auto" has a codec of its
// own that also admits null in place of a status.
constexpr json::Field<SetupReply> kSetupFields[] = {
    json::field<&SetupReply::setup>("setup"),
    json::field<&SetupReply::digest>("digest"),
    json::field<&SetupReply::camera>("camera"),
    json::field<&SetupReply::match>("match"),
    json::field<&SetupReply::warnings>("warnings"),
    json::field<&SetupReply::unchanged>("unchanged"),
    json::field<&SetupReply::changes>("changes"),
    json::field<&SetupReply::matched>("matched"),
    json::field<&SetupReply::not_applied>("not_applied"),
    json::field<&SetupReply::risk>("risk"),
    json::field<&SetupReply::restarts_stream>("restarts_stream"),
    json::field<&SetupReply::blocked>("blocked"),
    json::field<&SetupReply::auto_change>("auto_change"),
    json::field<&SetupReply::auto_, AutoOrNull>("auto", dflt, skip_empty),
    json::field<&SetupReply::applied>("applied", dflt, skip_empty),
    json::field<&SetupReply::auto_changed>("auto_changed", dflt, skip_empty),
    json::field<&SetupReply::restarted_stream>("restarted_stream", dflt, skip_empty),
    json::field<&SetupReply::camera_change>("camera_change", dflt, skip_empty),
    json::field<&SetupReply::history>("history", dflt, skip_empty),
};
constexpr json::Record<SetupReply> kSetup{"struct SetupReply", kSetupFields, json::Unknown::skip};

}  // namespace

// These return references to constants that last as long as the program, so a caller may keep
// them.
const json::Record<SetupRow>& record_of(const SetupRow*) { return kRow; }
const json::Record<SetupCamera>& record_of(const SetupCamera*) { return kSetupCamera; }
const json::Record<SetupAutoChange>& record_of(const SetupAutoChange*) { return kAutoChange; }
const json::Record<SetupReply>& record_of(const SetupReply*) { return kSetup; }

}  // namespace rudivedava::replies
