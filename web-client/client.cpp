// The browser client: a remote control of the running session, served by
// the browser server and speaking only to its JSON interface. It reads the
// access credential from the address's fragment, keeps it in memory and
// presents it on every request to /api/.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>

using emscripten::val;

namespace {

struct App {
  std::string token;
  bool connected = false;
  bool refresh_in_flight = false;
  int status = 0;  // HTTP status of the answer being read
  val snapshot = val::null();
};
App& app() {
  static App a;
  return a;
}

val document() { return val::global("document"); }
val element(const std::string& id) { return document().call<val>("getElementById", id); }

void set_text(const std::string& id, const std::string& text) {
  val e = element(id);
  if (!e.isNull()) e.set("textContent", text);
}
void set_class(const std::string& id, const std::string& cls) {
  val e = element(id);
  if (!e.isNull()) e.set("className", cls);
}
void notice(const std::string& text, bool error) {
  set_text("notice", text);
  set_class("notice", error ? "message error" : "message");
}

// The access credential after "access=" in the fragment, or empty.
std::string credential_from_fragment() {
  const std::string hash = val::global("location")["hash"].as<std::string>();
  const std::string key = "access=";
  std::size_t at = hash.find(key);
  if (at == std::string::npos) return {};
  const std::size_t end = hash.find('&', at);
  return hash.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

val api_get(const std::string& path) {
  val headers = val::object();
  headers.set("Authorization", "Bearer " + app().token);
  val init = val::object();
  init.set("method", "GET");
  init.set("mode", "same-origin");
  init.set("cache", "no-store");
  init.set("credentials", "omit");
  init.set("headers", headers);
  return val::global("fetch")(path, init);
}

// Only the actions this client carries out are ever enabled.
void set_buttons_enabled(bool enabled) {
  val buttons = document().call<val>("querySelectorAll", std::string("button[data-action=refresh]"));
  const int n = buttons["length"].as<int>();
  for (int i = 0; i < n; ++i) buttons[i].set("disabled", !enabled);
}

void connection_lost(const std::string& message) {
  app().connected = false;
  set_text("server-status", "Reconnecting…");
  set_class("connection-dot", "dot offline");
  notice(message, true);
  set_buttons_enabled(false);
}

std::string text_of(const val& v, const char* key) {
  val field = v[key];
  return field.isString() ? field.as<std::string>() : std::string();
}

void redraw() {
  const val& snapshot = app().snapshot;
  val list = element("camera-list");
  list.set("textContent", std::string());
  val cameras = snapshot["cameras"];
  const int count = cameras.isArray() ? cameras["length"].as<int>() : 0;
  for (int i = 0; i < count; ++i) {
    val info = cameras[i]["info"];
    val item = document().call<val>("createElement", std::string("li"));
    item.set("className", "camera-item");
    // textContent, never markup: every text from the server stays text.
    item.set("textContent", text_of(info, "vendor") + " " + text_of(info, "model") + " · " + text_of(info, "id"));
    list.call<void>("appendChild", item);
  }
  if (count == 0) {
    val item = document().call<val>("createElement", std::string("li"));
    item.set("className", "camera-item empty-state");
    item.set("textContent", std::string("No cameras found. Discover cameras or connect by address."));
    list.call<void>("appendChild", item);
  }
  val logs = snapshot["logs"];
  set_text("log-count", "(" + std::to_string(logs.isArray() ? logs["length"].as<int>() : 0) + ")");
  set_buttons_enabled(true);
}

}  // namespace

// Promise handlers, exported so that JavaScript can call them.
val on_response(val response) {
  app().status = response["status"].as<int>();
  return response.call<val>("json").call<val>("then", val::module_property("on_session_json"),
                                               val::module_property("on_unreadable"));
}

void on_unreachable(val) {
  app().refresh_in_flight = false;
  connection_lost("The server could not be reached. Check the connection and try again.");
}

void on_unreadable(val) {
  app().refresh_in_flight = false;
  connection_lost("The server returned an unreadable response (HTTP " + std::to_string(app().status) + ").");
}

void on_session_json(val doc) {
  App& a = app();
  a.refresh_in_flight = false;
  const bool success = a.status >= 200 && a.status < 300 && doc["ok"].isTrue();
  if (!success) {
    val error = doc["error"];
    val message = error.isUndefined() || error.isNull() ? val::undefined() : error["message"];
    connection_lost(message.isString() ? message.as<std::string>() : "The server rejected the request.");
    return;
  }
  if (!(doc["version"].isNumber() && doc["version"].as<double>() == 1)) {
    connection_lost("This client and server use different API versions.");
    return;
  }
  const bool restored = !a.connected;
  a.snapshot = doc["result"];
  a.connected = true;
  set_text("server-status", "Connected");
  set_class("connection-dot", "dot");
  if (restored) notice("", false);
  redraw();
}

void refresh_session() {
  App& a = app();
  if (a.refresh_in_flight || document()["visibilityState"].as<std::string>() == "hidden") return;
  a.refresh_in_flight = true;
  api_get("/api/session")
      .call<val>("then", val::module_property("on_response"), val::module_property("on_unreachable"));
}

// A click on an enabled button runs its action.
void on_click(val event) {
  val button = event["target"].call<val>("closest", std::string("button[data-action]"));
  if (button.isNull() || button["disabled"].as<bool>()) return;
  if (button.call<val>("getAttribute", std::string("data-action")).as<std::string>() == "refresh") refresh_session();
}

void start() {
  app().token = credential_from_fragment();
  set_text("notice", "");
  val::global("setInterval")(val::module_property("refresh_session"), 1000);
  document().call<void>("addEventListener", std::string("visibilitychange"), val::module_property("refresh_session"));
  document().call<void>("addEventListener", std::string("click"), val::module_property("on_click"));
  refresh_session();
}

EMSCRIPTEN_BINDINGS(rudivedava_web) {
  emscripten::function("start", &start);
  emscripten::function("refresh_session", &refresh_session);
  emscripten::function("on_click", &on_click);
  emscripten::function("on_response", &on_response);
  emscripten::function("on_unreachable", &on_unreachable);
  emscripten::function("on_unreadable", &on_unreadable);
  emscripten::function("on_session_json", &on_session_json);
}
