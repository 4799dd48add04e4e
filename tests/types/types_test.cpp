/*
 * Pins down the camera records' text forms, error words and source defaults by comparing them with
 * literal expected values. A record is written in two ways, as a document value with sorted keys
 * and through a streaming writer in declared order, and both results are read back and compared
 * with the original. Refused input goes through small helpers that turn a thrown error into its
 * text, so wording and column numbers are part of what is checked. The later tests cover how error
 * categories become transport words and back, what a source does when it overrides only the
 * basics, and how frames are shared.
 */
#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "types/types.hpp"

using namespace rudivedava;
using types::CameraInfo;
using types::Transport;
using types::TransportStats;

namespace {

// The optional address is set and both profile lists hold one entry, so the expected JSON shows
// filled values. Tests of an absent address reset it themselves. The write tests spell these
// values out, so a change here must be repeated in their expected strings.
CameraInfo sample_info() {
  CameraInfo info;
  info.id = "gige:00112233aabb";
  info.transport = Transport::of("gig_e");
  info.vendor = "Acme";
  info.model = "Line 4K";
  info.serial = "S1";
  info.address = "192.168.1.10";
  info.profile.kind = camera_profile::CameraKind::line_scan;
  info.profile.source = camera_profile::ProfileSource::identity;
  info.profile.evidence = {"Model identifies line scan"};
  info.profile.capabilities = {camera_profile::CameraCapability::gain};
  return info;
}

// Its length counts: the text is 69 characters long, and the refusal tests that embed it expect
// error columns lying behind it, such as 136 and 99. Changing one character moves those columns.
constexpr const char* kProfile = R"({"kind":"unknown","source":"unknown","evidence":[],"capabilities":[]})";

// The text "(accepted)" is the result for input that raises no error. A record that is wrongly
// read therefore fails the comparison with the expected message instead of passing silently.
std::string info_error(const std::string& text) {
  return rdv_fixtures::error_of([&] { CameraInfo::from_slice(text); }, "(accepted)");
}

std::string stats_error(const std::string& text) {
  return rdv_fixtures::error_of([&] { TransportStats::from_slice(text); }, "(accepted)");
}

}  // namespace

TEST(TransportKinds, WordsAndDisplayTexts) {
  struct Case {
    Transport t;
    const char* word;
    const char* display;
  };
  const Case cases[] = {{Transport::of("gig_e"), "gig_e", "GigE"},
                        {Transport::of("usb3"), "usb3", "USB3"},
                        {Transport::of("simulator"), "simulator", "Simulator"},
                        {Transport::of("media"), "media", "Media"},
                        {Transport::of("scanner"), "scanner", "Scanner"}};
  for (const auto& c : cases) {
    // Four directions are checked per kind: the word, the display text, reading the word back, and
    // the JSON form, which is the word in quotes and not the display text.
    EXPECT_EQ(c.t.word(), c.word);
    EXPECT_EQ(c.t.display(), c.display);
    EXPECT_EQ(Transport::from_word(c.word), c.t);
    EXPECT_EQ(json::dump(types::transport_to_value(c.t)), std::string("\"") + c.word + "\"");
  }
  // The display text is never read back, and words are exact.
  EXPECT_FALSE(Transport::from_word("GigE").has_value());
  // One capital letter is enough for a refusal, and an empty word gives no value instead of
  // falling back to the default kind.
  EXPECT_FALSE(Transport::from_word("Gig_e").has_value());
  EXPECT_FALSE(Transport::from_word("").has_value());
}

TEST(TransportKinds, EqualByWordWhereverMade) {
  // Values made apart (as a loaded module makes its own) are equal for the
  // same word and only for it.
  for (std::string_view a : Transport::kWords) {
    for (std::string_view b : Transport::kWords) {
      // The copies give each side its own character storage, so equality cannot succeed merely
      // because both values point at the same word in the table. The loops cover each pair in both
      // orders, including a word with itself.
      const std::string copy_a(a), copy_b(b);
      const auto ta = Transport::from_word(copy_a);
      const auto tb = Transport::from_word(copy_b);
      ASSERT_TRUE(ta && tb);
      EXPECT_EQ(*ta == *tb, a == b) << a << " / " << b;
      EXPECT_EQ(*ta != *tb, a != b) << a << " / " << b;
    }
  }
  // These hold at compile time, so making the factory or the comparison unusable in constant
  // expressions breaks the build, not just a test run.
  static_assert(Transport::of("gig_e") == Transport::of("gig_e"));
  static_assert(Transport::of("gig_e") != Transport::of("usb3"));
  // A value never set is the simulator's, and a record holding one writes
  // and reads back that word.
  static_assert(Transport{} == Transport::of("simulator"));
  // Only the profile is filled in. The transport is left untouched to show that the default is
  // written as an ordinary word.
  CameraInfo info;
  info.profile = sample_info().profile;
  EXPECT_EQ(info.to_value()["transport"], "simulator");
  EXPECT_EQ(CameraInfo::from_value(info.to_value()), info);
}

