/*
 * Builds a JSON description of hub cameras for programs that drive the command line. Facts about
 * each hub kind come from two places: the local table in kinds() and the registry's rules, which
 * schema_contract() joins by kind. The rest is fixed text about selectors, secrets, results and
 * exit statuses. It has to be edited by hand when the commands change, as nothing here derives it
 * from them.
 */
#include "hubs/contract/contract.hpp"

#include <string>
#include <vector>

#include "hubs/registry/kinds.hpp"

namespace rudivedava::hubs {

namespace {

// The credential-store service that holds hub secrets.
constexpr const char* kSecretService = "rudivedava-hub";

// What the contract says of a kind beyond its record rules.
struct KindRow {
  // Joins the row to the registry's rules, label and word for the same kind.
  registry::Kind kind;
  // The subcommand alone; schema_contract() puts the program name before it and the arguments
  // after it.
  const char* add;
  const char* camera;
  const char* secret;
  // Repeats the rate that the connect code falls back on when a selector has no fps, so a change
  // there must be made here too.
  double fps_default;
  // Listed in the order in which automatic mode builds its sources, which is also written out
  // separately in the connect code.
  std::vector<const char*> auto_streams;
};

// The table is built on the first call and shared afterwards; initialisation of a local static is
// thread-safe. A kind without a row here does not appear in the contract.
const std::vector<KindRow>& kinds() {
  static const std::vector<KindRow> rows = {
      {registry::Kind::home_assistant, "add-home-assistant", "camera.ENTITY", "access token", 1, {"mjpeg", "snapshot"}},
      {registry::Kind::frigate, "add-frigate", "CAMERA", "password", 1, {"rtsp", "snapshot"}},
      {registry::Kind::go2rtc, "add-go2rtc", "STREAM", "password", 1, {"rtsp", "snapshot"}},
      {registry::Kind::unifi_protect, "add-unifi-protect", "CAMERA_ID", "API key", 0.5, {"snapshot"}},
  };
  return rows;
}

// Accepts a list of anything std::string can be constructed from, as the table and the registry
// hold their words in different lists. Starting from array() keeps an empty list an array.
template <class List>
json::Value words(const List& list) {
  json::Value out = json::Value::array();
  for (const auto& w : list) out.push_back(std::string(w));
  return out;
}

}  // namespace

json::Value schema_contract() {
  json::Value kind_members = json::Value::object();
  for (const KindRow& k : kinds()) {
    // Rate bounds and explicit modes are read from the registry instead of being copied, so they
    // follow its rules.
    const registry::KindRules& rules = registry::rules_of(k.kind);
    json::Value m = json::Value::object();
    m["label"] = std::string(registry::label(k.kind));
    // For Frigate this gives "rudivedava hub add-frigate NAME --url URL ...".
    m["add"] = std::string("rudivedava hub ") + k.add + " NAME --url URL ...";
    m["camera"] = k.camera;
    m["secret"] = k.secret;
    m["snapshot_fps"] = json::Value{{"min", rules.fps_low}, {"max", rules.fps_high}, {"default", k.fps_default}};
    // "auto" is what automatic mode expands to, in order; "explicit" is what a selector may name.
    // For UniFi Protect, "auto" holds snapshot alone.
    m["streams"] = json::Value{{"auto", words(k.auto_streams)}, {"explicit", words(rules.modes)}};
    kind_members[std::string(registry::word(k.kind))] = std::move(m);
  }
  json::Value out = json::Value::object();
  out["compiled"] = true;
  out["id"] = "hub:NAME/CAMERA; options are not part of the ID (the camera's address keeps them)";
  out["keychain"] = true;
  out["kinds"] = std::move(kind_members);
  out["remote"] = "serve --listen refuses hub cameras unless started with --allow-hubs";
  out["selector"] = "hub:NAME/CAMERA[?stream=auto|mjpeg|snapshot|rtsp&fps=F]";
  out["secrets"] = json::Value{
      {"argv", "never: --secret-stdin or --secret-env VAR"},
      {"environment", "a RUDIVEDAVA_HUB_* variable in the process that opens or lists the camera (a GUI or serve session, or this CLI)"},
      {"keychain", std::string("OS credential store, service ") + kSecretService}};
  json::Value results = json::Value::object();
  // The values under "results" describe types or shapes in words and are not sample data. The
  // exception is "ok" in "test", a literal true.
  results["add"] = json::Value{{"hub", "record"},
                               {"replaced", "bool"},
                               {"check", "{ok, product, version, name, cameras, warnings} unless --no-check"},
                               {"certificate", "{fingerprint, trust} for pinned hubs"},
                               {"warnings", "[string]"}};
  results["cameras"] = json::Value{{"cameras", "[{id, hub, kind, camera, name, state, online, streams}]"}, {"warnings", "[string]"}};
  results["list"] = json::Value{{"hubs", "[record]"}};
  // Gives the record's shape once, so that "add" and "list" can refer to it by the word "record".
  // A question mark marks a member that may be absent.
  results["record"] =
      "{name, kind, url, secret: keychain|environment|none, insecure, user?, secret_env?, certificate?, tls_server_name?, rtsp_port?, "
      "rejected?: {at, status}, secret_saved?}";
  results["remove"] = json::Value{{"removed", "NAME"}, {"secret_forgotten", "bool"}};
  results["test"] = json::Value{{"ok", true},          {"hub", "NAME"},           {"kind", "KIND"},       {"product", "string"},
                                {"version", "string|null"}, {"name", "string|null"}, {"cameras", "count"}, {"warnings", "[string]"}};
  out["results"] = std::move(results);
  // The exit statuses are strings because JSON object keys cannot be numbers.
  out["errors"] = json::Value{{"1", "secret rejected, certificate refused, or the hub answered unexpectedly"},
                              {"2", "invalid name, URL, flags or selector"},
                              {"3", "hub, camera or server unavailable or offline"},
                              {"4", "timed out"},
                              {"5", "hubs or the OS credential store are not compiled in"}};
  return out;
}

}  // namespace rudivedava::hubs
