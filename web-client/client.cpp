// The browser client: a remote control of the running session, served by
// the browser server and speaking only to its JSON interface. It reads the
// access credential from the address's fragment, keeps it in memory and
// presents it on every request to /api/. The page is static markup; this
// program fills it in.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using emscripten::val;

namespace {

// ---------------------------------------------------------------- page

val window() { return val::global("window"); }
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
void set_hidden(const std::string& id, bool hidden) {
  val e = element(id);
  if (!e.isNull()) e.set("hidden", hidden);
}
void set_html(const std::string& id, const std::string& html) {
  val e = element(id);
  if (!e.isNull()) e.set("innerHTML", html);
}
std::string value_of(const std::string& id) {
  val e = element(id);
  return e.isNull() ? std::string() : e["value"].as<std::string>();
}
void open_fold_of(const val& field) {
  if (field.isNull() || field.isUndefined()) return;
  val fold = field.call<val>("closest", std::string("details"));
  if (!fold.isNull()) fold.set("open", true);
}

bool page_hidden() { return document()["visibilityState"].as<std::string>() == "hidden"; }
double now_ms() { return val::global("Date").call<double>("now"); }

// Every text from the server goes through this before it enters markup.
std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// ---------------------------------------------------------------- values

bool is_object(const val& v) { return !v.isNull() && !v.isUndefined() && v.typeOf().as<std::string>() == "object"; }
val field(const val& v, const char* key) { return is_object(v) ? v[key] : val::undefined(); }
std::string str(const val& v, const char* key) {
  val f = field(v, key);
  return f.isString() ? f.as<std::string>() : std::string();
}
std::optional<double> num(const val& v, const char* key) {
  val f = field(v, key);
  if (!f.isNumber()) return std::nullopt;
  return f.as<double>();
}
double num_or(const val& v, const char* key, double fallback = 0) { return num(v, key).value_or(fallback); }
bool truthy(const val& v, const char* key) { return field(v, key).isTrue(); }
int length(const val& v) { return v.isArray() ? v["length"].as<int>() : 0; }
// A JSON value of the server as text: strings as they are, others as JSON.
std::string shown(const val& v) {
  if (v.isString()) return v.as<std::string>();
  if (v.isNull() || v.isUndefined()) return "";
  return val::global("JSON").call<std::string>("stringify", v);
}
std::string json_text(const val& v) {
  if (v.isUndefined()) return "";
  return val::global("JSON").call<std::string>("stringify", v);
}

// ---------------------------------------------------------------- formatting

std::string grouped(double value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(static_cast<long long>(std::llround(std::fabs(value))));
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::isfinite(value) ? value : 0.0);
  return buf;
}

std::string bytes_text(double bytes) {
  if (!std::isfinite(bytes) || bytes < 1024) return grouped(std::isfinite(bytes) ? bytes : 0) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  int unit = -1;
  while (bytes >= 1024 && unit < 3) bytes /= 1024, ++unit;
  return fixed(bytes, 1) + " " + units[unit];
}

std::string local_time(std::optional<double> ms) {
  if (!ms) return "Time unavailable (invalid timestamp)";
  val date = val::global("Date").new_(*ms);
  if (std::isnan(date.call<double>("getTime"))) return "Time unavailable (invalid timestamp)";
  return date.call<std::string>("toLocaleString");
}

std::string percent_of(double part, double whole) { return fixed(whole > 0 ? part * 100.0 / whole : 0.0, 2) + "%"; }
std::string plural(double n) { return n == 1 ? "" : "s"; }

// ---------------------------------------------------------------- state

struct App {
  std::string token;
  std::string actor_id, actor_name, default_name;
  val snapshot = val::null();
  std::optional<std::string> selected;
  bool connected = false;
  bool ever_connected = false;
  bool refresh_in_flight = false;
  int refresh_generation = 0;
  bool command_in_flight = false;
  std::map<std::string, std::string> errors_shown;  // last_error shown per camera

  struct {
    bool in_flight = false;
    std::string etag;
    std::string url;  // object URL shown
    std::string camera;
    double worker_pid = 0;
  } preview;

  struct {
    std::optional<double> revision;
    std::map<double, val> entries;
    bool in_flight = false;
    bool answered = false;
    bool failed = false;
    double next_at = 0;
  } activity;

  struct {
    bool in_flight = false;
    bool chart_in_flight = false;
    std::string chart_url;
    bool has_values = false;
    int chart_width = 0;
  } analytics;

  val destinations = val::array();
  std::map<std::string, std::string> feature_edits;
  std::string features_drawn;  // what the feature list was last built from
};
App& app() {
  static App a;
  return a;
}

void notice(const std::string& text, bool error) {
  set_text("notice", text);
  set_class("notice", error ? "message error" : "message");
}

// ---------------------------------------------------------------- requests

struct Reply {
  bool ok = false;
  int status = 0;
  std::string error;
  val result = val::null();
  std::string etag;
};
using Done = std::function<void(Reply&)>;

struct Pending {
  Done done;
  bool blob = false;
  Reply reply;
};
std::map<int, Pending>& pending() {
  static std::map<int, Pending> p;
  return p;
}

// A JavaScript function that calls the exported handler with the request id.
val bound(const char* handler, int id) {
  return val::module_property(handler).call<val>("bind", val::null(), id);
}

void finish(int id) {
  auto it = pending().find(id);
  if (it == pending().end()) return;
  Pending p = std::move(it->second);
  pending().erase(it);
  p.done(p.reply);
}

// GET, or a POST of compact JSON when there is a body. Credentials other
// than the access credential are never sent.
void request(const std::string& path, const std::optional<std::string>& body, const std::string& if_none_match,
             bool blob, Done done) {
  static int next_id = 0;
  const int id = ++next_id;
  pending()[id] = Pending{std::move(done), blob, {}};
  val headers = val::object();
  if (path.rfind("/api/", 0) == 0) headers.set("Authorization", "Bearer " + app().token);
  if (!if_none_match.empty()) headers.set("If-None-Match", if_none_match);
  val init = val::object();
  init.set("method", body ? "POST" : "GET");
  init.set("mode", "same-origin");
  init.set("cache", "no-store");
  init.set("credentials", "omit");
  if (body) {
    headers.set("Content-Type", "application/json");
    init.set("body", *body);
  }
  init.set("headers", headers);
  val::global("fetch")(path, init).call<val>("then", bound("fetch_answered", id), bound("fetch_failed", id));
}

void get(const std::string& path, Done done) { request(path, std::nullopt, "", false, std::move(done)); }

}  // namespace

void fetch_failed(int id, val) {
  auto it = pending().find(id);
  if (it == pending().end()) return;
  it->second.reply.ok = false;
  it->second.reply.error = "The server could not be reached. Check the connection and try again.";
  finish(id);
}

