// The setup command's texts and the choices it makes from a preview.

#include <gtest/gtest.h>

#include "cli/setup_command.hpp"
#include "cli/invocation.hpp"
#include "json/json.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::cli {
namespace {

json::Value parse(std::string_view text) { return json::parse(text); }

// Sets the two members directly, with no command line parsed, so a test can combine any session
// and camera without the parser having a say.
Cli cli_with(std::optional<std::string> session, std::optional<std::string> camera) {
  Cli cli;
  cli.session = std::move(session);
  cli.camera = std::move(camera);
  return cli;
}

TEST(SetupText, ValuesBanksAndAutoExposure) {
  // Numbers are given as JSON text because their spelling matters: 10000.0 loses its empty
  // fraction and -0.0 its sign. Strings lose their quotes, and null shows as a question mark.
  struct Case {
    std::string json;
    std::string text;
  } values[] = {{"10000.0", "10000"}, {"2.5", "2.5"}, {"-0.0", "0"}, {"12", "12"}, {R"("Mono8")", "Mono8"}, {"null", "?"}, {"true", "true"}};
  for (const auto& c : values) EXPECT_EQ(setup::value_text(parse(c.json)), c.text) << c.json;

  // No banks give an empty string and banks bring their own leading space, so the suffix can be
  // appended to a feature's name without a condition: "Gain" becomes "Gain (GainSelector All)".
  EXPECT_EQ(setup::bank_suffix({}), "");
  EXPECT_EQ(setup::bank_suffix({{"GainSelector", "All"}, {"LineSelector", "Line3"}}), " (GainSelector All, LineSelector Line3)");
  // Takes the action first, though the record holds it third, after the current and saved balance.
  const auto change = [](std::string action, std::optional<double> current, std::optional<double> saved) {
    return replies::SetupAutoChange{current, saved, std::move(action), "reversible"};
  };
  EXPECT_EQ(setup::auto_change_text(change("enter", std::nullopt, std::nullopt)), "Auto exposure: off → on (balance ?)");
  EXPECT_EQ(setup::auto_change_text(change("balance", 1, 0.25)), "Auto exposure balance: 1 → 0.25");
  // No change gives no text at all instead of an empty one, which lets a caller leave the line
  // out.
  EXPECT_EQ(setup::auto_change_text(change("none", std::nullopt, std::nullopt)), std::nullopt);
}

TEST(SetupText, TargetArgumentsOfHints) {
  // Each result ends in a space so that the command can follow it directly. With neither a session
  // nor a camera known, the placeholder ID stands for the user to fill in.
  EXPECT_EQ(setup::target_args(cli_with(std::nullopt, std::nullopt), std::nullopt), "--camera ID ");
  // Without a session the camera as typed wins over the resolved sim:0. With a session, two lines
  // below, it is the other way round and the resolved id is shown.
  EXPECT_EQ(setup::target_args(cli_with(std::nullopt, "typed"), "sim:0"), "--camera typed ");
  EXPECT_EQ(setup::target_args(cli_with("lab bench", std::nullopt), std::nullopt), "--session 'lab bench' ");
  EXPECT_EQ(setup::target_args(cli_with("lab", "typed"), "sim:0"), "--session lab --camera sim:0 ");
  // The password is redacted before the text is quoted. The angle brackets mean something to a
  // shell, hence the quotes, just as the space in 'lab bench' needs them.
  EXPECT_EQ(setup::target_args(cli_with(std::nullopt, "rtsp://u:p@h/s"), std::nullopt), "--camera 'rtsp://<redacted>@h/s' ");
  const auto camera = [](std::string vendor, std::string model, std::optional<std::string> serial) {
    ::rudivedava::setup::SavedCamera c;
    c.vendor = std::move(vendor);
    c.model = std::move(model);
    c.serial = std::move(serial);
    return c;
  };
  // The model already begins with the vendor, so the vendor is not repeated. In the next case it
  // is put in front after its spaces are trimmed, and with no serial the parentheses go too.
  EXPECT_EQ(setup::camera_text(camera("Acme", "Acme X1", "7")), "Acme X1 (serial 7)");
  EXPECT_EQ(setup::camera_text(camera(" Acme ", "X1", std::nullopt)), "Acme X1");
}

// A preview or restore as the session answers it, with the members given.
replies::SetupReply reply(std::string_view members) {
  // A complete document in which nothing changes. A case then spells out just the members it is
  // about.
  json::Value document = parse(R"({"setup":"base","digest":"d","camera":{"id":"sim:0","vendor":"","model":"","serial":""},
      "match":"same_model","warnings":[],"unchanged":0,"changes":[],"matched":[],"not_applied":[],"risk":"reversible",
      "restarts_stream":false,"blocked":null,"auto_change":{"current":null,"saved":null,"action":"none","risk":"reversible"}})");
  // A member given here replaces the whole member of the same name, so a case that sets
  // auto_change gives all four of its fields.
  document.update(parse(members));
  return session::read_reply<session::SetupDiff>(document);
}

