/*
 * Loads the camera's GenICam description and derives from it how 4-byte accesses are made.
 * GigE::xml tries the two URL registers in order: the URL text is split into file name, address
 * and length, that memory range is read, and genicam::xml::read turns the bytes into text. The
 * first URL that passes every stage wins. The root tag of the text then sets the control channel's
 * word_by_register flag, and the text is cached for later calls.
 */
#include <array>
#include <charconv>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "genicam/description.hpp"
#include "json/record.hpp"
#include "sys/text.hpp"
#include "transport/gige/gige.hpp"

namespace rudivedava::transport::gige {

namespace {

struct Model {
  std::string_view vendor, model;
};
// Devices that want register commands for 4-byte accesses whatever their
// schema version says.
constexpr std::array<Model, 19> kRegisterModels = {{
    {"AT_Automation_Technology_GmbH", "C6_X_GigE"},
    {"DO3THINK", "MGV518"},
    {"EVK", "HELIOS"},
    {"IDS_Imaging_Development_Systems_GmbH", "GV_53FxLE_M"},
    {"IDS_Imaging_Development_Systems_GmbH", "GV_58CxLE_M"},
    {"IDS_Imaging_Development_Systems_GmbH", "GV_524xCP_NIR"},
    {"IDS_Imaging_Development_Systems_GmbH", "GV_599xCP_C"},
    {"Imperx", "IpxGEVCamera"},
    {"KowaOptronics", "SC130ET3"},
    {"NIT", "Tachyon16k"},
    {"NIT", "NSC1601GIGE"},
    {"PleoraTechnologiesInc", "CLTenFull"},
    {"PleoraTechnologiesInc", "iPORTCLGigE"},
    {"PleoraTechnologiesInc", "NTxGigE"},
    {"Sony", "XCG_CGSeries"},
    {"Sony", "XCG_CPSeries"},
    {"TeledyneDALSA", "ICE"},
    {"Xenics", "Wildcat"},
    {"FLIR", "XscSeries"},
}};

using sys::trim;

// Reads a whole decimal number or gives nothing: a missing, blank, negative or overflowing value,
// or one with trailing text, yields nullopt. from_chars takes no plus sign, so one is removed
// first: "+1" gives 1, while "1.1" gives nullopt because parsing stops at the dot.
std::optional<std::uint32_t> version_attribute(const pugi::xml_node& n, const char* name) {
  auto a = n.attribute(name);
  if (!a) return std::nullopt;
  std::string_view v = trim(a.value());
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint32_t out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return out;
}

// Once parse_local_url returns one, file is not empty, length is 1 to 16777216 bytes and address +
// length is at most 2^32.
struct LocalUrl {
  std::string file;
  std::uint64_t address = 0;
  std::uint64_t length = 0;
};

LocalUrl parse_local_url(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) throw Error("empty or malformed GenICam URL");
  std::string_view scheme = text.substr(0, colon);
  if (!sys::iequals_ascii(scheme, "local")) {
    throw Error(fmt::format("unsupported XML URL scheme {}; camera must expose a Local: XML URL",
                            json::quoted(scheme)));
  }
  std::string_view rest = text.substr(colon + 1);
  // Without a query or fragment the search gives npos, and substr then keeps the whole text.
  rest = rest.substr(0, rest.find_first_of("?#"));
  // Split from the right into length, address and file name (which may hold ';').
  std::optional<std::string_view> parts[3];
  // The third pass does not search, so the rest becomes the name: "a;b.xml;1000;20" keeps
  // "a;b.xml". Too few fields end the loop early and leave later parts unset: "a;20" fills length
  // and address, and the missing file name is reported below.
  for (int k = 0; k < 3; ++k) {
    auto at = k < 2 ? rest.rfind(';') : std::string_view::npos;
    if (at == std::string_view::npos) {
      parts[k] = rest;
      break;
    }
    parts[k] = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  if (!parts[0]) throw Error("missing local XML length");
  if (!parts[1]) throw Error("missing local XML address");
  if (!parts[2]) throw Error("missing local XML filename");
  std::string_view length = *parts[0];
  std::string_view addr = *parts[1];
  std::string_view file = trim(*parts[2]);
  while (!file.empty() && file.front() == '/') file.remove_prefix(1);
  if (file.empty()) throw Error("missing local XML filename");
  LocalUrl url;
  url.file = std::string(file);
  url.address = parse_local_hex(addr);
  url.length = parse_local_hex(length);
  // The length comes from the camera and sizes the later memory read, so it is bounded here. Zero
  // is refused by the same test.
  if (url.length == 0 || url.length > 16777216) throw Error("local XML exceeds 16 MiB safety limit");
  // Testing the address before adding keeps the sum below from wrapping in 64 bits. A range may
  // end exactly at 2^32: address 0xFFFFFF00 with length 0x100 passes, length 0x101 does not.
  if (url.address >= (std::uint64_t{1} << 32)) throw Error("GigE Vision 1.x memory addresses are limited to 32 bits");
  if (url.address + url.length > (std::uint64_t{1} << 32)) {
    throw Error("GigE Vision memory range exceeds 32-bit address space");
  }
  return url;
}

}  // namespace

// from_chars knows neither "0x" nor a plus sign, so both are removed beforehand, in that order: "
// 0x1F " gives 31. Each failure picks one reason, which is thrown under a shared context.
std::uint64_t parse_local_hex(std::string_view field) {
  std::string_view s = trim(field);
  if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const char* reason = nullptr;
  std::uint64_t v = 0;
  if (s.empty()) {
    reason = "cannot parse integer from empty string";
  } else {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec == std::errc::result_out_of_range) {
      reason = "number too large to fit in target type";
    } else if (ec != std::errc() || p != s.data() + s.size() || s.front() == '-') {
      reason = "invalid digit found in string";
    }
  }
  if (reason) throw Error(reason).context("invalid hexadecimal Local URL field");
  return v;
}