void fetch_answered(int id, val response) {
  auto it = pending().find(id);
  if (it == pending().end()) return;
  Reply& r = it->second.reply;
  r.status = response["status"].as<int>();
  val etag = response["headers"].call<val>("get", std::string("ETag"));
  r.etag = etag.isString() ? etag.as<std::string>() : std::string();
  if (r.status == 204 || r.status == 304) {
    r.ok = true;
    finish(id);
  } else if (it->second.blob && r.status == 200) {
    response.call<val>("blob").call<val>("then", bound("blob_read", id), bound("fetch_failed", id));
  } else {
    response.call<val>("json").call<val>("then", bound("json_read", id), bound("json_unreadable", id));
  }
}

void blob_read(int id, val blob) {
  auto it = pending().find(id);
  if (it == pending().end()) return;
  it->second.reply.ok = true;
  it->second.reply.result = blob;
  finish(id);
}

void json_unreadable(int id, val) {
  auto it = pending().find(id);
  if (it == pending().end()) return;
  Reply& r = it->second.reply;
  r.ok = false;
  r.error = "The server returned an unreadable response (HTTP " + std::to_string(r.status) + ").";
  finish(id);
}

void json_read(int id, val doc) {
  auto it = pending().find(id);
  if (it == pending().end()) return;
  Reply& r = it->second.reply;
  if (r.status >= 200 && r.status < 300 && truthy(doc, "ok")) {
    const auto version = num(doc, "version");
    r.ok = version && *version == 1;
    if (!r.ok) r.error = "This client and server use different API versions.";
    val result = field(doc, "result");
    r.result = result.isUndefined() ? val::null() : result;
  } else {
    r.ok = false;
    const std::string message = str(field(doc, "error"), "message");
    r.error = message.empty() ? "The server rejected the request." : message;
  }
  finish(id);
}