TEST(SetupText, ChangePreview) {
  // With nothing to change, the count of unchanged settings picks the sentence: none, a single one
  // in the singular, and several with "all".
  EXPECT_EQ(setup::preview(reply("{}")), "Nothing to change on sim:0.\n");
  EXPECT_EQ(setup::preview(reply(R"({"unchanged":1})")), "Nothing to change: the 1 setting in base already matches sim:0.\n");
  EXPECT_EQ(setup::preview(reply(R"({"unchanged":12})")), "Nothing to change: all 12 settings in base already match sim:0.\n");
  // Members such as at, warning and stream_locked are left out of some rows on purpose: a row
  // reads without them, and the preview then prints no bank and no warning.
  const auto p = reply(R"({"unchanged":1,
      "changes":[{"feature":"Gain","at":[{"selector":"GainSelector","value":"All"}],"current":4,"saved":2.5,"risk":"disruptive",
                  "warning":"check it","stream_locked":true},
                 {"feature":"LineMode","current":"Input","saved":"Output","risk":"disruptive"},
                 {"feature":"Width","current":null,"saved":640,"risk":"reversible"}],
      "auto_change":{"current":0.5,"saved":null,"action":"release","risk":"reversible"},"warnings":["old model"],
      "not_applied":[{"feature":"DeviceUserID","status":"read_only","saved":"x","reason":"read-only"}],
      "restarts_stream":true,"blocked":"the recording"})");
  // The 4 is the three rows plus the auto exposure release. Gain and LineMode are marked as
  // disruptive, and the legend explains the mark once for both. Gain alone is stream_locked, so it
  // is the one named as the cause of the restart.
  EXPECT_EQ(setup::preview(p),
            "Would change 4 on sim:0, 1 already matches.\n"
            "  Note: old model\n"
            "  ! Gain (GainSelector All): 4 → 2.5 (check it)\n"
            "  ! LineMode: Input → Output\n"
            "  Width: ? → 640\n"
            "  Auto exposure: on → off (manual)\n"
            "  ! not a known image setting (may change triggering, I/O lines or acquisition rate); restoring needs --yes\n"
            "Not applied:\n"
            "  DeviceUserID (read-only)\n"
            "Restoring stops and restarts the stream to change Gain.\n"
            "Blocked: the recording\n");
}

TEST(SetupChoices, DisruptiveConfirmationsAndStrictBlockers) {
  replies::SetupReply p;
  const auto row = [](std::string feature, std::optional<std::string> risk,
                      std::vector<rudivedava::setup::Bank> at = {}) {
    replies::SetupRow r;
    r.feature = std::move(feature);
    r.risk = std::move(risk);
    r.at = std::move(at);
    return r;
  };
  const auto not_applied = [](std::string feature, std::string status, std::optional<std::string> reason) {
    replies::SetupRow r;
    r.feature = std::move(feature);
    r.status = std::move(status);
    r.reason = std::move(reason);
    return r;
  };
  // Two LineMode rows that differ in their bank, Line1 and Line2. By feature name they count once,
  // while the confirmations count both. Gain is reversible and appears in neither.
  p.changes = {row("LineMode", "disruptive", {{"LineSelector", "Line1"}}),
               row("LineMode", "disruptive", {{"LineSelector", "Line2"}}), row("Gain", "reversible")};
  p.not_applied = {not_applied("A", "read_only", "locked"), not_applied("B", "skipped", std::nullopt),
                   not_applied("C", "missing", std::nullopt)};
  EXPECT_EQ(setup::disruptive_features(p), std::vector<std::string>{"LineMode"});
  EXPECT_EQ(setup::confirmations(p).size(), 2u);
  // B is missing from the result: a skipped setting does not stop a strict restore. The
  // parentheses hold the reason when there is one, as for A, and otherwise the status, as for C.
  EXPECT_EQ(setup::strict_blockers(p), (std::vector<std::string>{"A (locked)", "C (missing)"}));
  // Both suggested commands repeat the session, the camera and the quoted name, so they can be
  // pasted as they are. The one that reviews changes nothing and has no need of
  // --allow-other-model or --yes, which the confirming one carries.
  EXPECT_EQ(setup::confirm_hint(cli_with("lab", std::nullopt), "sim:0", "my setup", std::nullopt, {"LineMode"}, true, false),
            "This setup changes LineMode, which is not a known image setting and may change triggering, I/O lines or acquisition rate.\n"
            "Review with: rudivedava --session lab --camera sim:0 setup diff 'my setup'\n"
            "Then confirm with: rudivedava --session lab --camera sim:0 setup apply 'my setup' --allow-other-model --yes");
}

