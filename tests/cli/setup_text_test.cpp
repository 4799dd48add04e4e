// The setup command's texts and the choices it makes from a preview.

#include <gtest/gtest.h>

#include "cli/setup_command.hpp"
#include "cli/cli.hpp"
#include "json/json.hpp"

namespace rudivedava::cli {
namespace {

json::Value parse(std::string_view text) { return json::parse(text); }

Cli cli_with(std::optional<std::string> session, std::optional<std::string> camera) {
  Cli cli;
  cli.session = std::move(session);
  cli.camera = std::move(camera);
  return cli;
}

TEST(SetupText, ValuesBanksAndAutoExposure) {
  struct Case {
    std::string json;
    std::string text;
  } values[] = {{"10000.0", "10000"}, {"2.5", "2.5"}, {"-0.0", "0"}, {"12", "12"}, {R"("Mono8")", "Mono8"}, {"null", "?"}, {"true", "true"}};
  for (const auto& c : values) EXPECT_EQ(setup::value_text(parse(c.json)), c.text) << c.json;

  EXPECT_EQ(setup::bank_suffix(parse(R"({"feature":"Gain"})")), "");
  EXPECT_EQ(setup::bank_suffix(parse(R"({"at":[{"selector":"GainSelector","value":"All"},{"selector":"Line","value":3}]})")),
            " (GainSelector All, Line )");
  EXPECT_EQ(setup::auto_change_text(parse(R"({"action":"enter"})")), "Auto exposure: off → on (balance ?)");
  EXPECT_EQ(setup::auto_change_text(parse(R"({"action":"balance","current":1,"saved":0.25})")), "Auto exposure balance: 1 → 0.25");
  EXPECT_EQ(setup::auto_change_text(parse(R"({"action":"none"})")), std::nullopt);
}

TEST(SetupText, TargetArgumentsOfHints) {
  EXPECT_EQ(setup::target_args(cli_with(std::nullopt, std::nullopt), std::nullopt), "--camera ID ");
  EXPECT_EQ(setup::target_args(cli_with(std::nullopt, "typed"), "sim:0"), "--camera typed ");
  EXPECT_EQ(setup::target_args(cli_with("lab bench", std::nullopt), std::nullopt), "--session 'lab bench' ");
  EXPECT_EQ(setup::target_args(cli_with("lab", "typed"), "sim:0"), "--session lab --camera sim:0 ");
  EXPECT_EQ(setup::target_args(cli_with(std::nullopt, "rtsp://u:p@h/s"), std::nullopt), "--camera 'rtsp://<redacted>@h/s' ");
  EXPECT_EQ(setup::camera_text(parse(R"({"vendor":"Acme","model":"Acme X1","serial":"7"})")), "Acme X1 (serial 7)");
  EXPECT_EQ(setup::camera_text(parse(R"({"vendor":" Acme ","model":"X1"})")), "Acme X1");
}

TEST(SetupText, ChangePreview) {
  EXPECT_EQ(setup::preview(parse("5")), "Nothing to change on the camera.\n");
  EXPECT_EQ(setup::preview(parse(R"({"unchanged":12})")), "Nothing to change: all 12 settings in this setup already match the camera.\n");
  const auto p = parse(R"({"camera":{"id":"sim:0"},"setup":"base","unchanged":1,
      "changes":[{"feature":"Gain","at":[{"selector":"GainSelector","value":"All"}],"current":4,"saved":2.5,"risk":"disruptive",
                  "warning":"check it","stream_locked":true},
                 {"feature":"LineMode","current":"Input","saved":"Output","risk":"disruptive"}],
      "auto_change":{"action":"release"},"warnings":["old model"],"not_applied":[],"restarts_stream":true,"blocked":3})");
  EXPECT_EQ(setup::preview(p),
            "Would change 3 on sim:0, 1 already matches.\n"
            "  Note: old model\n"
            "  ! Gain (GainSelector All): 4 → 2.5 (check it)\n"
            "  ! LineMode: Input → Output\n"
            "  Auto exposure: on → off (manual)\n"
            "  ! not a known image setting (may change triggering, I/O lines or acquisition rate); restoring needs --yes\n"
            "Restoring stops and restarts the stream to change Gain.\n");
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
  p.changes = {row("LineMode", "disruptive", {{"LineSelector", "Line1"}}),
               row("LineMode", "disruptive", {{"LineSelector", "Line2"}}), row("Gain", "reversible")};
  p.not_applied = {not_applied("A", "read_only", "locked"), not_applied("B", "skipped", std::nullopt),
                   not_applied("C", "missing", std::nullopt)};
  EXPECT_EQ(setup::disruptive_features(p), std::vector<std::string>{"LineMode"});
  EXPECT_EQ(setup::confirmations(p).size(), 2u);
  EXPECT_EQ(setup::strict_blockers(p), (std::vector<std::string>{"A (locked)", "C (missing)"}));
  EXPECT_EQ(setup::confirm_hint(cli_with("lab", std::nullopt), "sim:0", "my setup", std::nullopt, {"LineMode"}, true, false),
            "This setup changes LineMode, which is not a known image setting and may change triggering, I/O lines or acquisition rate.\n"
            "Review with: rudivedava --session lab --camera sim:0 setup diff 'my setup'\n"
            "Then confirm with: rudivedava --session lab --camera sim:0 setup apply 'my setup' --allow-other-model --yes");
}

TEST(SetupHuman, ListAndApplyResults) {
  Cli list = cli_with(std::nullopt, std::nullopt);
  list.command = Command{cmd::Setup{SetupCommand{SetupCommand::List{}}}, {"setup", "list"}};
  EXPECT_EQ(setup::human(list, parse(R"({"dir":"/s","setups":[
      {"name":"daylight","saved_at":"2026-10-25T14:03:11Z","values":7,"vendor":"Acme","model":"X1","note":"sunny"},
      {"name":"bad","status":"unreadable","reason":"not JSON"}]})")),
            "NAME      SAVED       SETTINGS  CAMERA\n"
            "daylight  2026-10-25         7  Acme X1 · sunny\n"
            "bad       -                  -  cannot be read: not JSON. Remove it with: rudivedava setup delete bad\n"
            "Folder: /s\n");

  Cli apply = cli_with("lab", std::nullopt);
  apply.command = Command{cmd::Setup{SetupCommand{SetupCommand::Apply{}}}, {"setup", "apply"}};
  EXPECT_EQ(setup::human(apply, parse(R"({"setup":"base","applied":0,"unchanged":7,"camera_change":null})")),
            "the camera already matches base; nothing was changed.\nUndo with: rudivedava --session lab undo\n");
  EXPECT_EQ(setup::human(apply, parse(R"({"setup":"base","camera":{"id":"sim:0"},"applied":0,"unchanged":6,"auto_changed":true,
      "auto_change":{"action":"balance","current":0,"saved":1}})")),
            "Restored base on sim:0: only auto exposure changed, 6 already matched.\n  Auto exposure balance: 0 → 1\n");
}

}  // namespace
}  // namespace rudivedava::cli
