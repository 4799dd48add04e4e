/*
 * Turns scanner selectors into checked device names and identity records, lists the scanners the
 * helper reports, and locates the helper executable. Listed names pass through info and therefore
 * parse_selector, so the id of a discovered record is a selector that parses again. The doctor
 * report tests whether the helper file is executable but does not start it.
 */
#include "scanner/scanner.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "utf8/utf8.hpp"

namespace rudivedava::scanner {

Selector parse_selector(std::string_view selector) {
  constexpr std::string_view usage = "scanner selector must be scanner:sane:DEVICE, for example scanner:sane:test:0";
  if (!selector.starts_with("scanner:")) throw Error(std::string(usage));
  std::string_view rest = selector.substr(8);
  // A rest of exactly 5 characters is "sane:" with no device. Later colons belong to the device,
  // so "scanner:sane:test:0" gives "test:0".
  if (!rest.starts_with("sane:") || rest.size() == 5) throw Error(std::string(usage));
  std::string_view device = rest.substr(5);
  if (device.size() > 1024) throw Error("scanner device name is longer than 1024 bytes");
  if (!utf8::is_valid(device)) throw Error("scanner device name is not UTF-8");
  // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and pass
  // for control characters.
  for (unsigned char c : device) {
    if (c < 0x20 || c == 0x7F) throw Error("scanner device name must not contain control characters");
  }
  return {std::string(device)};
}

types::CameraInfo info(std::string_view selector) {
  Selector s = parse_selector(selector);
  types::CameraInfo c;
  c.id = std::string(selector);
  c.transport = scanner::transport;
  // Stand for a device known only by its selector; discover replaces vendor and model when the
  // helper reports them, while serial stays the device name.
  c.vendor = "SANE";
  c.model = s.device;
  c.serial = s.device;
  return c;
}

std::vector<types::CameraInfo> discover(std::chrono::milliseconds timeout) {
  json::Value reply = ask(json::Value{{"op", "list"}}, timeout);
  std::vector<types::CameraInfo> out;
  json::Value devices = reply["devices"];
  if (!devices.is_array()) throw Error("scanner helper answered the listing without devices");
  for (json::Value d : devices) {
    if (!d.is_object() || !d["name"].is_string()) continue;
    std::string name = d["name"].get<std::string>();
    try {
      types::CameraInfo c = info("scanner:sane:" + name);
      // Descriptive text is repaired to valid UTF-8, whereas a name that is not valid drops the
      // device, because the name must work as a selector.
      if (d["vendor"].is_string() && !d["vendor"].get<std::string>().empty()) c.vendor = utf8::lossy(d["vendor"].get<std::string>());
      if (d["model"].is_string() && !d["model"].get<std::string>().empty()) c.model = utf8::lossy(d["model"].get<std::string>());
      out.push_back(std::move(c));
    } catch (const Error&) {
      // A name no selector can carry is left out.
    }
  }
  return out;
}

std::filesystem::path helper_path() {
  if (const char* env = std::getenv("RUDIVEDAVA_SCANNER_HELPER"); env && *env) return env;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path() : self.parent_path()) / "rudivedava-scanner-helper";
}

json::Value doctor() {
  auto path = helper_path();
  bool present = ::access(path.c_str(), X_OK) == 0;
  json::Value out = json::Value::object();
  out["backend"] = "SANE drivers (installed separately)";
  out["helper"] = path.string();
  out["helper_present"] = present;
  out["supported"] = present;
  if (!present) {
    out["fix"] = fmt::format("install the scanner helper at {} or set RUDIVEDAVA_SCANNER_HELPER", path.string());
  }
  return out;
}

}  // namespace rudivedava::scanner