namespace {

// ---------------------------------------------------------------- snapshot views

val cameras() { return field(app().snapshot, "cameras"); }

val camera_named(const std::optional<std::string>& id) {
  if (!id) return val::null();
  val list = cameras();
  for (int i = 0; i < length(list); ++i) {
    if (str(field(list[i], "info"), "id") == *id) return list[i];
  }
  return val::null();
}

val selected_camera() { return camera_named(app().selected); }

// Buttons that act on the selected camera.
bool acts_on_camera(const val& button, const std::string& action) {
  return button["classList"].call<bool>("contains", std::string("camera-control")) || action == "set-feature" ||
         action == "execute-feature" || action == "cancel-job";
}

void update_buttons() {
  const App& a = app();
  val buttons = document().call<val>("querySelectorAll", std::string("button[data-action]"));
  const bool camera = !selected_camera().isNull();
  for (int i = 0; i < buttons["length"].as<int>(); ++i) {
    val b = buttons[i];
    const std::string action = b.call<val>("getAttribute", std::string("data-action")).as<std::string>();
    const bool always = action == "refresh" || action == "select-camera";
    bool disabled;
    if (!a.ever_connected) {
      disabled = true;
    } else if (a.command_in_flight || !a.connected) {
      disabled = !always;
    } else {
      disabled = acts_on_camera(b, action) && !camera;
    }
    if (b["dataset"]["selected"].isString()) disabled = true;  // the camera already shown
    b.set("disabled", disabled);
  }
}

// ---------------------------------------------------------------- preview

void clear_preview() {
  App& a = app();
  if (!a.preview.url.empty()) val::global("URL").call<void>("revokeObjectURL", a.preview.url);
  a.preview.url.clear();
  a.preview.etag.clear();
  val img = element("preview");
  img.call<void>("removeAttribute", std::string("src"));
  img.set("hidden", true);
  set_hidden("preview-empty", false);
  set_text("preview-status", "Preview up to 4 fps");
}

// ---------------------------------------------------------------- redraw

// A camera's transport as people name it, the words the command line's
// tables use; a word this page does not know is shown as it is.
std::string transport_label(const val& info) {
  const std::string word = str(info, "transport");
  if (word == "gig_e") return "GigE";
  if (word == "usb3") return "USB3";
  if (word == "simulator") return "Simulator";
  if (word == "scanner") return "Scanner";
  if (word == "hub") return "Hub";
  if (word != "media") return word;
  const std::string model = str(info, "model").empty() ? str(info, "name") : str(info, "model");
  if (model.rfind("Capture screen", 0) == 0) return "Screen";
  const std::string id = str(info, "id");
  for (const char* prefix : {"avfoundation:", "v4l2:", "dshow:"}) {
    if (id.rfind(prefix, 0) == 0) return "Webcam";
  }
  std::string head = id.substr(0, 4);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head == "hub:" ? "Hub" : "Media";
}

std::string state_of(const val& camera) {
  if (truthy(camera, "streaming")) return "Streaming";
  return "Connected";
}

void draw_camera_list() {
  App& a = app();
  std::string html;
  std::set<std::string> connected;
  val list = cameras();
  for (int i = 0; i < length(list); ++i) {
    val info = field(list[i], "info");
    const std::string id = str(info, "id");
    connected.insert(id);
    const bool chosen = a.selected && *a.selected == id;
    html += "<li class=\"camera-item\"><div><strong>" + escape(str(info, "vendor") + " " + str(info, "model")) +
            "</strong><span class=\"muted\">" + escape(id + " · " + transport_label(info) + " · " + state_of(list[i])) +
            "</span></div>";
    if (chosen) {
      html += "<button type=\"button\" data-action=\"select-camera\" data-camera=\"" + escape(id) +
              "\" data-selected=\"\" disabled>Selected</button>";
    } else {
      html += "<button type=\"button\" data-action=\"select-camera\" data-camera=\"" + escape(id) + "\">View camera</button>";
    }
    html += "</li>";
  }
  val devices = field(a.snapshot, "devices");
  for (int i = 0; i < length(devices); ++i) {
    const std::string id = str(devices[i], "id");
    if (connected.count(id)) continue;
    html += "<li class=\"camera-item\"><div><strong>" + escape(str(devices[i], "vendor") + " " + str(devices[i], "model")) +
            "</strong><span class=\"muted\">" + escape(id + " · " + transport_label(devices[i]) + " · Available") +
            "</span></div><button type=\"button\" data-action=\"connect-camera\" data-camera=\"" + escape(id) +
            "\">Connect</button></li>";
  }
  if (html.empty()) {
    html = "<li class=\"camera-item empty-state\"><strong>No cameras found.</strong><span>Discover cameras or connect by "
           "address.</span></li>";
  }
  set_html("camera-list", html);
}

void draw_empty_workspace(bool disconnected) {
  set_text("camera-title", disconnected ? "Camera disconnected" : "Select a camera");
  set_text("camera-subtitle", "Discover or connect a camera to get started.");
  set_text("stream-status", "No camera connected");
  set_text("preview-empty-title", "Your camera, live");
  set_text("preview-empty-description", "Choose a camera in the camera list, or discover one to get started.");
  set_text("frame-stats", "0 frames · 0 lost");
  set_hidden("stream-start", false);
  set_hidden("stream-stop", true);
  clear_preview();
}

void draw_workspace() {
  App& a = app();
  val camera = selected_camera();
  if (camera.isNull()) {
    draw_empty_workspace(a.selected.has_value());
    return;
  }
  val info = field(camera, "info");
  set_text("camera-title", str(info, "vendor") + " " + str(info, "model"));
  std::string subtitle = str(info, "id");
  if (!str(info, "transport").empty()) subtitle += " · " + transport_label(info);
  if (!str(info, "serial").empty()) subtitle += " · " + str(info, "serial");
  set_text("camera-subtitle", subtitle);
  const bool streaming = truthy(camera, "streaming");
  val automatic = field(camera, "auto");
  if (streaming) {
    std::string status = "Streaming · " + fixed(num_or(camera, "fps"), 1) + " fps";
    if (is_object(automatic) && !truthy(automatic, "paused")) status += " · auto exposure";
    set_text("stream-status", status);
    set_text("preview-empty-title", "Waiting for a frame");
    set_text("preview-empty-description", "The live preview will appear here automatically.");
  } else {
    set_text("stream-status", "Stream stopped");
    set_text("preview-empty-title", "Ready when you are");
    set_text("preview-empty-description", "Start the stream for a live preview, or save a frame directly.");
  }
  set_text("frame-stats", grouped(num_or(camera, "frames")) + " frames · " + grouped(num_or(camera, "lost")) + " lost");
  set_hidden("stream-start", streaming);
  set_hidden("stream-stop", !streaming);
  const std::string id = str(info, "id");
  const std::string error = str(camera, "last_error");
  // The camera keeps its last error until another replaces it, so the notice
  // names it as the last one of that camera rather than a fault of the moment.
  if (!error.empty() && a.errors_shown[id] != error) notice("Last error of " + id + ": " + error, true);
  a.errors_shown[id] = error;
}

// The next frame of a capture job of the selected camera, when it has one.
std::optional<double> next_frame_of(double job_id) {
  val jobs = field(selected_camera(), "jobs");
  for (int i = 0; i < length(jobs); ++i) {
    if (num_or(jobs[i], "id", -1) == job_id) return num(jobs[i], "next_at_ms");
  }
  return std::nullopt;
}

bool job_active(const std::string& status) { return status == "pending" || status == "running"; }

void draw_jobs() {
  val jobs = field(selected_camera(), "jobs");
  const int n = length(jobs);
  int active = 0;
  std::string html;
  for (int i = n - 1; i >= 0; --i) {
    val job = jobs[i];
    const std::string status = str(job, "status");
    const bool running = job_active(status);
    active += running;
    const double id = num_or(job, "id");
    html += "<article class=\"job\"><h4>Job #" + grouped(id) + " · " + escape(status) + "</h4><p class=\"path\">" +
            escape(str(job, "output")) + "</p><p>" + grouped(num_or(job, "captured")) + " / " +
            grouped(num_or(job, "count")) + " frames · every " + fixed(num_or(job, "interval_ms") / 1000.0, 3) +
            " s</p>";
    if (running) html += "<p>Next frame: " + escape(local_time(num(job, "next_at_ms"))) + "</p>";
    if (!str(job, "last_file").empty()) html += "<p class=\"path\">" + escape(str(job, "last_file")) + "</p>";
    if (!str(job, "error").empty()) html += "<p class=\"error\">" + escape(str(job, "error")) + "</p>";
    if (running) {
      html += "<button type=\"button\" data-action=\"cancel-job\" data-job=\"" +
              std::to_string(static_cast<long long>(id)) + "\">Stop job</button>";
    }
    html += "</article>";
  }
  if (n == 0) {
    html = "<div class=\"empty-state\"><p>No capture jobs for this camera.</p><p>Set an interval and schedule a "
           "timelapse.</p></div>";
    set_text("job-summary", "No jobs yet");
  } else {
    set_text("job-summary", std::to_string(n) + " job" + plural(n) + " · " +
                                (active ? std::to_string(active) + " active" : std::string("none active")));
  }
  set_html("job-list", html);
}

// The features that come first, with the words they are also found by.
struct Priority {
  const char* name;
  const char* words;
};
constexpr Priority kPriority[] = {
    {"Width", "image size dimensions resolution"},
    {"Height", "image size dimensions resolution"},
    {"AcquisitionFrameRate", "fps frame rate"},
    {"AcquisitionFrameRateAbs", "fps frame rate"},
    {"ExposureTime", "exposure duration shutter"},
    {"ExposureTimeAbs", "exposure duration shutter"},
    {"PixelFormat", "pixel format colour color"},
};

void apply_feature_filter() {
  std::vector<std::string> words;
  {
    const std::string query = lower(trim(value_of("feature-filter")));
    std::size_t start = 0;
    while (start < query.size()) {
      const std::size_t end = query.find_first_of(" \t\r\n", start);
      if (end != start) words.push_back(query.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  val rows = document().call<val>("querySelectorAll", std::string("#feature-list .feature-row"));
  const int total = rows["length"].as<int>();
  int matching = 0;
  for (int i = 0; i < total; ++i) {
    const std::string text = rows[i]["dataset"]["search"].as<std::string>();
    const bool match = std::all_of(words.begin(), words.end(), [&](const std::string& w) { return text.find(w) != std::string::npos; });
    rows[i].set("hidden", !match);
    matching += match;
  }
  if (words.empty()) {
    set_text("feature-search-status", grouped(total) + " camera features. Search by name or description.");
  } else if (matching == 0) {
    set_text("feature-search-status", "No matching features. Try exposure, gain, width or pixel format.");
  } else {
    set_text("feature-search-status", grouped(matching) + " of " + grouped(total) + " features match");
  }
}

std::string feature_row(const val& f, const char* extra_words) {
  App& a = app();
  const std::string name = str(f, "name");
  const std::string display = str(f, "display_name").empty() ? name : str(f, "display_name");
  const std::string kind = str(f, "kind");
  const std::string unit = str(f, "unit");
  const std::string description = str(f, "description");
  const std::string search = lower(name + " " + display + " " + description + " " + extra_words);
  std::string html = "<div class=\"feature-row\" data-search=\"" + escape(search) + "\"><div class=\"feature-meta\"><strong>" +
                     escape(display) + "</strong> <code>" + escape(name) + "</code>";
  if (!unit.empty()) html += " <span class=\"muted\">" + escape(unit) + "</span>";
  if (!description.empty()) html += "<p class=\"muted\">" + escape(description) + "</p>";
  std::string range;
  if (num(f, "min")) range += "min " + shown(field(f, "min"));
  if (num(f, "max")) range += std::string(range.empty() ? "" : " · ") + "max " + shown(field(f, "max"));
  if (!range.empty()) html += "<p class=\"muted\">" + escape(range) + "</p>";
  const std::string value = shown(field(f, "value"));
  html += "</div><span class=\"feature-value\" id=\"feature-value-" + escape(name) + "\">" + escape(value) + "</span>";
  const std::string input_id = "feature-" + escape(name);
  const std::string data = " data-feature=\"" + escape(name) + "\"";
  const bool writable = truthy(f, "writable");
  val choices = field(f, "choices");
  if (kind == "Command" && writable) {
    html += "<button type=\"button\" data-action=\"execute-feature\"" + data + ">Execute</button>";
  } else if (!writable) {
    html += "<span class=\"muted\">Read only</span>";
  } else {
    auto edit = a.feature_edits.find(name);
    const std::string current = edit != a.feature_edits.end() ? edit->second : value;
    std::vector<std::string> options;
    if (kind == "Boolean") {
      options = {"true", "false"};
    } else {
      for (int i = 0; i < length(choices); ++i) options.push_back(shown(choices[i]));
    }
    if (!options.empty()) {
      html += "<select id=\"" + input_id + "\"" + data + ">";
      for (const std::string& o : options) {
        html += "<option value=\"" + escape(o) + "\"" + (o == current ? " selected" : "") + ">" + escape(o) + "</option>";
      }
      html += "</select>";
    } else {
      html += "<input type=\"text\" id=\"" + input_id + "\"" + data + " value=\"" + escape(current) +
              "\" autocomplete=\"off\" spellcheck=\"false\">";
    }
    html += "<button type=\"button\" data-action=\"set-feature\"" + data + ">Apply</button>";
  }
  return html + "</div>";
}

void draw_features() {
  App& a = app();
  val camera = selected_camera();
  val features = field(camera, "features");
  const std::string drawn = (a.selected ? *a.selected : std::string()) + "\n" + json_text(features);
  if (drawn == a.features_drawn) return;  // keeps focus and typing in the editors
  a.features_drawn = drawn;
  if (camera.isNull()) {
    set_text("feature-summary", "0 features");
    set_html("feature-list", "<p class=\"empty-state\">Connect a camera to inspect its features.</p>");
    set_text("feature-search-status", "");
    return;
  }
  const int n = length(features);
  set_text("feature-summary", grouped(n) + " features");
  std::string html;
  std::set<int> placed;
  for (const Priority& p : kPriority) {
    for (int i = 0; i < n; ++i) {
      if (str(features[i], "name") == p.name) {
        html += feature_row(features[i], p.words);
        placed.insert(i);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    if (!placed.count(i)) html += feature_row(features[i], "");
  }
  set_html("feature-list", html);
  apply_feature_filter();
}

void draw_logs() {
  val logs = field(app().snapshot, "logs");
  const int n = length(logs);
  std::string html;
  for (int i = n - 1; i >= 0 && i >= n - 100; --i) {
    val stamp = field(logs[i], "timestamp");
    const auto offset = num(stamp, "utc_offset_seconds");
    const bool valid = offset && std::fabs(*offset) < 86400;
    html += "<li>" + escape(local_time(valid ? num(stamp, "unix_ms") : std::nullopt) + " [" + str(logs[i], "level") + "] " +
                            str(logs[i], "message")) +
            "</li>";
  }
  set_html("logs", html);
  set_text("log-count", "(" + grouped(n) + ")");
}

void redraw() {
  App& a = app();
  val list = cameras();
  if (!a.selected && length(list) > 0) a.selected = str(field(list[0], "info"), "id");
  draw_camera_list();
  draw_workspace();
  draw_jobs();
  draw_features();
  draw_logs();
  update_buttons();
}

// ---------------------------------------------------------------- activity

std::string activity_state(const val& entry) {
  const std::string state = str(entry, "state");
  const std::string job = str(field(entry, "job"), "status");
  if (state == "queued") return "Queued";
  if (state == "running") return "Running";
  if (state == "failed") return "Failed";
  if (job == "pending") return "Scheduled";
  if (job == "running") return "Running";
  if (job == "cancelled") return "Stopped";
  if (job == "failed") return "Failed";
  const std::string op = str(entry, "operation");
  if (job.empty() && (op == "set" || op == "execute" || op == "auto" || op == "manual")) return "Updated";
  return "Done";
}

bool activity_active(const val& entry) {
  const std::string state = str(entry, "state");
  return state == "queued" || state == "running" || job_active(str(field(entry, "job"), "status"));
}

std::string activity_actor(const val& entry) {
  val actor = field(entry, "actor");
  if (str(actor, "id") == app().actor_id) return "You";
  return str(actor, "name");
}

std::string activity_line(const val& entry) {
  std::string line = activity_actor(entry) + " · " + activity_state(entry) + " · Action #" +
                     grouped(num_or(entry, "id")) + " " + str(entry, "label");
  if (!str(entry, "camera").empty()) line += " · " + str(entry, "camera");
  return line;
}

void draw_activity() {
  App& a = app();
  std::vector<val> entries;
  for (auto& [id, entry] : a.activity.entries) entries.push_back(entry);
  std::stable_sort(entries.begin(), entries.end(), [](const val& x, const val& y) {
    const double tx = num_or(x, "submitted_at_ms"), ty = num_or(y, "submitted_at_ms");
    return tx != ty ? tx < ty : num_or(x, "id") < num_or(y, "id");
  });
  std::vector<val> shown_entries;
  int active = 0;
  for (const val& e : entries)
    if (activity_active(e)) shown_entries.push_back(e), ++active;
  int others = 0;
  for (auto it = entries.rbegin(); it != entries.rend() && others < 20; ++it) {
    if (!activity_active(*it)) shown_entries.push_back(*it), ++others;
  }
  std::string html;
  for (const val& e : shown_entries) {
    val actor = field(e, "actor");
    const std::string kind = str(actor, "kind") == "agent" ? "AI agent" : "Human";
    html += "<li class=\"activity-entry\"><div class=\"activity-head\"><strong>" + escape(activity_actor(e)) +
            "</strong> <span class=\"pill-quiet\">" + kind + "</span> <span class=\"muted\">" +
            escape(str(e, "camera")) + "</span> <span class=\"state\">" + activity_state(e) + "</span></div><p>Action #" +
            grouped(num_or(e, "id")) + " · " + escape(str(e, "label")) + "</p>";
    val job = field(e, "job");
    if (is_object(job)) {
      html += "<p>Job #" + grouped(num_or(job, "id")) + " · " + grouped(num_or(job, "captured")) + " / " +
              grouped(num_or(job, "count")) + " frames saved</p>";
      if (job_active(str(job, "status"))) {
        if (auto next = next_frame_of(num_or(job, "id"))) html += "<p>Next frame: " + escape(local_time(next)) + "</p>";
      }
      if (!str(job, "error").empty()) html += "<p class=\"error\">" + escape(str(job, "error")) + "</p>";
    }
    const std::string detail = str(e, "detail");
    if (!detail.empty()) {
      html += std::string("<p class=\"") + (str(e, "state") == "failed" ? "error" : "muted") + " detail\">" +
              escape(detail) + "</p>";
    }
    html += "</li>";
  }
  if (html.empty()) html = "<li class=\"empty-state\">No actions yet. Actions from every person and AI agent appear here.</li>";
  set_html("activity-list", html);
  std::string status = !a.activity.answered ? "Connecting" : a.activity.failed ? "Reconnecting" : "Live";
  status += " · " + grouped(active) + " active · " + grouped(static_cast<double>(entries.size())) + " total";
  set_text("activity-status", status);
  set_text("latest-activity", entries.empty() ? std::string() : activity_line(entries.back()));
}

void merge_activity(const val& list) {
  App& a = app();
  for (int i = 0; i < length(list); ++i) {
    if (auto id = num(list[i], "id")) a.activity.entries.insert_or_assign(*id, list[i]);
  }
}

void refresh_session(bool force);

void poll_activity() {
  App& a = app();
  if (page_hidden() || a.activity.in_flight || now_ms() < a.activity.next_at || !a.ever_connected) return;
  a.activity.in_flight = true;
  std::string path = "/api/activity?timeout_ms=500";
  if (a.activity.revision) {
    path = "/api/activity?after=" + std::to_string(static_cast<unsigned long long>(*a.activity.revision)) + "&timeout_ms=500";
  }
  get(path, [](Reply& r) {
    App& a = app();
    a.activity.in_flight = false;
    a.activity.answered = true;
    a.activity.failed = !r.ok;
    if (r.ok) {
      merge_activity(field(r.result, "activity"));
      const auto revision = num(r.result, "revision");
      const bool changed = revision && (!a.activity.revision || *revision != *a.activity.revision);
      if (revision) a.activity.revision = revision;
      if (changed) refresh_session(false);
      a.activity.next_at = now_ms() + 100;
      val::global("setTimeout")(val::module_property("poll_activity"), 100);
    }
    draw_activity();
  });
}

// ---------------------------------------------------------------- analytics

std::string duration_text(double ms) {
  const long long s = std::max(0LL, static_cast<long long>(ms / 1000));
  char buf[64];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%llds", s);
  } else if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%lldm %02llds", s / 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%lldh %02lldm", s / 3600, s % 3600 / 60);
  }
  return buf;
}

int chart_width() {
  val figure = document().call<val>("querySelector", std::string("#capture-insights .chart"));
  const double w = figure.isNull() ? 0 : figure["clientWidth"].as<double>();
  if (!(w > 0)) return 1200;
  return static_cast<int>(std::clamp(w, 180.0, 2048.0));
}

bool insights_open() {
  val panel = element("capture-insights");
  return !panel.isNull() && panel["open"].as<bool>();
}

void analytics_warning(const std::string& text) {
  set_text("analytics-warning", text);
  set_hidden("analytics-warning", text.empty());
}

void load_chart(const val& values) {
  App& a = app();
  if (a.analytics.chart_in_flight) return;
  const val totals = field(values, "totals");
  const double frames = num_or(totals, "frames");
  if (frames == 0) {
    set_hidden("analytics-chart", true);
    set_hidden("analytics-empty", false);
    set_text("analytics-empty", "Start a stream or capture a frame to see frame rate, throughput and missed frames.");
    return;
  }
  const std::string alt = "This session has " + grouped(frames) + " acquired frames, " +
                          grouped(num_or(totals, "lost")) + " missed frames and " + bytes_text(num_or(totals, "bytes")) +
                          " of camera data.";
  a.analytics.chart_in_flight = true;
  a.analytics.chart_width = chart_width();
  request("/api/analytics.svg?width=" + std::to_string(a.analytics.chart_width), std::nullopt, "", true, [alt](Reply& r) {
    App& a = app();
    a.analytics.chart_in_flight = false;
    if (!r.ok || r.status != 200) {
      set_text("analytics-chart-caption", "The capture timeline could not be loaded. It will retry automatically.");
      set_hidden("analytics-chart", true);
      set_hidden("analytics-empty", false);
      set_text("analytics-empty",
               "The timeline is temporarily unavailable. Session totals and camera statistics are shown above and below.");
      return;
    }
    const std::string url = val::global("URL").call<std::string>("createObjectURL", r.result);
    if (!a.analytics.chart_url.empty()) val::global("URL").call<void>("revokeObjectURL", a.analytics.chart_url);
    a.analytics.chart_url = url;
    val img = element("analytics-chart");
    img.set("alt", alt);
    img.set("src", url);
    img.set("hidden", false);
    set_hidden("analytics-empty", true);
  });
}

void show_analytics(const val& values) {
  const val totals = field(values, "totals");
  const double frames = num_or(totals, "frames"), lost = num_or(totals, "lost");
  set_text("analytics-frames", grouped(frames));
  set_text("analytics-dropped", percent_of(lost, frames + lost));
  set_text("analytics-drop-detail", grouped(lost) + " missed frames");
  set_text("analytics-bytes", bytes_text(num_or(totals, "bytes")));
  const double started = num_or(values, "started_at_ms"), collected = num_or(values, "collected_at_ms");
  set_text("analytics-duration", duration_text(collected - started));
  set_text("analytics-started", "Started " + local_time(num(values, "started_at_ms")));
  set_text("analytics-status", "Live · refreshes every 5 s");
  set_class("analytics-status", "analytics-status live");
  const double retention = num_or(values, "retention_seconds");
  std::string caption = "Frame rate, throughput and missed frames over the last " + duration_text(retention * 1000);
  caption += truthy(values, "truncated") ? "; older samples were dropped." : ".";
  set_text("analytics-chart-caption", caption);
  val list = field(values, "cameras");
  std::string html = "<table><thead><tr><th>Camera</th><th>Frames</th><th>Now</th><th>Data rate</th><th>Missed</th></tr>"
                     "</thead><tbody>";
  for (int i = 0; i < length(list); ++i) {
    val c = list[i];
    const std::string state = truthy(c, "stale") ? "No recent data" : truthy(c, "streaming") ? "Streaming" : "Idle";
    const double cf = num_or(c, "frames"), cl = num_or(c, "lost");
    html += "<tr><td><strong>" + escape(str(c, "name")) + "</strong><span class=\"muted\">" + escape(str(c, "id")) +
            "</span></td><td>" + state + " · " + grouped(cf) + "</td><td>" + fixed(num_or(c, "fps"), 1) +
            " fps</td><td>" + bytes_text(num_or(c, "bytes_per_second")) + "/s</td><td>" + percent_of(cl, cf + cl) +
            "</td></tr>";
  }
  set_html("analytics-cameras", html + "</tbody></table>");
  analytics_warning("");
}

void load_analytics() {
  App& a = app();
  if (page_hidden() || a.analytics.in_flight || !a.ever_connected) return;
  a.analytics.in_flight = true;
  get("/api/analytics", [](Reply& r) {
    App& a = app();
    a.analytics.in_flight = false;
    if (!r.ok) {
      set_class("analytics-status", "analytics-status");
      if (a.analytics.has_values) {
        set_text("analytics-status", "Last available snapshot");
        analytics_warning(
            "Analytics could not refresh. Any values shown are from the last available snapshot; retrying automatically.");
      } else {
        set_text("analytics-status", "Unavailable · retrying");
        analytics_warning("Analytics are temporarily unavailable. This panel will retry automatically.");
      }
      return;
    }
    a.analytics.has_values = true;
    show_analytics(r.result);
    if (insights_open()) load_chart(r.result);
  });
}

// ---------------------------------------------------------------- server details

void describe_destination() {
  const std::string chosen = value_of("destination");
  App& a = app();
  for (int i = 0; i < length(a.destinations); ++i) {
    if (str(a.destinations[i], "name") == chosen && !chosen.empty()) {
      set_text("destination-description", "Server destination: " + str(a.destinations[i], "location") +
                                               ". Enter a filename or relative path inside it.");
      return;
    }
  }
  set_text("destination-description", "Use a path on the server. The server must be able to write to it.");
}

void load_server_details() {
  get("/api/destinations", [](Reply& r) {
    if (!r.ok) return;
    App& a = app();
    a.destinations = field(r.result, "destinations");
    if (!a.destinations.isArray()) a.destinations = val::array();
    const std::string chosen = value_of("destination");
    std::string html = "<option value=\"\">Server filesystem</option>";
    for (int i = 0; i < length(a.destinations); ++i) {
      const std::string name = str(a.destinations[i], "name");
      html += "<option value=\"" + escape(name) + "\"" + (name == chosen ? " selected" : "") + ">" + escape(name) +
              "</option>";
    }
    set_html("destination", html);
    describe_destination();
  });
  get("/api/storage", [](Reply& r) {
    if (!r.ok) {
      set_text("storage-summary", "Storage status unavailable.");
      return;
    }
    const auto max = num(field(r.result, "policy"), "max_bytes");
    if (!max) {
      set_text("storage-summary", "Server storage policy applies.");
      return;
    }
    const double gib = 1024.0 * 1024 * 1024;
    set_text("storage-summary", fixed(num_or(r.result, "allocated_bytes") / gib, 1) + " / " + fixed(*max / gib, 1) + " GiB");
  });
}

// ---------------------------------------------------------------- session refresh

void connection_lost(const std::string& message) {
  App& a = app();
  a.connected = false;
  set_text("server-status", "Reconnecting…");
  set_class("connection-dot", "dot offline");
  notice(message, true);
  set_text("analytics-status", "Unavailable · retrying");
  analytics_warning("The server is reconnecting. Analytics will resume automatically.");
  update_buttons();
}

// `force` starts a refresh even with one in flight; the older answer is
// then dropped.
void refresh_session(bool force) {
  App& a = app();
  if (page_hidden() || (a.refresh_in_flight && !force)) return;
  a.refresh_in_flight = true;
  const int generation = ++a.refresh_generation;
  get("/api/session", [generation](Reply& r) {
    App& a = app();
    if (generation != a.refresh_generation) return;
    a.refresh_in_flight = false;
    if (!r.ok) {
      connection_lost(r.error);
      return;
    }
    const bool restored = !a.connected;
    a.snapshot = r.result;
    // The errors the cameras had before the page loaded are no news to
    // show; only those that arrive while it is open are.
    if (!a.ever_connected) {
      val cameras = field(r.result, "cameras");
      for (int i = 0; i < length(cameras); ++i) {
        a.errors_shown[str(field(cameras[i], "info"), "id")] = str(cameras[i], "last_error");
      }
    }
    if (const auto revision = num(r.result, "activity_revision")) {
      merge_activity(field(r.result, "activity"));
      if (!a.activity.revision) a.activity.revision = revision;
    }
    a.connected = true;
    a.ever_connected = true;
    set_text("server-status", "Connected");
    set_class("connection-dot", "dot");
    if (restored) {
      if (!a.command_in_flight) notice("", false);
      analytics_warning("");
    }
    redraw();
    draw_activity();
    if (restored) {
      load_server_details();
      load_analytics();
      poll_activity();
    }
  });
}

// ---------------------------------------------------------------- commands

std::string actor_default_name(const std::string& id) { return "Browser " + id.substr(id.size() - 6); }

void update_identity() { set_text("your-identity", "You appear as " + app().actor_name); }

// Sends one operation; `camera` is the camera it acts on, if any.
void send_command(val command, bool camera, const std::string& success, std::function<void(const val&)> after = {}) {
  App& a = app();
  val actor = val::object();
  actor.set("id", a.actor_id);
  actor.set("name", a.actor_name);
  actor.set("kind", std::string("human"));
  val body = val::object();
  body.set("version", 1);
  body.set("command", command);
  body.set("actor", actor);
  if (camera && a.selected) body.set("camera", *a.selected);
  const std::string op = str(command, "op");
  const std::string feature = str(command, "feature");
  const std::string value = str(command, "value");
  a.command_in_flight = true;
  notice("Working…", false);
  update_buttons();
  request("/api/command", val::global("JSON").call<std::string>("stringify", body), "", false,
          [success, op, feature, value, after](Reply& r) {
            App& a = app();
            a.command_in_flight = false;
            if (!r.ok) {
              notice(r.error, true);
              update_buttons();
              return;
            }
            std::string text = success;
            const std::string connected = str(field(r.result, "connected"), "id");
            if (!connected.empty()) {
              a.selected = connected;
              clear_preview();
            }
            if (op == "set") {
              set_text("feature-value-" + feature, value);
              a.feature_edits.erase(feature);
            }
            val files = field(r.result, "files");
            if (files.isArray() && length(files) > 0) {
              text += " " + grouped(length(files)) + " file(s) saved on the server.";
            }
            notice(text, false);
            if (after) after(r.result);
            refresh_session(true);
            update_buttons();
          });
}

val op(const std::string& word) {
  val c = val::object();
  c.set("op", word);
  return c;
}

// The field's text as a number when it is only decimal digits.
std::optional<double> digits_of(const std::string& id) {
  const std::string text = trim(value_of(id));
  if (text.empty() || text.size() > 15 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stod(text);
}

// A whole number from 1 to `max` in the field, or a message naming it.
std::optional<double> whole_number(const std::string& id, const std::string& label, double max, std::string& error) {
  const auto value = digits_of(id);
  if (!value || *value < 1 || *value > max) {
    error = label + " must be a whole number from 1 to " + grouped(max) + ".";
    open_fold_of(element(id));
    return std::nullopt;
  }
  return value;
}

void update_capture_summary() {
  const auto parsed = digits_of("count");
  const bool digits = parsed.has_value();
  const double count = parsed.value_or(0);
  std::string format = value_of("format");
  for (char& c : format)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  set_text("capture-summary",
           (digits ? grouped(count) + " frame" + plural(count) : std::string("Choose a frame count")) + " · " + format);
  set_text("capture-submit", digits && count == 1 ? "Save frame" : "Save frames");
}

// The capture or timelapse command of the form, or none with the refusal
// shown.
std::optional<val> capture_command(bool timelapse) {
  const std::string output = trim(value_of("output"));
  if (output.empty()) {
    notice("Enter an output path on the server or a filename in a saved destination.", true);
    return std::nullopt;
  }
  std::string error;
  const auto count = whole_number("count", "Frame count", 100000, error);
  const auto mib = count ? whole_number("max-mib", "Storage limit in MiB", 16777216, error) : std::nullopt;
  const auto files = mib ? whole_number("max-files", "Maximum files", 100000, error) : std::nullopt;
  if (!files) {
    notice(error, true);
    return std::nullopt;
  }
  val command = op(timelapse || *count > 1 ? "schedule" : "capture");
  command.set("output", output);
  command.set("count", *count);
  command.set("timeout_ms", 10000);
  command.set("format", value_of("format"));
  val storage = val::object();
  storage.set("max_bytes", *mib * 1048576.0);
  storage.set("max_files", *files);
  storage.set("on_full", std::string("stop"));
  command.set("storage", storage);
  const std::string destination = value_of("destination");
  if (!destination.empty()) command.set("destination", destination);
  if (!timelapse) {
    if (*count > 1) {
      command.set("first_at_ms", std::floor(now_ms()));
      command.set("interval_ms", 0);
    }
    return command;
  }
  const std::string interval_text = trim(value_of("interval"));
  const double seconds = val::global("Number")(interval_text).as<double>();
  if (interval_text.empty() || !std::isfinite(seconds)) {
    notice("Enter a valid interval in seconds.", true);
    open_fold_of(element("interval"));
    return std::nullopt;
  }
  const double ms = seconds * 1000;
  if (ms < 1 || ms > 315576000000.0 || std::fabs(ms - std::round(ms)) > 0.00001) {
    notice("The interval must be at least 0.001 seconds and resolve to whole milliseconds.", true);
    open_fold_of(element("interval"));
    return std::nullopt;
  }
  double first = std::floor(now_ms());
  const std::string first_text = trim(value_of("first-at"));
  if (!first_text.empty()) {
    const double at = val::global("Date").new_(first_text).call<double>("getTime");
    if (!std::isfinite(at)) {
      notice("Enter a valid local start time, or leave it empty to start now.", true);
      open_fold_of(element("first-at"));
      return std::nullopt;
    }
    first = at;
  }
  command.set("interval_ms", std::round(ms));
  command.set("first_at_ms", first);
  return command;
}

std::string attribute(const val& e, const char* name) {
  val v = e.call<val>("getAttribute", std::string(name));
  return v.isString() ? v.as<std::string>() : std::string();
}

void connect(const std::string& selector) {
  if (selector.empty()) {
    notice("Enter a camera IP, serial, or ID.", true);
    return;
  }
  val c = op("connect");
  c.set("camera", selector);
  c.set("timeout_ms", 3000);
  send_command(c, false, "Camera connected.");
}

void run_action(const std::string& action, const val& source) {
  App& a = app();
  if (action == "discover") {
    val c = op("discover");
    c.set("timeout_ms", 1000);
    c.set("simulated", element("simulated")["checked"].as<bool>());
    send_command(c, false, "Camera discovery complete.");
  } else if (action == "connect-manual") {
    connect(trim(value_of("camera-selector")));
  } else if (action == "connect-camera") {
    connect(attribute(source, "data-camera"));
  } else if (action == "select-camera") {
    a.selected = attribute(source, "data-camera");
    clear_preview();
    redraw();
  } else if (action == "refresh") {
    refresh_session(true);
    load_analytics();
  } else if (action == "disconnect") {
    send_command(op("disconnect"), true, "Camera disconnected.");
  } else if (action == "start") {
    send_command(op("start"), true, "Camera streaming.");
  } else if (action == "stop") {
    send_command(op("stop"), true, "Camera stream stopped.");
  } else if (action == "jobs") {
    send_command(op("jobs"), true, "Capture jobs refreshed.");
  } else if (action == "auto") {
    send_command(op("auto"), true, "Automatic exposure enabled.");
  } else if (action == "manual") {
    send_command(op("manual"), true, "Manual control enabled.");
  } else if (action == "features") {
    send_command(op("features"), true, "Camera features reloaded.");
  } else if (action == "set-feature") {
    const std::string name = attribute(source, "data-feature");
    val c = op("set");
    c.set("feature", name);
    c.set("value", value_of("feature-" + name));
    send_command(c, true, "Camera feature updated.");
  } else if (action == "execute-feature") {
    val c = op("execute");
    c.set("feature", attribute(source, "data-feature"));
    send_command(c, true, "Camera feature updated.");
  } else if (action == "cancel-job") {
    val c = op("cancel_job");
    c.set("id", val::global("Number")(attribute(source, "data-job")));
    send_command(c, true, "Capture job stopped.");
  } else if (action == "capture" || action == "schedule") {
    if (auto command = capture_command(action == "schedule")) {
      if (action == "schedule") {
        send_command(*command, true, "Capture job scheduled on the server.",
                     [](const val&) { element("capture-jobs").set("open", true); });
      } else {
        send_command(*command, true, "Capture complete.");
      }
    }
  }
}

// ---------------------------------------------------------------- preview loop

std::string encoded(const std::string& text) { return val::global("encodeURIComponent")(text).as<std::string>(); }

void poll_preview() {
  App& a = app();
  val camera = selected_camera();
  if (!a.connected || camera.isNull() || a.preview.in_flight || page_hidden()) return;
  const std::string id = *a.selected;
  const double pid = num_or(camera, "worker_pid");
  if (a.preview.camera != id || a.preview.worker_pid != pid) {
    clear_preview();
    a.preview.camera = id;
    a.preview.worker_pid = pid;
  }
  a.preview.in_flight = true;
  request("/api/preview?camera=" + encoded(id) + "&format=jpeg", std::nullopt, a.preview.etag, true,
          [id, pid](Reply& r) {
            App& a = app();
            a.preview.in_flight = false;
            val camera = selected_camera();
            if (!a.selected || *a.selected != id || camera.isNull() || num_or(camera, "worker_pid") != pid) {
              clear_preview();  // the camera or its worker changed meanwhile
              return;
            }
            if (r.ok && r.status == 304) return;
            if (r.ok && r.status == 204) {
              clear_preview();
              return;
            }
            if (!r.ok || r.status != 200) {
              set_text("preview-status", "Preview unavailable; waiting for a frame");
              return;
            }
            const std::string url = val::global("URL").call<std::string>("createObjectURL", r.result);
            val img = element("preview");
            img.set("src", url);
            img.set("hidden", false);
            set_hidden("preview-empty", true);
            if (!a.preview.url.empty()) val::global("URL").call<void>("revokeObjectURL", a.preview.url);
            a.preview.url = url;
            a.preview.etag = r.etag;
            set_text("preview-status", "Latest server frame · preview up to 4 fps");
          });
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

std::string hex(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
  return buf;
}

void listen(const val& target, const char* event, const char* handler, bool capture = false) {
  target.call<void>("addEventListener", std::string(event), val::module_property(handler), capture);
}

}  // namespace

// ---------------------------------------------------------------- exported handlers

void on_click(val event) {
  val button = event["target"].call<val>("closest", std::string("button[data-action]"));
  if (button.isNull() || button["disabled"].as<bool>()) return;
  if (attribute(button, "type") == "submit") return;  // the form's submit event runs it
  run_action(attribute(button, "data-action"), button);
}

void on_submit(val event) {
  event.call<void>("preventDefault");
  val form = event["target"];
  if (app().command_in_flight || !app().connected) return;
  run_action(attribute(form, "data-action"), form);
}

void on_input(val event) {
  App& a = app();
  val target = event["target"];
  const std::string id = target["id"].isString() ? target["id"].as<std::string>() : std::string();
  if (id == "feature-filter") {
    apply_feature_filter();
  } else if (id == "count" || id == "format") {
    update_capture_summary();
  } else if (id == "destination") {
    describe_destination();
  } else if (id == "actor-name") {
    if (event["type"].as<std::string>() == "change") {
      const std::string name = trim(target["value"].as<std::string>());
      a.actor_name = name.empty() ? a.default_name : name.substr(0, 32);
      update_identity();
    }
  } else if (id.rfind("feature-", 0) == 0) {
    const std::string name = attribute(target, "data-feature");
    if (!name.empty()) a.feature_edits[name] = target["value"].as<std::string>();
  }
}

void on_invalid(val event) { open_fold_of(event["target"]); }

void on_visibility(val) {
  if (page_hidden()) return;
  refresh_session(true);
  app().activity.next_at = 0;
  poll_activity();
}

void on_insights_toggle(val) {
  if (insights_open()) load_analytics();
}

void on_resize(val) {
  if (insights_open() && app().analytics.has_values && chart_width() != app().analytics.chart_width) load_analytics();
}

void on_chart_error(val) {
  if (element("analytics-chart")["hidden"].as<bool>()) return;
  set_text("analytics-chart-caption", "The capture timeline could not be displayed. It will retry automatically.");
}

void tick_session() { refresh_session(false); }
void tick_preview() { poll_preview(); }
void tick_analytics() { load_analytics(); }
void tick_activity() { poll_activity(); }
void next_activity_poll() { poll_activity(); }

void start() {
  val global = val::global("globalThis");
  if (global["window"].isUndefined()) val::global("Error").new_(std::string("Rudivedava requires a browser window")).throw_();
  if (global["document"].isUndefined()) val::global("Error").new_(std::string("Rudivedava requires a document")).throw_();
  App& a = app();
  a.token = credential_from_fragment();
  val doc = document();
  listen(doc, "click", "on_click");
  listen(doc, "submit", "on_submit");
  listen(doc, "input", "on_input");
  listen(doc, "change", "on_input");
  listen(doc, "invalid", "on_invalid", true);
  listen(doc, "visibilitychange", "on_visibility");
  listen(element("capture-insights"), "toggle", "on_insights_toggle");
  listen(element("analytics-chart"), "error", "on_chart_error");
  listen(window(), "resize", "on_resize");
  val interval = val::global("setInterval");
  interval(val::module_property("tick_session"), 1000);
  interval(val::module_property("tick_preview"), 250);
  interval(val::module_property("tick_analytics"), 5000);
  interval(val::module_property("tick_activity"), 500);

  notice("", false);
  update_capture_summary();
  a.actor_id = "browser-" + hex(std::floor(now_ms())) + "-" +
               hex(std::floor(val::global("Math").call<double>("random") * 4503599627370496.0));
  a.default_name = actor_default_name(a.actor_id);
  a.actor_name = a.default_name;
  element("actor-name").set("value", a.actor_name);
  update_identity();
  draw_activity();
  update_buttons();
  refresh_session(true);
}

EMSCRIPTEN_BINDINGS(rudivedava_web) {
  emscripten::function("start", &start);
  emscripten::function("fetch_answered", &fetch_answered);
  emscripten::function("fetch_failed", &fetch_failed);
  emscripten::function("blob_read", &blob_read);
  emscripten::function("json_read", &json_read);
  emscripten::function("json_unreadable", &json_unreadable);
  emscripten::function("on_click", &on_click);
  emscripten::function("on_submit", &on_submit);
  emscripten::function("on_input", &on_input);
  emscripten::function("on_invalid", &on_invalid);
  emscripten::function("on_visibility", &on_visibility);
  emscripten::function("on_insights_toggle", &on_insights_toggle);
  emscripten::function("on_resize", &on_resize);
  emscripten::function("on_chart_error", &on_chart_error);
  emscripten::function("tick_session", &tick_session);
  emscripten::function("tick_preview", &tick_preview);
  emscripten::function("tick_analytics", &tick_analytics);
  emscripten::function("tick_activity", &tick_activity);
  emscripten::function("poll_activity", &next_activity_poll);
}
