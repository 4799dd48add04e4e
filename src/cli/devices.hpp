#pragma once
// Discovery results for people: one aligned table of cameras or ONVIF
// devices, or a short message with next steps when nothing was found. Each
// listing hands over what the table shows of its devices, taken from the
// records it found them as.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/families.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "media/native.hpp"
#include "onvif/onvif.hpp"

namespace rudivedava::cli::human {

// Which discovery produced the records.
enum class SourceKind : int { cameras = 0, host_cameras = 1, scanners = 2, onvif = 3 };

// What a listing shows of one device, whichever discovery found it.
struct Device {
  std::string id;                             // the selector that opens it; an ONVIF device's endpoint
  std::optional<types::Transport> transport;  // none when the listing names none
  std::string model;                          // the model, else the name the device goes by
  std::vector<std::string> addresses;         // where it answers; a camera has one at most
  std::string serial;
  bool operator==(const Device&) const = default;
};

Device device_of(const types::CameraInfo& camera);
// Named by its "onvif://www.onvif.org/name/" scope, if it has one.
Device device_of(const onvif::OnvifDevice& device);

template <class Found>
std::vector<Device> devices_of(const std::vector<Found>& found) {
  std::vector<Device> out;
  out.reserve(found.size());
  for (const auto& d : found) out.push_back(device_of(d));
  return out;
}

// The cameras of the host camera listing, by the names their drivers give.
std::vector<Device> host_cameras(const media::NativeDevices& listing);

// The table (or the empty-state lines) of a listing's devices.
std::string devices_text(const camera::SourceFamilies& families, const std::vector<Device>& devices, SourceKind kind);

// Where a table's lines go; throws the error of a failed write.
using TextSink = std::function<void(std::string_view)>;

// Alignment caps of the discovery tables: the first column (ids) and the
// third (models). A cap limits the filling, never the text.
inline constexpr std::size_t kFirstColumnCap = 48;
inline constexpr std::size_t kThirdColumnCap = 32;

// A discovery table: the header line, then one line per row. A column other
// than the first whose cells are all empty disappears with its header.
// Widths count Unicode scalar values. Returns the first write error; no
// line is written after it.
std::optional<Error> write_table(const TextSink& out, const std::vector<std::string>& headers,
                                 const std::vector<std::vector<std::string>>& rows);
// One line of the shown columns (ascending positions): each cell whole,
// filled to its column's width plus two spaces except the last; no Unicode
// white space at its end. `widths` has one entry per column.
std::string format_row(const std::vector<std::size_t>& shown, const std::vector<std::size_t>& widths,
                       const std::vector<std::string>& cells);

// Any other table: every column, as wide as its widest cell, two blanks
// apart, the last one not filled out.
std::string table_text(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

// A camera's transport as people name it ("GigE", "USB3", "Simulator",
// "Scanner"; media sources as "Screen", or as their family names their
// kind, "Webcam" or "Hub", else "Media"); nothing for a device listed
// without one.
std::string transport_label(const camera::SourceFamilies& families, const Device& device);
std::string transport_label(const camera::SourceFamilies& families, const types::CameraInfo& camera);

// A host camera that records the screen rather than a webcam.
bool is_screen_capture(const Device& device);

// The OTHER ADDRESSES (ONVIF) or ADDRESS (camera) cells of a device: each
// address it answers at besides its id, credentials redacted.
std::vector<std::string> other_addresses(const Device& device);

// What a listed camera can do, as its family says; none for a device
// listed without a transport.
std::optional<types::Capabilities> capabilities_of(const camera::SourceFamilies& families, const Device& device);

}  // namespace rudivedava::cli::human
