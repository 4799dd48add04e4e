/*
 * Brings camera, host camera and ONVIF discovery records into one Device form and renders them as
 * aligned text. devices_text picks the row builder by source kind, and write_table then drops
 * empty columns, works out widths and prints each line through format_row. Cells are matched to
 * headers by position, so a row builder and its header list must change together. Widths count
 * UTF-8 scalar values, not bytes, and credentials in ids and addresses are redacted while a row is
 * built.
 */
#include "cli/devices.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hint/unicode.hpp"
#include "media/url.hpp"
#include "transport/simulator/simulator.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli::human {

namespace {

constexpr std::string_view kNameScope = "onvif://www.onvif.org/name/";
// Equal to kThirdColumnCap, because the model is the third camera column: a model cut to this
// length still fits the width its column may be filled to.
constexpr std::size_t kModelCells = 32;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" with its two bytes
// counts as one. The cast avoids testing a signed char.
std::size_t scalars(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `n` scalar values of a text.
std::string first_scalars(std::string_view s, std::size_t n) {
  // Stops at the lead byte of scalar n + 1, so the continuation bytes of the last kept one stay
  // with it. For "aéb" and n = 2 the loop breaks at byte 3 and returns "aé"; a shorter text comes
  // back whole.
  std::size_t seen = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == n) break;
      ++seen;
    }
  }
  return std::string(s.substr(0, i));
}

// The search resumes behind each match in the source text, so inserted text is never searched
// again. `from` must not be empty, or `done` would stop advancing.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, done)) {
    out.append(s, done, at - done).append(to);
    done = at + from.size();
  }
  // A match at position 0 already moves `done` to from.size(), so zero here means that nothing
  // matched and the text stays as it is.
  if (done == 0) return;
  s = out.append(s, done);
}

// One cell of a device's other addresses, a space apart.
std::string addresses_cell(const Device& device) { return fmt::format("{}", fmt::join(other_addresses(device), " ")); }

// The five cells follow the ID, TRANSPORT, MODEL, ADDRESS, SERIAL headers. A model of 33 scalars
// or more becomes its first 31 plus an ellipsis, 32 in all.
std::vector<std::string> camera_row(const camera::SourceFamilies& families, const Device& device) {
  std::string model = device.model;
  if (scalars(model) > kModelCells) model = first_scalars(model, kModelCells - 1) + "…";
  const std::string& serial = device.serial;
  // The serial is shown only when it tells something new: not when the id ends with it or an
  // address equals it. If that holds for no row, the SERIAL column is empty and write_table drops
  // it.
  const bool serial_adds =
      !serial.empty() && !device.id.ends_with(serial) &&
      std::find(device.addresses.begin(), device.addresses.end(), serial) == device.addresses.end();
  return {media::redact_url(device.id), transport_label(families, device), model, addresses_cell(device),
          serial_adds ? serial : std::string()};
}

std::vector<std::string> onvif_row(const Device& device) {
  return {media::redact_url(device.id), device.model, addresses_cell(device)};
}

}  // namespace

// A missing address leaves the list empty instead of holding an empty string, which
// other_addresses would list as an address.
Device device_of(const types::CameraInfo& camera) {
  Device out{.id = camera.id, .transport = camera.transport, .model = camera.model, .serial = camera.serial};
  if (camera.address) out.addresses.push_back(*camera.address);
  return out;
}

Device device_of(const onvif::OnvifDevice& device) {
  Device out{.id = device.endpoint, .addresses = device.addresses};
  for (const auto& scope : device.scopes) {
    if (!scope.starts_with(kNameScope)) continue;
    out.model = scope.substr(kNameScope.size());
    replace_all(out.model, "%20", " ");
    std::replace(out.model.begin(), out.model.end(), '_', ' ');
    break;
  }
  return out;
}

// The transport stays unset, so these devices get an empty label and no capabilities, and the
// TRANSPORT column disappears from their table.
std::vector<Device> host_cameras(const media::NativeDevices& listing) {
  std::vector<Device> out;
  out.reserve(listing.devices.size());
  for (const auto& c : listing.devices) out.push_back(Device{.id = c.id, .model = c.name});
  return out;
}

