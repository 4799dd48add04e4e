/*
 * Pins down the rules for hub records: which URLs, names, users, fingerprints, camera IDs and
 * stream options are taken, what they are normalised to, and how refusals are worded. Refusals go
 * through error_of, which returns the message of what was thrown, or a fallback text when nothing
 * was. Records are built by hub_of and then altered for one rule at a time. The last test covers
 * what is derived from a record, its account string and its digest. The messages are compared in
 * full, so a change of wording has to be made here too.
 */
#include "hubs/registry/hub.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/error_of.hpp"
#include "sys/sha256.hpp"

namespace hubs = rudivedava::hubs;
namespace reg = rudivedava::hubs::registry;
using rdv_fixtures::error_of;
using reg::Kind;
using reg::SecretStorage;

namespace {

// Shared by the URL, record and account tests, because a bad URL is refused with the same words
// wherever it is noticed.
constexpr std::string_view kUrlMessage =
    "hub URL must be http(s)://HOST[:PORT][/PATH] without a user name, password, query or fragment; give secrets "
    "with --secret-stdin or --secret-env";

TEST(HubUrl, ParsesHostPortPathAndScheme) {
  struct Case {
    std::string text, host;
    std::uint16_t port;
    std::string path;
    bool https;
    std::string authority;
  };
  // The host is lowered in case and loses its IPv6 brackets; authority puts them back. A port that
  // is the scheme's default is left out of authority, so https with 443 and http with 80 give the
  // bare host. Slashes at the end of the path go, while an escape such as %2F stays as written.
  // "+8123" is read as 8123.
  const Case cases[] = {
      {"HTTPS://Example.LAN:8123/", "example.lan", 8123, "", true, "example.lan:8123"},
      {"http://nvr", "nvr", 80, "", false, "nvr"},
      {"https://nvr", "nvr", 443, "", true, "nvr"},
      {"https://nvr:443", "nvr", 443, "", true, "nvr"},
      {"https://[::1]:8443/api//", "::1", 8443, "/api", true, "[::1]:8443"},
      {"https://[::ffff:10.0.0.1]", "::ffff:10.0.0.1", 443, "", true, "[::ffff:10.0.0.1]"},
      {"http://ha:+8123/a%2Fb/", "ha", 8123, "/a%2Fb", false, "ha:8123"},
      {"http://ha:80/", "ha", 80, "", false, "ha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const reg::Url url = reg::parse_url(c.text);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.https, c.https);
    EXPECT_EQ(url.authority(), c.authority);
  }
}

TEST(HubUrl, RefusesEverythingElseWithTheOneMessage) {
  // Near misses of what is accepted: port 080 has a leading zero, 0 and 65536 lie just outside the
  // range, "." and ".." are refused as path segments, and an escape needs two hexadecimal digits.
  // An IPv6 zone is refused, as is a host with a letter outside ASCII. The message does not say
  // which rule was broken, so the text is printed on a mismatch.
  const std::string refused[] = {
      "https://[fe80::1%25en0]/", "https://user:pw@host/", "https://host/?a=1", "https://host/#x",
      "https://host:/", "https://host:0", "https://host:080", "https://host:65536", "https://host/a/../b",
      "https://host/./b", "https://" + std::string(2040, 'a'), "ftp://host", "host:8123", "https://",
      "https://:80", "https://[::1", "https://[::1]x", "https://[zz]", "https://ho st", "https://h\tst",
      "https://host:+", "https://host:-1", "https://host/a%2", "https://host/a%zz", "https://h\xC3\xA9st",
      "https://host/a b", "https://ho*st",
  };
  for (const auto& text : refused) EXPECT_EQ(error_of([&] { reg::parse_url(text); }), kUrlMessage) << text;
  // A host of 253 characters still passes, so it is the length that refuses the same letters
  // above.
  EXPECT_NO_THROW(reg::parse_url("https://" + std::string(2040, 'a').substr(0, 253)));
}

TEST(HubRules, ServerNamesUsersAndNumbers) {
  const std::string name_message =
      "--tls-server-name takes the DNS name on the server's certificate, such as nvr.example.lan";
  // Addresses are refused because the option takes a DNS name. So are a dot at the end, a hyphen
  // in front, an underscore, an empty name and an empty label.
  for (std::string bad : {"10.0.0.5", "::1", "nvr.local.", "-nvr.local", "nvr_1.local", "", "a..b"})
    EXPECT_EQ(error_of([&] { reg::validate_server_name(bad); }), name_message) << bad;
  for (std::string good : {"nvr.local", "NVR", "010.0.0.5", "a-b.c"}) EXPECT_NO_THROW(reg::validate_server_name(good));

  const std::string user_message = "hub user names are 1-256 characters without ':' or control characters";
  // 0xC2 0x85 is the control character U+0085 in UTF-8, so the rule has to look at characters, not
  // only at bytes below 0x20. 257 is one over the limit.
  for (std::string bad : {std::string(), std::string("a:b"), std::string("a\tb"), std::string("a\xC2\x85"),
                          std::string(257, 'u')})
    EXPECT_EQ(error_of([&] { reg::validate_user(bad); }), user_message);
  // Spaces and letters outside ASCII are allowed.
  EXPECT_NO_THROW(reg::validate_user("Jos\xC3\xA9 admin"));

  // Numbers are written in their short form, without zeros at the end, as the ranges in the
  // messages show them: 0.01..2.
  EXPECT_EQ(reg::format_number(0.01), "0.01");
  EXPECT_EQ(reg::format_number(2), "2");
  EXPECT_EQ(reg::format_number(0.5), "0.5");
  EXPECT_EQ(reg::format_number(10), "10");
}

TEST(HubRules, FingerprintsInEveryAcceptedForm) {
  // Upper and lower case are mixed on purpose, as both have to give the same bytes.
  const std::string hex = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
  std::string pairs;
  // Puts a colon before each pair but the first: 00:11:22 and so on, 32 pairs with 31 colons.
  for (std::size_t i = 0; i < 64; i += 2) pairs += (i ? ":" : "") + hex.substr(i, 2);
  const reg::Fingerprint want = reg::parse_fingerprint(hex);
  // The "SHA256:" prefix is taken in any mix of case, and space around the value is ignored. The
  // words "sha256 Fingerprint=" are stricter: with a small f they are among the refusals below.
  for (const std::string& form : {"sha256 Fingerprint=" + pairs, "SHA256 Fingerprint=" + pairs, "SHA256:" + pairs,
                                  "sha256:" + pairs, "ShA256:" + hex, "  " + pairs + "\n"})
    EXPECT_EQ(reg::parse_fingerprint(form), want) << form;
  EXPECT_EQ(reg::format_fingerprint(want).substr(0, 16), "SHA256:00:11:22:");
  // What is printed can be read back, so a fingerprint shown to a user can be pasted in as it
  // stands.
  EXPECT_EQ(reg::parse_fingerprint(reg::format_fingerprint(want)), want);

  std::string zeros = "SHA256";
  for (int i = 0; i < 32; ++i) zeros += ":00";
  EXPECT_EQ(reg::format_fingerprint(reg::Fingerprint{}), zeros);
  // 6 letters and digits of the prefix plus 32 groups of 3 characters make 102. Zero bytes keep
  // both their digits.
  EXPECT_EQ(zeros.size(), 102u);

  const std::string message =
      "certificate fingerprints are 32 SHA-256 bytes in hexadecimal, as `openssl x509 -noout -fingerprint -sha256` "
      "prints them (SHA256:AB:CD:\xE2\x80\xA6)";
  // One digit too few, one too many, the prefix with a small f, and 64 characters of which the
  // last two are not hexadecimal.
  for (const std::string& bad : {hex.substr(1), hex + "0", "sha256 fingerprint=" + pairs, hex.substr(2) + "zz"})
    EXPECT_EQ(error_of([&] { reg::parse_fingerprint(bad); }), message) << bad;
}

// The name is "home" because the expected messages contain it. Frigate records get an RTSP port,
// since without one they are refused; the other kinds must not have one.
reg::Hub hub_of(Kind kind, std::string url, SecretStorage secret = SecretStorage::keychain) {
  reg::Hub h;
  h.name = "home";
  h.kind = kind;
  h.url = std::move(url);
  h.secret = secret;
  if (kind == Kind::frigate) h.rtsp_port = 8554;
  return h;
}

// The first rule broken decides the message, so a case has to satisfy the rules checked before its
// own. That is why some cases change more than one field.
TEST(HubRecord, EachRuleInOrderWithItsMessage) {
  struct Case {
    const char* what;
    reg::Hub hub;
    std::string message;
  };
  // Takes the record by value, so a change stays in its own case and the two base records below
  // remain as they are.
  auto with = [](reg::Hub h, auto change) {
    change(h);
    return h;
  };
  const reg::Hub ha = hub_of(Kind::home_assistant, "http://ha:8123");
  // Not valid as it stands: it has a secret but no user. Cases that aim at a later Frigate rule
  // therefore set the user as well.
  const reg::Hub frigate = hub_of(Kind::frigate, "https://nvr:8971");
  // 64 hexadecimal digits, a well-formed pin, so the cases that use it fail for another reason
  // than its format.
  const std::string fp(64, 'a');
  // The variable prefix has 15 characters: with 49 more the name reaches 64 and is refused, with
  // 48 it has 63 and appears among the valid records. A malformed pin on an http URL is reported
  // for its format, which shows that the format is checked before the need for https.
  const std::vector<Case> cases = {
      {"name", with(ha, [](auto& h) { h.name = ".home"; }),
       "hub names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'"},
      {"url", with(ha, [](auto& h) { h.url = "http://u@ha"; }), std::string(kUrlMessage)},
      {"user", with(ha, [](auto& h) { h.user = "a:b"; }),
       "hub user names are 1-256 characters without ':' or control characters"},
      {"env without name", with(ha, [](auto& h) { h.secret = SecretStorage::environment; }),
       "hub home reads its secret from the environment but names no variable"},
      {"name without env", with(ha, [](auto& h) { h.secret_env = "RUDIVEDAVA_HUB_X"; }),
       "hub home names a secret variable but does not read the environment"},
      {"prefix only",
       with(ha, [](auto& h) { h.secret = SecretStorage::environment, h.secret_env = "RUDIVEDAVA_HUB_"; }),
       "--secret-env takes a variable name such as RUDIVEDAVA_HUB_HOME_TOKEN (RUDIVEDAVA_HUB_ followed by A-Z, 0-9 "
       "and _), not the secret itself"},
      {"64 characters",
       with(ha,
            [](auto& h) { h.secret = SecretStorage::environment, h.secret_env = "RUDIVEDAVA_HUB_" + std::string(49, 'A'); }),
       "--secret-env takes a variable name such as RUDIVEDAVA_HUB_HOME_TOKEN (RUDIVEDAVA_HUB_ followed by A-Z, 0-9 "
       "and _), not the secret itself"},
      {"bad pin on http first", with(ha, [](auto& h) { h.certificate = "nope"; }),
       "certificate fingerprints are 32 SHA-256 bytes in hexadecimal, as `openssl x509 -noout -fingerprint -sha256` "
       "prints them (SHA256:AB:CD:\xE2\x80\xA6)"},
      {"pin on http", with(ha, [&](auto& h) { h.certificate = fp; }),
       "--certificate, --accept-certificate and --tls-server-name need an https:// hub URL"},
      {"both", with(ha, [&](auto& h) { h.url = "https://ha", h.certificate = fp, h.tls_server_name = "ha.lan"; }),
       "use either --certificate (a pinned certificate) or --tls-server-name, not both"},
      {"ha without token", with(ha, [](auto& h) { h.secret = SecretStorage::none; }),
       "Home Assistant hubs need a long-lived access token: --secret-stdin or --secret-env VAR"},
      {"ha with user", with(ha, [](auto& h) { h.user = "me"; }), "Home Assistant hubs take an access token, not --user"},
      {"frigate user without secret",
       with(hub_of(Kind::frigate, "http://nvr:5000", SecretStorage::none), [](auto& h) { h.user = "admin"; }),
       "Frigate hubs take --user with --secret-stdin or --secret-env VAR, or neither for the unauthenticated port 5000"},
      {"frigate password on http", with(frigate, [](auto& h) { h.url = "http://nvr:5000", h.user = "admin"; }),
       "Frigate passwords are only sent over https://; use https://HOST:8971, or http://HOST:5000 without --user"},
      {"go2rtc pairing", hub_of(Kind::go2rtc, "http://g:1984"),
       "go2rtc hubs take --user with --secret-stdin or --secret-env VAR, or neither when the API has no password"},
      {"protect on http", hub_of(Kind::unifi_protect, "http://console"),
       "UniFi Protect hubs need https://CONSOLE; the integration API is only served over HTTPS"},
      {"protect without key", hub_of(Kind::unifi_protect, "https://console", SecretStorage::none),
       "UniFi Protect hubs need an API key: --secret-stdin or --secret-env VAR"},
      {"protect with user", with(hub_of(Kind::unifi_protect, "https://console"), [](auto& h) { h.user = "u"; }),
       "UniFi Protect hubs take an API key, not --user"},
      {"rtsp port elsewhere", with(ha, [](auto& h) { h.rtsp_port = 554; }), "--rtsp-port applies to Frigate hubs"},
      {"rtsp port 0", with(frigate, [](auto& h) { h.user = "admin", h.rtsp_port = 0; }),
       "--rtsp-port must be 1..65535"},
      {"frigate without port",
       with(frigate, [](auto& h) { h.user = "admin", h.rtsp_port.reset(); }), "Frigate hub home has no RTSP port"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { c.hub.validate(); }), c.message) << c.what;

  // The other side of the rules above: the longest variable name, Frigate and go2rtc without any
  // login, Frigate with a user over https, and a server name on an https URL.
  const std::vector<reg::Hub> valid = {
      ha,
      with(ha, [](auto& h) { h.secret = SecretStorage::environment, h.secret_env = "RUDIVEDAVA_HUB_" + std::string(48, 'A'); }),
      hub_of(Kind::frigate, "http://nvr:5000", SecretStorage::none),
      with(frigate, [](auto& h) { h.user = "admin"; }),
      hub_of(Kind::go2rtc, "http://g:1984", SecretStorage::none),
      with(hub_of(Kind::unifi_protect, "https://console"), [](auto& h) { h.tls_server_name = "console.lan"; }),
  };
  // "(no error)" is what error_of returns when nothing was thrown, so a refusal shows its message
  // here.
  for (const auto& h : valid) EXPECT_EQ(error_of([&] { h.validate(); }), "(no error)") << h.url;
}

TEST(HubCameras, CanonicalIdsAndRefusals) {
  const std::string hint = "list cameras with `rudivedava hub cameras home`";
  // validate_camera returns the ID in the form to be kept, which for this kind is the text as
  // given.
  EXPECT_EQ(reg::validate_camera(Kind::home_assistant, "camera.front_door", "home"), "camera.front_door");
  EXPECT_EQ(error_of([] { reg::validate_camera(Kind::home_assistant, "camera.Front", "home"); }),
            "camera.Front is not a Home Assistant camera entity ID (camera.<lowercase letters, digits, _>); " + hint);
  EXPECT_EQ(error_of([] { reg::validate_camera(Kind::home_assistant, "camera.", "home"); }).substr(0, 10), "camera. is");
  // With the 7 characters of "camera." the longest ID has 7 + 248 = 255; one more is refused.
  EXPECT_NO_THROW(reg::validate_camera(Kind::home_assistant, "camera." + std::string(248, 'a'), "home"));
  EXPECT_ANY_THROW(reg::validate_camera(Kind::home_assistant, "camera." + std::string(249, 'a'), "home"));
  EXPECT_EQ(error_of([] { reg::validate_camera(Kind::frigate, "back yard", "home"); }),
            "back yard is not a Frigate camera name (letters, digits, _ and -); " + hint);
  // go2rtc names follow no pattern, so spaces, slashes and letters outside ASCII come back
  // unchanged.
  EXPECT_EQ(reg::validate_camera(Kind::go2rtc, "any thing/\xC3\xA9", "home"), "any thing/\xC3\xA9");
  // The digits are lowered in case, so two spellings of one ID end up equal.
  EXPECT_EQ(reg::validate_camera(Kind::unifi_protect, "65B2A0F1C3D4E5F60718293A", "home"), "65b2a0f1c3d4e5f60718293a");
  // One digit short, one too many, and the right length with a letter that is not hexadecimal.
  for (std::string bad : {std::string(23, 'a'), std::string(25, 'a'), std::string(23, 'a') + "g"})
    EXPECT_EQ(error_of([&] { reg::validate_camera(Kind::unifi_protect, bad, "home"); }),
              bad + " is not a UniFi Protect camera ID (24 hexadecimal digits); " + hint);
}

TEST(HubCameras, StreamOptionsPerKind) {
  using hubs::StreamMode;
  // An empty message means that the options are accepted. An empty fps means that none was given,
  // which is not the same as 0.
  struct Case {
    Kind kind;
    StreamMode mode;
    std::optional<double> fps;
    std::string message;
  };
  // The range of fps depends on both kind and mode: snapshots go up to 2 for Home Assistant and 1
  // for UniFi Protect, while Frigate MJPEG takes whole numbers up to 10, so 3 passes and 2.5 does
  // not. The automatic mode refuses fps altogether, and so does rtsp. A mode the kind does not
  // offer is answered with the list of those it does.
  const Case cases[] = {
      {Kind::home_assistant, StreamMode::snapshot, 0.01, ""},
      {Kind::home_assistant, StreamMode::snapshot, 2, ""},
      {Kind::home_assistant, StreamMode::snapshot, 2.5, "fps for Home Assistant snapshots must be 0.01..2"},
      {Kind::home_assistant, StreamMode::rtsp, {},
       "stream=rtsp works only with Frigate and go2rtc hubs; Home Assistant hubs take stream=auto, mjpeg, snapshot"},
      {Kind::unifi_protect, StreamMode::mjpeg, {}, "UniFi Protect hubs take stream=auto, snapshot"},
      {Kind::unifi_protect, StreamMode::snapshot, 1.5, "fps for UniFi Protect snapshots must be 0.01..1"},
      {Kind::frigate, StreamMode::mjpeg, 3, ""},
      {Kind::frigate, StreamMode::mjpeg, 2.5, "fps for Frigate MJPEG must be a whole number 1..10"},
      {Kind::frigate, StreamMode::mjpeg, 11, "fps for Frigate MJPEG must be a whole number 1..10"},
      {Kind::frigate, StreamMode::automatic, 2,
       "fps applies to stream=snapshot and stream=mjpeg; add stream=snapshot to poll Frigate snapshots"},
      {Kind::go2rtc, StreamMode::mjpeg, 2, "fps applies to stream=snapshot; add stream=snapshot to poll go2rtc snapshots"},
      {Kind::go2rtc, StreamMode::rtsp, {}, ""},
      {Kind::frigate, StreamMode::rtsp, 2,
       "fps applies to stream=snapshot and stream=mjpeg; add stream=snapshot to poll Frigate snapshots"},
  };
  for (const auto& c : cases) {
    // The second argument replaces the usual "(no error)", so accepted options compare equal to
    // the empty message in the table.
    const std::string got = error_of([&] { reg::validate_options(c.kind, c.mode, c.fps); }, "");
    EXPECT_EQ(got, c.message) << reg::label(c.kind) << " " << hubs::word(c.mode);
  }
}

TEST(HubIdentity, AccountsAndDigests) {
  reg::Hub cam = hub_of(Kind::frigate, "https://NVR:8971/");
  cam.name = "cam";
  cam.user = "admin";
  // The account is built from the parsed URL, not from its text: the host is in lower case and the
  // slash at the end is gone.
  EXPECT_EQ(cam.account(), "frigate:cam@https://admin@nvr:8971");
  cam.user.reset();
  EXPECT_EQ(cam.account(), "frigate:cam@https://nvr:8971");
  cam.user = "a@b c";
  // The user is percent-encoded, so an "@" in the name cannot be mistaken for the one that ends
  // it.
  EXPECT_EQ(cam.account(), "frigate:cam@https://a%40b%20c@nvr:8971");

  reg::Hub home = hub_of(Kind::home_assistant, "http://ha:8123");
  reg::Hub again = hub_of(Kind::home_assistant, "http://HA:8123/");
  // Two spellings of one address share an account; another scheme, below, makes a different one.
  EXPECT_EQ(home.account(), again.account());
  again.url = "https://ha:8123";
  EXPECT_NE(home.account(), again.account());
  home.url = "https://ha/api/";
  // Unlike authority, the account spells out the default port and keeps the path.
  EXPECT_EQ(home.account(), "home_assistant:home@https://ha:443/api");
  home.url = "https://[FE80::1]/";
  // An IPv6 address keeps the case it was written in, unlike a DNS name.
  EXPECT_EQ(home.account(), "home_assistant:home@https://[FE80::1]:443");
  home.url = "http://ha";
  EXPECT_EQ(home.account(), "home_assistant:home@http://ha:80");

  // The digest is SHA-256 of the compact record without its mark.
  reg::Hub exact = hub_of(Kind::home_assistant, "http://ha");
  // A nonzero last byte shows up as the final 7 of the expected text, which fixes the order of the
  // revision bytes.
  exact.revision[15] = 7;
  // Set although the expected text has no such field, so the comparison fails if the mark gets
  // into the digest.
  exact.rejected = reg::Rejected{"2026-01-02T03:04:05Z", 401};
  // Written out by hand, because the digest depends on the order of the fields, on the missing
  // spaces and on leaving out fields that are not set. The URL appears as it was given, without a
  // default port.
  const auto raw = rudivedava::sys::digest(
      rudivedava::sys::DigestKind::sha256,
      R"({"name":"home","kind":"home_assistant","url":"http://ha","secret":"keychain","revision":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,7]})");
  ASSERT_TRUE(raw.has_value());
  const reg::Fingerprint digest = exact.digest();
  EXPECT_EQ(std::string(digest.begin(), digest.end()), *raw);

  const reg::Fingerprint before = home.digest();
  // Marking a hub as rejected leaves its digest alone, while a single changed bit of the revision,
  // below, gives another one.
  home.rejected = reg::Rejected{"2026-01-02T03:04:05Z", 401};
  EXPECT_EQ(home.digest(), before);
  home.revision[0] ^= 1;
  EXPECT_NE(home.digest(), before);
  home.url = "not a url";
  // The digest takes the URL as plain text and works even on a bad one; account has to parse it
  // and throws.
  EXPECT_NO_THROW(home.digest());
  EXPECT_EQ(error_of([&] { home.account(); }), kUrlMessage);

  // "~" stays as it is, while "/" is escaped, so a name with a slash remains one path segment.
  // Text outside ASCII is escaped byte by byte.
  EXPECT_EQ(hubs::encode("a b/c~"), "a%20b%2Fc~");
  EXPECT_EQ(hubs::encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(hubs::encode(""), "");
}

}  // namespace
