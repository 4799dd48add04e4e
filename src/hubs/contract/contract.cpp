#include "hubs/contract/contract.hpp"

#include <string>
#include <vector>

namespace rudivedava::hubs {

namespace {

// The credential-store service that holds hub secrets.
constexpr const char* kSecretService = "rudivedava-hub";

struct KindRow {
  const char* word;
  const char* label;
  const char* add;
  const char* camera;
  const char* secret;
  double fps_min, fps_max, fps_default;
  std::vector<const char*> auto_streams, explicit_streams;
};

const std::vector<KindRow>& kinds() {
  static const std::vector<KindRow> rows = {
      {"home_assistant", "Home Assistant", "add-home-assistant", "camera.ENTITY", "access token", 0.01, 2, 1, {"mjpeg", "snapshot"},
       {"mjpeg", "snapshot"}},
      {"frigate", "Frigate", "add-frigate", "CAMERA", "password", 0.01, 5, 1, {"rtsp", "snapshot"}, {"rtsp", "mjpeg", "snapshot"}},
      {"go2rtc", "go2rtc", "add-go2rtc", "STREAM", "password", 0.01, 2, 1, {"rtsp", "snapshot"}, {"rtsp", "mjpeg", "snapshot"}},
      {"unifi_protect", "UniFi Protect", "add-unifi-protect", "CAMERA_ID", "API key", 0.01, 1, 0.5, {"snapshot"}, {"snapshot"}},
  };
  return rows;
}

json::Value words(const std::vector<const char*>& list) {
  json::Value out = json::Value::array();
  for (const char* w : list) out.push_back(w);
  return out;
}

}  // namespace

json::Value schema_contract() {
  json::Value kind_members = json::Value::object();
  for (const KindRow& k : kinds()) {
    json::Value m = json::Value::object();
    m["label"] = k.label;
    m["add"] = std::string("rudivedava hub ") + k.add + " NAME --url URL ...";
    m["camera"] = k.camera;
    m["secret"] = k.secret;
    m["snapshot_fps"] = json::Value{{"min", k.fps_min}, {"max", k.fps_max}, {"default", k.fps_default}};
    m["streams"] = json::Value{{"auto", words(k.auto_streams)}, {"explicit", words(k.explicit_streams)}};
    kind_members[k.word] = std::move(m);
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
  results["add"] = json::Value{{"hub", "record"},
                               {"replaced", "bool"},
                               {"check", "{ok, product, version, name, cameras, warnings} unless --no-check"},
                               {"certificate", "{fingerprint, trust} for pinned hubs"},
                               {"warnings", "[string]"}};
  results["cameras"] = json::Value{{"cameras", "[{id, hub, kind, camera, name, state, online, streams}]"}, {"warnings", "[string]"}};
  results["list"] = json::Value{{"hubs", "[record]"}};
  results["record"] =
      "{name, kind, url, secret: keychain|environment|none, insecure, user?, secret_env?, certificate?, tls_server_name?, rtsp_port?, "
      "rejected?: {at, status}, secret_saved?}";
  results["remove"] = json::Value{{"removed", "NAME"}, {"secret_forgotten", "bool"}};
  results["test"] = json::Value{{"ok", true},          {"hub", "NAME"},           {"kind", "KIND"},       {"product", "string"},
                                {"version", "string|null"}, {"name", "string|null"}, {"cameras", "count"}, {"warnings", "[string]"}};
  out["results"] = std::move(results);
  out["errors"] = json::Value{{"1", "secret rejected, certificate refused, or the hub answered unexpectedly"},
                              {"2", "invalid name, URL, flags or selector"},
                              {"3", "hub, camera or server unavailable or offline"},
                              {"4", "timed out"},
                              {"5", "hubs or the OS credential store are not compiled in"}};
  return out;
}

}  // namespace rudivedava::hubs
