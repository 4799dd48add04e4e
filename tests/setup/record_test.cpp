// The written forms of setup records and their strict readers.

#include <gtest/gtest.h>

#include "naming/scratch.hpp"
#include "setup/sample.hpp"
#include "setup/setup.hpp"

using namespace rudivedava;
using scratch::refusal;
using scratch::sample_setup;

namespace {


// Checks the JSON forms of setups, readings and confirmed features: what is written, what is read
// back and the exact words of each refusal. The three helpers parse text into a tree and hand that
// to the strict readers, so their messages carry no line or column. A setup has a compact form, an
// indented file form and a tree form, and the tests hold them to one another through a shared
// sample. The last test covers which parts of a camera's identity are kept for saving.
setup::Setup from_text(std::string_view text) { return setup::document(json::parse(text)); }
setup::Reading reading_from(std::string_view text) { return setup::Reading::read(json::In(json::parse(text))); }
setup::Confirmed confirmed_from(std::string_view text) { return setup::Confirmed::read(json::In(json::parse(text))); }

// The exact compact form of sample_setup, with members in declaration order. An absent note and an
// empty skipped list are left out, but an unset auto is written as null. A change to the sample
// must be repeated here, and it can shift the column expected in the position test.
constexpr std::string_view kCompact =
    R"({"version":1,"name":"line-2","saved_at":"2024-03-05T06:07:08Z","camera":{"transport":"gig_e","vendor":"Acme",)"
    R"("model":"X1","serial":"7","kind":"area_scan"},"auto":null,"values":[{"feature":"ExposureTime","value":5000},)"
    R"({"feature":"Gain","value":1.5,"at":[{"selector":"GainSelector","value":"DigitalAll"}]},)"
    R"({"feature":"ReverseX","value":false},{"feature":"LineSource","value":"Timer1","at":[{"selector":)"
    R"("LineSelector","value":"Line2"}]}]})";

}  // namespace

TEST(SetupForms, CompactAndFileFormsRoundTripByteForByte) {
  setup::Setup s = sample_setup();
  EXPECT_EQ(s.compact(), kCompact);
  setup::Setup back = from_text(kCompact);
  EXPECT_EQ(back, s);
  EXPECT_EQ(back.compact(), kCompact);
  const std::string file = setup::encode_pretty(s);
  // Reading the file form and writing it again must give the same bytes, so saving an unchanged
  // setup leaves the file content alone.
  EXPECT_EQ(setup::encode_pretty(from_text(file)), file);
  EXPECT_TRUE(file.ends_with("}\n"));
  EXPECT_NE(file.find("\n  \"camera\": {\n    \"transport\": \"gig_e\",\n"), std::string::npos);
  // Checks the same rule as in the compact form: auto stays visible as null, while skipped and
  // note disappear when there is nothing to hold.
  EXPECT_NE(file.find("\n  \"auto\": null,\n"), std::string::npos);
  EXPECT_EQ(file.find("skipped"), std::string::npos);
  EXPECT_EQ(file.find("note"), std::string::npos);
}

