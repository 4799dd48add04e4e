#include "cli/devices.hpp"

#include <algorithm>
#include <string_view>

#include "media/url.hpp"

namespace rudivedava::cli::human {

namespace {

constexpr std::string_view kNameScope = "onvif://www.onvif.org/name/";
constexpr std::size_t kModelCells = 32;

std::optional<std::string> text(const json::Value& record, std::string_view name) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(name);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::size_t scalars(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `n` scalar values of a text.
std::string first_scalars(std::string_view s, std::size_t n) {
  std::size_t seen = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == n) break;
      ++seen;
    }
  }
  return std::string(s.substr(0, i));
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

std::vector<std::string> camera_row(const json::Value& device) {
  const auto id = text(device, "id");
  const auto address = text(device, "address");
  std::string model = text(device, "model").value_or(text(device, "name").value_or(""));
  if (scalars(model) > kModelCells) model = first_scalars(model, kModelCells - 1) + "…";
  std::string address_cell = address == id ? std::string() : media::redact_url(address.value_or(""));
  const std::string serial = text(device, "serial").value_or("");
  const bool serial_adds = !serial.empty() && !id.value_or("").ends_with(serial) && serial != address.value_or("");
  return {media::redact_url(id.value_or("")), transport_label(device), model, address_cell, serial_adds ? serial : std::string()};
}

std::vector<std::string> onvif_row(const json::Value& device) {
  const auto endpoint = text(device, "endpoint");
  std::string name;
  if (auto scopes = device.is_object() ? device.find("scopes") : device.end(); device.is_object() && scopes != device.end() && scopes->is_array()) {
    for (const auto& scope : *scopes) {
      if (!scope.is_string() || !scope.get_ref<const std::string&>().starts_with(kNameScope)) continue;
      name = scope.get<std::string>().substr(kNameScope.size());
      replace_all(name, "%20", " ");
      std::replace(name.begin(), name.end(), '_', ' ');
      break;
    }
  }
  std::string others;
  if (auto list = device.is_object() ? device.find("addresses") : device.end(); device.is_object() && list != device.end() && list->is_array()) {
    for (const auto& a : *list) {
      if (!a.is_string()) continue;
      const std::string& address = a.get_ref<const std::string&>();
      if (address == endpoint.value_or("")) continue;
      if (!others.empty()) others += ' ';
      others += media::redact_url(address);
    }
  }
  return {media::redact_url(endpoint.value_or("")), name, others};
}

}  // namespace

bool is_screen_capture(const json::Value& device) {
  return text(device, "model").value_or(text(device, "name").value_or("")).starts_with("Capture screen");
}

std::string transport_label(const json::Value& device) {
  const std::string word = text(device, "transport").value_or("");
  if (word == "gig_e") return "GigE";
  if (word == "usb3") return "USB3";
  if (word == "simulator") return "Simulator";
  if (word == "scanner") return "Scanner";
  if (word != "media") return word;
  if (is_screen_capture(device)) return "Screen";
  const std::string id = text(device, "id").value_or("");
  for (std::string_view prefix : {"avfoundation:", "v4l2:", "dshow:"}) {
    if (id.starts_with(prefix)) return "Webcam";
  }
  if (id.size() >= 4) {
    std::string head = id.substr(0, 4);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (head == "hub:") return "Hub";
  }
  return "Media";
}

std::string table_text(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(headers.size(), 0);
  auto measure = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], scalars(cells[i]));
  };
  measure(headers);
  for (const auto& r : rows) measure(r);
  std::string out;
  auto line = [&](const std::vector<std::string>& cells) {
    std::string l;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      l += cells[i];
      if (i + 1 < cells.size()) l.append(widths[i] - scalars(cells[i]) + 2, ' ');
    }
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out += l + "\n";
  };
  line(headers);
  for (const auto& r : rows) line(r);
  return out;
}

std::string devices_text(const json::Value& devices, SourceKind kind) {
  if (!devices.is_array() || devices.empty()) {
    switch (kind) {
      case SourceKind::host_cameras:
        return "No host cameras found. Check that a webcam is attached and that this terminal may use the camera.\n";
      case SourceKind::scanners: return "No document scanners found.\n";
      case SourceKind::onvif:
        return "No ONVIF devices answered.\n"
               "Discovery uses multicast on this subnet; for a camera on another subnet or VLAN, run rudivedava onvif resolve "
               "http://HOST/onvif/device_service.\n";
      case SourceKind::cameras: break;
    }
    return "No cameras found.\n"
           "GigE: check the network with `rudivedava network-scan` and `rudivedava doctor`.\n"
           "IP cameras: --camera rtsp://HOST/PATH or `rudivedava onvif discover`.\n"
           "Try the simulator: --camera sim:0 (or discover --simulate).\n";
  }
  std::vector<std::vector<std::string>> rows;
  if (kind == SourceKind::onvif) {
    for (const auto& d : devices) rows.push_back(onvif_row(d));
    return table_text({"ENDPOINT", "NAME", "OTHER ADDRESSES"}, rows);
  }
  for (const auto& d : devices) rows.push_back(camera_row(d));
  return table_text({"ID", "TRANSPORT", "MODEL", "ADDRESS", "SERIAL"}, rows);
}

}  // namespace rudivedava::cli::human