TEST(SetupHuman, ListAndApplyResults) {
  Cli list = cli_with(std::nullopt, std::nullopt);
  setup::SetupListing listing{"/s", {}};
  listing.setups.push_back({"daylight", std::nullopt, "Acme", "X1", std::nullopt, "2026-10-25T14:03:11Z", 7, "sunny", {}, {}});
  // A setup that cannot be read keeps its row: dashes stand for the date and the count, and the
  // camera column gives the reason and the command that removes the file.
  listing.setups.push_back({"bad", std::nullopt, "", "", std::nullopt, "", 0, std::nullopt, ::rudivedava::setup::SummaryStatus::unreadable, "not JSON"});
  // The name column is as wide as its longest entry, here the 8 letters of daylight, and the saved
  // time is cut to its day.
  EXPECT_EQ(setup::human(list, listing),
            "NAME      SAVED       SETTINGS  CAMERA\n"
            "daylight  2026-10-25         7  Acme X1 · sunny\n"
            "bad       -                  -  cannot be read: not JSON. Remove it with: rudivedava setup delete bad\n"
            "Folder: /s\n");

  Cli apply = cli_with("lab", std::nullopt);
  // Pairs the document with the record read from it. The document is null here, as the text for
  // people comes from the record.
  const auto restored = [](std::string_view members) {
    return setup::SetupApplied{{json::Value(nullptr), reply(members)}};
  };
  // Nothing was applied, yet the undo hint appears because the reply holds a camera_change. The
  // next case has none and gets no hint.
  EXPECT_EQ(setup::human(apply, restored(R"({"applied":0,"unchanged":7,
      "camera_change":{"camera":"sim:0","label":"Restore base","last_changed_at_us":1,"token":"t"}})")),
            "sim:0 already matches base; nothing was changed.\nUndo with: rudivedava --session lab --camera sim:0 undo\n");
  // applied is 0 here too, but auto_changed keeps the result from being told as "nothing was
  // changed".
  EXPECT_EQ(setup::human(apply, restored(R"({"applied":0,"unchanged":6,"auto_changed":true,
      "auto_change":{"action":"balance","current":0,"saved":1,"risk":"reversible"}})")),
            "Restored base on sim:0: only auto exposure changed, 6 already matched.\n  Auto exposure balance: 0 → 1\n");
}

// The documents scripts read of the results the command line makes itself,
// in the bytes --json writes.
TEST(SetupDocument, SavedListedAndDeletedSetups) {
  ::rudivedava::setup::SavedCamera camera;
  camera.transport = types::Transport::of("gig_e");
  camera.vendor = "Acme";
  camera.model = "X1";
  camera.serial = "7";
  camera.kind = camera_profile::CameraKind::area_scan;
  // One skipped setting with a bank and one without. In the document the empty bank leaves out the
  // "at" member instead of giving an empty list.
  const setup::SavedSetup written{"day", camera, 2, {{"Gain", {{"GainSelector", "All"}}, "read-only"}, {"Width", {}, "locked"}},
                                  "2026-10-25T14:03:11Z", "/s/day.json"};
  // Compared byte for byte, so the order of the keys counts: they are written alphabetically, not
  // in the order of the record's members. The time is kept whole, unlike in the table for people.
  const std::string setup_document =
      R"({"camera":{"kind":"area_scan","model":"X1","serial":"7","transport":"gig_e","vendor":"Acme"},"name":"day",)"
      R"("path":"/s/day.json","saved_at":"2026-10-25T14:03:11Z","skipped":[{"at":[{"selector":"GainSelector","value":"All"}],)"
      R"("feature":"Gain","reason":"read-only"},{"feature":"Width","reason":"locked"}],"values":2})";
  struct Case {
    setup::SetupResult result;
    std::string document;
  };
  // Optional members that are unset are left out, not written as null: without a camera,
  // SetupSaved gives the same document as SetupImported. In the listing, status and reason appear
  // on the unreadable setup alone, while its empty model and vendor stay.
  const Case cases[] = {
      {setup::SetupSaved{written, setup::CameraId{"sim:0"}}, R"({"camera":{"id":"sim:0"},"setup":)" + setup_document + "}"},
      {setup::SetupSaved{written, std::nullopt}, R"({"setup":)" + setup_document + "}"},
      {setup::SetupImported{written}, R"({"setup":)" + setup_document + "}"},
      {setup::SetupListing{"/s",
                           {{"day", types::Transport::of("gig_e"), "Acme", "X1", "7", "2026", 2, "sunny", {}, {}},
                            {"bad", std::nullopt, "", "", std::nullopt, "", 0, std::nullopt, ::rudivedava::setup::SummaryStatus::unreadable, "not JSON"}}},
       R"({"dir":"/s","setups":[{"model":"X1","name":"day","note":"sunny","saved_at":"2026","serial":"7","transport":"gig_e",)"
       R"("values":2,"vendor":"Acme"},{"model":"","name":"bad","reason":"not JSON","saved_at":"","status":"unreadable",)"
       R"("values":0,"vendor":""}]})"},
      {setup::SetupDeleted{"day"}, R"({"removed":"day"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::dump(document_of(c.result)), c.document);
}

}  // namespace
}  // namespace rudivedava::cli