TEST(SetupForms, OptionalMembers) {
  setup::Setup s = sample_setup();
  // The tab and the quotes must come out escaped, so the written text contains a backslash and t,
  // not a raw tab.
  s.note = "tab\there \"q\"";
  s.auto_ = setup::SavedAuto{0.25};
  // With the serial gone the id follows the model directly, which the search string below relies
  // on.
  s.camera.serial.reset();
  s.camera.id = "hub:home/door";
  s.skipped = {{"Gamma", {{"GammaSelector", "A"}}, "read-only"}};
  const std::string c = s.compact();
  EXPECT_NE(c.find(R"("note":"tab\there \"q\"","camera")"), std::string::npos);
  EXPECT_NE(c.find(R"("model":"X1","id":"hub:home/door","kind")"), std::string::npos);
  EXPECT_NE(c.find(R"("auto":{"balance":0.25})"), std::string::npos);
  EXPECT_TRUE(c.ends_with(R"("skipped":[{"feature":"Gamma","at":[{"selector":"GammaSelector","value":"A"}],)"
                          R"("reason":"read-only"}]})"));
  EXPECT_EQ(from_text(c), s);
  // The value form is a document tree: the same members, keys in byte order.
  EXPECT_TRUE(json::dump(s.to_value()).starts_with(R"({"auto":{"balance":0.25},"camera":{"id":)"));
}

TEST(SetupForms, ValueFormIsTheCompactFormReadBack) {
  setup::Setup s = sample_setup();
  // The sample has four values, so these two land at indexes 4 and 5, which the type checks below
  // use.
  s.values.push_back({"Offset", setup::Scalar{std::int64_t{4}}, {}});
  s.values.push_back({"BlackLevel", setup::Scalar{std::int64_t{-4}}, {}});
  const json::Value tree = s.to_value();
  const json::Value back = json::parse(s.compact());
  // Equal text is not enough here, because a signed and an unsigned 4 print alike. The types are
  // therefore compared as well.
  EXPECT_EQ(json::dump(tree), json::dump(back));
  // A signed value that is not negative reads back as an unsigned number.
  EXPECT_EQ(tree["values"][4]["value"].type(), back["values"][4]["value"].type());
  EXPECT_EQ(tree["values"][5]["value"].type(), back["values"][5]["value"].type());
}

TEST(SetupForms, ReadingRules) {
  // Null optionals read as absent; a camera needs only its transport.
  setup::Setup s = from_text(R"({"version":1,"name":"a","saved_at":"t","note":null,"auto":{"balance":1},
      "camera":{"transport":"media","serial":null,"id":null},"values":[{"feature":"F","value":1}]})");
  EXPECT_FALSE(s.note);
  EXPECT_FALSE(s.camera.serial);
  // Missing text members read as empty strings and a missing kind as unknown, unlike serial and
  // note, which stay absent.
  EXPECT_EQ(s.camera.vendor, "");
  EXPECT_EQ(s.camera.kind, camera_profile::CameraKind::unknown);
  EXPECT_EQ(s.auto_->balance, 1.0);  // an integer balance becomes a float
  // A null serial is not written back as null; the member is dropped.
  EXPECT_EQ(s.compact().find("serial"), std::string::npos);

  // The kind letter names the type the value must be held in: b for bool, u for unsigned, i for
  // signed, d for double and s for string.
  struct Case {
    std::string value, text, kind;
  } scalars[] = {{"3", "3", "u"}, {"3.0", "3.0", "d"}, {"\"3\"", "3", "s"}, {"-3", "-3", "i"}, {"true", "true", "b"}};
  for (const auto& c : scalars) {
    setup::Reading r = reading_from(R"({"camera":{"transport":"usb3"},"values":[{"feature":"F","value":)" + c.value +
                                    "}]}");
    const setup::Scalar& v = r.values[0].value;
    EXPECT_EQ(v.text(), c.text) << c.value;
    // The letters follow the order of the scalar's alternatives, so 3 at index 1 gives u and -3 at
    // index 2 gives i. Reordering the alternatives breaks this lookup.
    const char kinds[] = {'b', 'u', 'i', 'd', 's'};
    EXPECT_EQ(kinds[v.v.index()], c.kind[0]) << c.value;
  }
}

TEST(SetupForms, ReadingRefusals) {
  // The smallest camera the reader accepts, so that a refusal comes from the part a row is
  // testing.
  const std::string cam = R"({"transport":"usb3"})";
  struct Case {
    std::string text, message;
  } cases[] = {
      {R"({"camera":)" + cam + R"(,"values":[{"feature":"F","value":null}]})",
       "data did not match any variant of untagged enum Scalar"},
      {R"({"camera":)" + cam + R"(,"values":[{"feature":"F","value":[1]}]})",
       "data did not match any variant of untagged enum Scalar"},
      {R"({"camera":)" + cam + R"(,"values":[{"feature":"F","value":1,"unit":"us"}]})",
       "unknown field `unit`, expected one of `feature`, `value`, `at`"},
      {R"({"camera":)" + cam + R"(})", "missing field `values`"},
      {R"({"camera":{"transport":"firewire"},"values":[]})",
       "unknown variant `firewire`, expected one of `gig_e`, `usb3`, `simulator`, `media`, `scanner`, `hub`"},
      {R"({"camera":)" + cam + R"(,"auto":{"balance":"high"},"values":[]})",
       "invalid type: string \"high\", expected f64"},
      {"[" + cam + ",null,[],[],1]", "invalid length 5, expected struct Reading with 4 elements"},
      {"[" + cam + ",null]", "invalid length 2, expected struct Reading with 4 elements"},
      {"[]", "invalid length 0, expected struct Reading with 4 elements"},
      {R"("reading")", "invalid type: string \"reading\", expected struct Reading"},
  };
  // The JSON text is streamed so that a failing row can be recognised.
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { reading_from(c.text); }), c.message) << c.text;

  // The array form: members in declaration order, defaults may be left out.
  setup::Reading r = reading_from("[" + cam + R"(,null,[["F",2,[["GainSelector","All"]]]]])");
  // The trailing skipped member was left out and reads as empty. Leaving out values as well is
  // refused, as the row with length 2 shows.
  EXPECT_TRUE(r.skipped.empty());
  ASSERT_EQ(r.values.size(), 1u);
  // Nested records take the array form too, so ["GainSelector","All"] reads as a bank.
  EXPECT_EQ(r.values[0].at[0], (setup::Bank{"GainSelector", "All"}));
  EXPECT_EQ(setup::Reading::read(json::In(r.to_value())), r);
}

TEST(SetupForms, PositionsWhenReadFromText) {
  std::string text = std::string(kCompact);
  // Replaces the 12 characters of "value":5000 with an empty object. Its closing brace is
  // character 213 of the line, the column reported below. setup::parse works on the text itself
  // and can therefore give a position.
  text.replace(text.find("\"value\":5000"), 12, "\"value\":{}");
  EXPECT_EQ(refusal([&] { setup::parse(text); }),
            "not a valid setup document: data did not match any variant of untagged enum Scalar at line 1 column 213");
}