bool is_screen_capture(const Device& device) { return device.model.starts_with("Capture screen"); }

std::vector<std::string> other_addresses(const Device& device) {
  std::vector<std::string> out;
  // Compares the raw address with the raw id and redacts afterwards; two addresses that differ
  // only in their credentials therefore count as different.
  for (const auto& address : device.addresses) {
    if (address != device.id) out.push_back(media::redact_url(address));
  }
  return out;
}

std::optional<types::Capabilities> capabilities_of(const camera::SourceFamilies& families, const Device& device) {
  if (!device.transport) return std::nullopt;
  types::CameraInfo record;
  record.id = device.id;
  record.transport = *device.transport;
  return families.describe(record).capabilities;
}

// The model is copied along because the overload for CameraInfo needs it to recognise a screen
// capture.
std::string transport_label(const camera::SourceFamilies& families, const Device& device) {
  if (!device.transport) return std::string();
  types::CameraInfo camera;
  camera.id = device.id;
  camera.transport = *device.transport;
  camera.model = device.model;
  return transport_label(families, camera);
}

std::string transport_label(const camera::SourceFamilies& families, const types::CameraInfo& camera) {
  // The family decides by the id and the transport alone.
  types::CameraInfo record;
  record.id = camera.id;
  record.transport = camera.transport;
  // Anything that is not a media source is named by its transport. The screen test comes before
  // the family's kind, so a screen capture is never labelled with that kind.
  if (!families.describe(record).capabilities.media_source) return std::string(camera.transport.display());
  if (camera.model.starts_with("Capture screen")) return "Screen";
  std::string kind = families.describe(camera.id, {}).kind_label;
  return kind.empty() ? "Media" : kind;
}

namespace {

// Needs cut > 0, since the loop steps back before it tests. `cut` moves only when white space was
// found.
bool is_white_space_at_end(std::string_view line, std::size_t& cut) {
  // Walks back over one UTF-8 sequence and tests it.
  std::size_t begin = cut;
  do {
    --begin;
  } while (begin > 0 && (static_cast<unsigned char>(line[begin]) & 0xC0) == 0x80);
  std::size_t at = begin;
  const auto c = utf8::next_code_point(line.substr(0, cut), at);
  // The decoded sequence must end exactly at `cut`. Bytes that do not decode, or stray
  // continuation bytes at the end, count as text and are kept.
  if (!c || at != cut || !hint::is_white_space(*c)) return false;
  cut = begin;
  return true;
}

std::string trimmed_end(std::string line) {
  std::size_t cut = line.size();
  // The condition does the work: each call moves `cut` back by one white space character. "ab"
  // followed by two spaces goes from 4 to 2.
  while (cut > 0 && is_white_space_at_end(line, cut)) {
  }
  line.resize(cut);
  return line;
}

// Widths from the headers (ASCII) and every cell, each within its cap.
std::vector<std::size_t> widths_of(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                                   const std::vector<std::size_t>& caps) {
  std::vector<std::size_t> widths(headers.size(), 0);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    widths[i] = headers[i].size();
    for (const auto& r : rows) {
      if (i < r.size()) widths[i] = std::max(widths[i], scalars(r[i]));
    }
    // A cap of 0 or a missing cap means no limit. A capped width may be smaller than a cell, and
    // format_row relies on that being allowed.
    if (i < caps.size() && caps[i] != 0) widths[i] = std::min(widths[i], caps[i]);
  }
  return widths;
}

// The cell of a row at a column; a short row reads as empty cells.
std::string_view cell_at(const std::vector<std::string>& cells, std::size_t i) {
  return i < cells.size() ? std::string_view(cells[i]) : std::string_view();
}

}  // namespace