// Answers true whenever the tag, its XML or its version cannot be read, so register commands are
// the fallback. Only a readable schema version of 1.1 or higher on a model outside the table gives
// false.
bool word_by_register_for(std::string_view description) {
  auto at = description.find("<RegisterDescription");
  if (at == std::string_view::npos) return true;
  auto close = description.find('>', at);
  if (close == std::string_view::npos) return true;
  std::string tag(description.substr(at, close - at));
  while (!tag.empty() && tag.back() == '/') tag.pop_back();
  // Closing the start tag as an empty element lets pugixml parse it alone, without the rest of the
  // description. A slash already at its end was removed above, otherwise the tag would end in
  // "//>".
  tag += "/>";
  pugi::xml_document doc;
  if (!doc.load_buffer(tag.data(), tag.size(), pugi::parse_default, pugi::encoding_utf8)) return true;
  pugi::xml_node root = doc.first_child();
  auto major = version_attribute(root, "SchemaMajorVersion");
  auto minor = version_attribute(root, "SchemaMinorVersion");
  if (!major || !minor) return true;
  // Versions 0.x and 1.0 settle the answer here; 1.1 and 2.0 go on to the model table.
  if (*major == 0 || (*major == 1 && *minor == 0)) return true;
  std::string_view vendor = root.attribute("VendorName").value();
  std::string_view model = root.attribute("ModelName").value();
  // Vendor and model must both match exactly, including case.
  for (const auto& m : kRegisterModels) {
    if (m.vendor == vendor && m.model == model) return true;
  }
  return false;
}

// Only success is cached: a failed load leaves xml_ empty, so the next call reads the camera
// again.
std::string GigE::xml() {
  if (xml_) return *xml_;
  std::string notes;
  std::optional<std::string> text;
  for (std::uint32_t url_register : {reg::first_url, reg::second_url}) {
    // Reading, URL parsing and unpacking share one try, so an Error in any of them moves on to the
    // second URL. The notes keep both reasons for the final message.
    try {
      auto raw = read_memory(url_register, 512);
      std::string url = field_text(raw);
      LocalUrl local = parse_local_url(url);
      auto bytes = read_memory(local.address, static_cast<std::size_t>(local.length));
      text = genicam::xml::read(local.file, std::move(bytes));
      break;
    } catch (const Error& e) {
      if (!notes.empty()) notes += "; ";
      notes += fmt::format("URL at 0x{:x}: {}", url_register, e.text());
    }
  }
  if (!text) throw Error("unable to load camera GenICam XML: " + notes);
  bool by_register = word_by_register_for(*text);
  // The flag is set before the cache is filled. In the other order, an exception here would leave
  // later calls returning the cached text with the flag never set.
  control_->with([by_register](Control& c) { c.word_by_register = by_register; });
  xml_ = *text;
  return *text;
}

}  // namespace rudivedava::transport::gige