TEST(SetupConfirmed, FormsAndChecks) {
  // A bare string is the short form for a feature without banks. Reading and validating are
  // separate steps, so a well-formed entry can still be refused by validate.
  EXPECT_EQ(refusal([] { confirmed_from(R"("ExposureTime")").validate(); }), "(accepted)");
  const std::string line2 = R"({"selector":"LineSelector","value":"Line2"})";
  EXPECT_EQ(refusal([&] { confirmed_from(R"({"feature":"LineSource","at":[)" + line2 + "]}").validate(); }),
            "(accepted)");
  std::string five = line2;
  // One selector plus four more makes five, one above the limit.
  for (int i = 0; i < 4; ++i) five += "," + line2;
  EXPECT_EQ(refusal([&] { confirmed_from(R"({"feature":"LineSource","at":[)" + five + "]}").validate(); }),
            "LineSource is addressed by more than 4 selectors");
  EXPECT_EQ(refusal([] {
              confirmed_from(R"({"feature":"LineSource","at":[{"selector":"LineMode","value":"x"}]})").validate();
            }),
            "LineSource is addressed by LineMode, which is not a selector");
  EXPECT_EQ(refusal([] { confirmed_from(R"("bad name")").validate(); }),
            "feature name must be nonempty and contain no whitespace, control characters or '='");
  for (const char* bad : {"5", R"({"feature":"F","extra":1})", "null"}) {
    // These fail while reading, before validate is involved. The message names no member, even for
    // the unknown "extra".
    EXPECT_EQ(refusal([&] { confirmed_from(bad); }), "data did not match any variant of untagged enum Confirmed")
        << bad;
  }
  // The array form may stop after the feature, and an empty bank list is not written.
  EXPECT_EQ(json::dump(confirmed_from(R"(["Gain"])").to_value()), R"({"feature":"Gain"})");
}

TEST(SetupConfirmed, FromChangeRows) {
  // Change rows are read more loosely than confirmed entries: the extra member "saved" is ignored
  // and a null "at" means no banks. A row that does not fit gives an empty result instead of an
  // error.
  auto of = [](std::string_view row) { return setup::Confirmed::of_change(json::parse(row)); };
  EXPECT_EQ(of(R"({"feature":"Gain","saved":1})"), (setup::Confirmed{setup::ConfirmedAt{"Gain", {}}}));
  EXPECT_EQ(of(R"({"feature":"Gain","at":null})"), (setup::Confirmed{setup::ConfirmedAt{"Gain", {}}}));
  EXPECT_EQ(of(R"({"feature":"G","at":[{"selector":"S","value":"v"}]})"),
            (setup::Confirmed{setup::ConfirmedAt{"G", {{"S", "v"}}}}));
  EXPECT_FALSE(of(R"({"feature":3})"));
  EXPECT_FALSE(of(R"({"feature":"Gain","at":"x"})"));
  EXPECT_FALSE(of(R"({"at":[]})"));
  // The array form is not taken here, although the reader of confirmed entries accepts it.
  EXPECT_FALSE(of(R"(["Gain"])"));
}

TEST(SetupForms, CameraIdentityToSave) {
  types::CameraInfo media;
  media.id = "rtsp://cam/1";
  media.transport = types::Transport::of("media");
  media.vendor = "FFmpeg";
  media.model = "Office";
  media.serial = "s";
  // For a media source only the model is kept. The vendor, the serial and the id, here a stream
  // address, must not reach the saved setup.
  setup::SavedCamera m = setup::SavedCamera::from_info(media, scratch::setup_families());
  EXPECT_EQ(m.vendor, "");
  EXPECT_EQ(m.model, "Office");
  EXPECT_FALSE(m.serial);
  EXPECT_FALSE(m.id);

  types::CameraInfo gige;
  gige.id = "192.168.1.5";
  gige.transport = types::Transport::of("gig_e");
  gige.vendor = "Acme";
  gige.profile.kind = camera_profile::CameraKind::thermal;
  setup::SavedCamera g = setup::SavedCamera::from_info(gige, scratch::setup_families());
  // An empty serial is saved as absent, not as an empty string. The id is a network address here
  // and is not kept either.
  EXPECT_FALSE(g.serial);
  EXPECT_FALSE(g.id);
  EXPECT_EQ(g.kind, camera_profile::CameraKind::thermal);

  // Differs from the previous camera only in id and serial. The hub id is kept although the
  // transport is still gig_e, and the serial is dropped even though the camera reports one.
  types::CameraInfo hub = gige;
  hub.id = "hub:home/door";
  hub.serial = "123";
  setup::SavedCamera h = setup::SavedCamera::from_info(hub, scratch::setup_families());
  EXPECT_EQ(h.id, "hub:home/door");
  EXPECT_FALSE(h.serial);
  EXPECT_EQ(h.vendor, "Acme");
}