std::string format_row(const std::vector<std::size_t>& shown, const std::vector<std::size_t>& widths,
                       const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const std::size_t i = shown[k];
    const std::string_view cell = cell_at(cells, i);
    line += cell;
    if (k + 1 == shown.size()) break;
    const std::size_t used = scalars(cell);
    const std::size_t width = i < widths.size() ? widths[i] : 0;
    // A cell of 5 in a column of 8 gets 3 + 2 spaces. One of 50 in a column of 48 gets just the 2,
    // which pushes the rest of its line right but keeps the cells apart; the test also stops the
    // unsigned subtraction from wrapping.
    line.append((width > used ? width - used : 0) + 2, ' ');
  }
  // When the last cells are empty, the filling of the cells before them would otherwise remain at
  // the end of the line.
  return trimmed_end(std::move(line));
}

std::optional<Error> write_table(const TextSink& out, const std::vector<std::string>& headers,
                                 const std::vector<std::vector<std::string>>& rows) {
  // The first column always; any other only when some row fills it.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const bool filled = std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return !cell_at(r, i).empty(); });
    if (i == 0 || filled) shown.push_back(i);
  }
  // Caps go by the position in `headers`, not by the position among the shown columns, so a
  // dropped second column does not move the third one's cap.
  const std::vector<std::size_t> widths = widths_of(headers, rows, {kFirstColumnCap, 0, kThirdColumnCap});
  try {
    out(format_row(shown, widths, headers) + "\n");
    for (const auto& r : rows) out(format_row(shown, widths, r) + "\n");
  } catch (const Error& e) {
    return e;
  }
  return std::nullopt;
}

// Unlike write_table it keeps empty columns and sets no caps, so the positions shown are simply 0
// to headers.size() - 1.
std::string table_text(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> all(headers.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const std::vector<std::size_t> widths = widths_of(headers, rows, {});
  std::string out = format_row(all, widths, headers) + "\n";
  for (const auto& r : rows) out += format_row(all, widths, r) + "\n";
  return out;
}

namespace {

std::string discovery_table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  // Appending to a text cannot fail.
  (void)write_table([&](std::string_view line) { text += line; }, headers, rows);
  return text;
}

}  // namespace

std::string devices_text(const camera::SourceFamilies& families, const std::vector<Device>& devices, SourceKind kind) {
  if (devices.empty()) {
    switch (kind) {
      case SourceKind::host_cameras:
        return "No host cameras found. Check that a webcam is attached and that this terminal may use the camera.\n";
      case SourceKind::scanners: return "No document scanners found.\n";
      case SourceKind::onvif:
        return "No ONVIF devices answered.\n"
               "Discovery uses multicast on this subnet; for a camera on another subnet or VLAN, run rudivedava onvif resolve "
               "http://HOST/onvif/device_service.\n";
      // Leaves the switch for the general camera message below it.
      case SourceKind::cameras: break;
    }
    return "No cameras found.\n"
           "GigE: check the network with `rudivedava network-scan` and `rudivedava doctor`.\n"
           "IP cameras: --camera rtsp://HOST/PATH or `rudivedava onvif discover`.\n"
           "Try the simulator: --camera sim:0 (or discover --simulate); other kinds: " +
           transport::simulator::kind_selectors() + ".\n";
  }
  std::vector<std::vector<std::string>> rows;
  // ONVIF devices carry no transport and so have no capabilities; returning here skips the
  // simulator check, which could not succeed for them.
  if (kind == SourceKind::onvif) {
    for (const auto& d : devices) rows.push_back(onvif_row(d));
    return discovery_table({"ENDPOINT", "NAME", "OTHER ADDRESSES"}, rows);
  }
  bool simulated = false;
  for (const auto& d : devices) {
    rows.push_back(camera_row(families, d));
    const auto capabilities = capabilities_of(families, d);
    // Stays true once set, so the simulator hint appears once, however many simulated cameras are
    // listed.
    simulated = simulated || (capabilities && capabilities->simulated);
  }
  std::string out = discovery_table({"ID", "TRANSPORT", "MODEL", "ADDRESS", "SERIAL"}, rows);
  // Discovery lists the area-scan pattern camera; the other kinds open by name.
  if (simulated) out += "Other simulator kinds: --camera " + transport::simulator::kind_selectors() + ".\n";
  return out;
}

}  // namespace rudivedava::cli::human