TEST(CameraInfoJson, DocumentKeysSortAndFieldsKeepDeclaredOrder) {
  CameraInfo info = sample_info();
  // The document form sorts keys at each level: "address" comes first although the record declares
  // it sixth, and "capabilities" comes before "kind" inside the profile.
  EXPECT_EQ(json::dump(info.to_value()),
            R"({"address":"192.168.1.10","id":"gige:00112233aabb","model":"Line 4K",)"
            R"("profile":{"capabilities":["gain"],"evidence":["Model identifies line scan"],)"
            R"("kind":"line_scan","source":"identity"},"serial":"S1","transport":"gig_e","vendor":"Acme"})");
  std::string out;
  // The writer appends to the string it was given, so that string must outlive it. This path emits
  // fields in declared order, starting with "id", and the reader accepts either order.
  json::Writer w(out);
  info.write(w);
  EXPECT_EQ(out, R"({"id":"gige:00112233aabb","transport":"gig_e","vendor":"Acme","model":"Line 4K",)"
                 R"("serial":"S1","address":"192.168.1.10","profile":{"kind":"line_scan","source":"identity",)"
                 R"("evidence":["Model identifies line scan"],"capabilities":["gain"]}})");
  EXPECT_EQ(CameraInfo::from_slice(out), info);
  EXPECT_EQ(CameraInfo::from_value(info.to_value()), info);
}

TEST(CameraInfoJson, AbsentAddressIsNullAndReadsBackAbsent) {
  CameraInfo info = sample_info();
  info.address.reset();
  EXPECT_TRUE(info.to_value()["address"].is_null());
  // The closing brace is left off on purpose, so each case below can append its own last member
  // and then close the object. A missing address and an explicit null must both read as absent.
  const std::string base = std::string(R"({"id":"sim:0","transport":"simulator","vendor":"","model":"",)") +
                           R"("serial":"","profile":)" + kProfile;
  EXPECT_FALSE(CameraInfo::from_slice(base + "}").address.has_value());
  EXPECT_FALSE(CameraInfo::from_slice(base + R"(,"address":null})").address.has_value());
  EXPECT_EQ(CameraInfo::from_slice(base + R"(,"address":"here"})").address, "here");
  // Keys the record does not define are skipped, whatever they hold.
  EXPECT_EQ(CameraInfo::from_slice(base + R"(,"kind":{"deep":[1,2]}})").id, "sim:0");
}

// Expected columns count from 1 and point at the last character of the offending token. For the
// unknown transport, the opening brace and "id":"a", fill columns 1 to 10, the key and its colon
// 11 to 22, and "GigE" with its quotes 23 to 28, hence 28. A missing field is noticed only at the
// closing brace, while a duplicate is refused at the second key before its value is read, hence
// column 14.
TEST(CameraInfoJson, RefusalsNameTheFault) {
  const std::string profile = kProfile;
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"id":"a","transport":"GigE","vendor":"","model":"","serial":"","profile":)" + profile + "}",
       "unknown variant `GigE`, expected one of `gig_e`, `usb3`, `simulator`, `media`, `scanner`, `hub` at line 1 "
       "column 28"},
      {R"({"id":"a","transport":"media","vendor":"","model":"","serial":""})",
       "missing field `profile` at line 1 column 65"},
      {R"({"transport":"media","vendor":"","model":"","serial":"","profile":)" + profile + "}",
       "missing field `id` at line 1 column 136"},
      {R"({"id":7,"transport":"media","vendor":"","model":"","serial":"","profile":)" + profile + "}",
       "invalid type: integer `7`, expected a string at line 1 column 7"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"(["a","media","","",""])", "invalid length 5, expected struct CameraInfo with 7 elements at line 1 column 22"},
      {R"(["a","media","","","",null,)" + profile + R"(,1])",
       "invalid length 8, expected 7 elements in sequence at line 1 column 99"},
      {R"("camera")", "invalid type: string \"camera\", expected struct CameraInfo at line 1 column 8"},
  };
  // The whole message is compared, so rewording an error or adding a transport word to the list of
  // expected variants changes these cases too.
  for (const auto& c : cases) EXPECT_EQ(info_error(c.text), c.error) << c.text;
}

TEST(CameraInfoJson, ArrayFormReadsLikeTheObject) {
  // Elements are taken by position in declared order, and the null in sixth place is the address.
  // The array form needs all seven places, so an absent address is written as null and not left
  // out.
  CameraInfo info = CameraInfo::from_slice(std::string(R"(["sim:0","simulator","v","m","s",null,)") + kProfile +
                                           "]");
  EXPECT_EQ(info.id, "sim:0");
  EXPECT_EQ(info.transport, Transport::of("simulator"));
  EXPECT_EQ(info.serial, "s");
  EXPECT_FALSE(info.address.has_value());
}

TEST(TransportStatsJson, DefaultsOptionalsAndRefusals) {
  // Three outcomes are kept apart: an empty object gives a record of defaults, null gives no
  // record at all, and faulty input throws, as the refusals at the end show.
  auto empty = TransportStats::from_slice("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, TransportStats{});
  EXPECT_FALSE(TransportStats::from_slice("null").has_value());

  TransportStats s;
  // The receive buffer size stays unset while the remaining counters stay zero. Both written forms
  // must show the former as null and the latter as 0, so that "not known" is never confused with
  // "none".
  s.packet_size = 9000;
  s.packets_received = 12;
  s.lost_frames = 1;
  s.notes = {"jumbo frames"};
  EXPECT_EQ(json::dump(s.to_value()),
            R"({"incomplete_frames":0,"lost_frames":1,"notes":["jumbo frames"],"packet_size":9000,)"
            R"("packets_received":12,"receive_buffer_bytes":null,"resend_recovered":0,"resend_requested":0})");
  std::string out;
  json::Writer w(out);
  s.write(w);
  EXPECT_EQ(out, R"({"packet_size":9000,"receive_buffer_bytes":null,"packets_received":12,)"
                 R"("resend_requested":0,"resend_recovered":0,"incomplete_frames":0,"lost_frames":1,)"
                 R"("notes":["jumbo frames"]})");
  EXPECT_EQ(TransportStats::from_slice(out), s);
  // 4294967295 is the largest value 32 bits can hold and must survive unchanged. The unknown key
  // beside it is skipped.
  EXPECT_EQ(TransportStats::from_slice(R"({"packet_size":4294967295,"extra":true})")->packet_size, 4294967295u);

  // One more than the 32-bit limit is refused, not wrapped round to 0. The number occupies columns
  // 16 to 25, and the error points at its last digit.
  EXPECT_EQ(stats_error(R"({"packet_size":4294967296})"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 25");
  EXPECT_EQ(stats_error(R"({"lost_frames":-1})"), "invalid value: integer `-1`, expected u64 at line 1 column 17");
  EXPECT_EQ(stats_error(R"({"notes":[1]})"), "invalid type: integer `1`, expected a string at line 1 column 11");
  EXPECT_EQ(stats_error(R"({"lost_frames":1,"lost_frames":2})"), "duplicate field `lost_frames` at line 1 column 30");
}

TEST(TransportStatsJson, SnapshotFieldIsNullWithoutFigures) {
  json::Value snapshot = json::Value::object();
  // The key is written even without figures, so a reader of the snapshot finds null instead of a
  // missing member. The second call replaces that null under the same key.
  types::write_stats_field(snapshot, std::nullopt);
  EXPECT_EQ(json::dump(snapshot), R"({"transport":null})");
  types::write_stats_field(snapshot, TransportStats{});
  EXPECT_TRUE(snapshot["transport"].is_object());
}

// The search runs from the outermost link inwards and stops at the first category that has a
// transport word. With "usage" wrapped around "timeout" the answer is "usage". Plain context
// carries no category and is passed over, and a chain without a usable category gives no word.
TEST(ErrorCategories, TransportCodeTakesTheOutermostCategorizedLink) {
  struct Case {
    Error error;
    std::optional<std::string_view> word;
  };
  const Case cases[] = {
      {Error::categorized(Category::unavailable, "no link").context("open camera"), "unavailable"},
      {Error::categorized(Category::timeout, "late").context(Category::usage, "bad selector"), "usage"},
      {Error::usage("bad selector").context(Category::timeout, "late"), "timeout"},
      {Error("plain").context("outer"), std::nullopt},
      // Not one of the camera model's words: the inner category decides.
      {Error::categorized(Category::auth_required, "sign in").context(Category::storage_full, "disk"),
       "auth_required"},
  };
  for (const auto& c : cases) EXPECT_EQ(types::error_transport_code(c.error), c.word) << c.error.text();
}

TEST(ErrorCategories, FromTransportRebuildsExactWordsOnly) {
  struct Case {
    std::optional<std::string_view> word;
    std::optional<std::string_view> rebuilt;
  };
  const Case cases[] = {{"usage", "usage"},
                        {"operation_failed", "operation_failed"},
                        {"unavailable", "unavailable"},
                        {"timeout", "timeout"},
                        {"unsupported", "unsupported"},
                        {"auth_required", "auth_required"},
                        {"auth_rejected", "auth_rejected"},
                        {"Timeout", std::nullopt},
                        {"storage_full", std::nullopt},
                        {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    // The message and the code names survive whatever the word is. An unknown, wrongly capitalised
    // or absent word costs the error only its category.
    Error e = types::error_from_transport(c.word, "the message", {"storage.busy"});
    EXPECT_EQ(e.text(), "the message");
    EXPECT_EQ(types::error_transport_code(e), c.rebuilt) << (c.word ? *c.word : "none");
    EXPECT_EQ(e.code_names(), (std::vector<std::string_view>{"storage.busy"}));
  }
}

namespace {
// A source that keeps every default the contract offers.
class PlainBackend : public types::Backend {
 public:
  // The address is ignored and the result is zero-filled to the requested length, which is enough
  // for tests that never look at register contents.
  std::vector<std::uint8_t> read_memory(std::uint64_t, std::size_t length) override {
    return std::vector<std::uint8_t>(length);
  }
  void write_memory(std::uint64_t, const std::vector<std::uint8_t>&) override {}
  std::string xml() override { return "<RegisterDescription/>"; }
  void start(std::uint64_t) override {}
  // Reports the miss at once without waiting for the given duration, so tests of the timeout path
  // take no time.
  types::FrameResult next_frame(types::Duration) override {
    return types::frame_miss(types::FrameMissKind::timed_out, "frame timeout");
  }
  void stop() override {}
};
}  // namespace

// Requesting a frame, reading figures and tuning the network are not overridden above, so these
// calls run the base class versions: the first does nothing visible, the second has no figures and
// the third throws.
TEST(BackendContract, DefaultsOfSourcesWithoutTuningOrFigures) {
  PlainBackend b;
  EXPECT_NO_THROW(b.request_frame());
  EXPECT_FALSE(b.stats().has_value());
  try {
    b.optimize_network(4096);
    FAIL() << "tuning should be refused";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "network tuning is only available for GigE Vision cameras");
    // The refusal has a message but no category, so callers cannot tell it apart by a transport
    // word.
    EXPECT_FALSE(types::error_transport_code(e).has_value());
  }
  // A miss is an ordinary result here, not an exception: the caller tests it and reads the kind.
  // Only passing it through take turns it into a thrown error, as the next block shows.
  auto miss = b.next_frame(types::Duration(1));
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().kind, types::FrameMissKind::timed_out);
  // Callers to whom a miss is a failure get its error thrown.
  try {
    (void)types::take(b.next_frame(types::Duration(1)));
    FAIL() << "a miss taken as a frame must throw";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "frame timeout");
  }
}

TEST(Frames, SharedFramesAreOneReadOnlyAllocation) {
  types::Frame f;
  f.data.assign(16, 7);
  f.width = 4;
  f.height = 4;
  // The address is noted before the move. Finding the same address through the copied handle
  // proves that neither sharing nor copying duplicated the pixels. The use count of 2 stands for
  // the two handles, with no hidden third owner.
  const std::uint8_t* bytes = f.data.data();
  types::SharedFrame shared = types::share(std::move(f));
  types::SharedFrame copy = shared;
  EXPECT_EQ(copy->data.data(), bytes);
  EXPECT_EQ(shared.use_count(), 2);
}
