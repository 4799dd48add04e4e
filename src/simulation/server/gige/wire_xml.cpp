// The device XML: the source camera's description with every register
// moved to its device address, every register on the device port, and the
// transport-layer features a GigE Vision client looks for.

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "error/error.hpp"
#include "simulation/server/gige/gige.hpp"
#include "sys/sha256.hpp"

namespace rudivedava::simulation::server::gige {

namespace {

// Added to each source register address, so source 0x0 to 0xEFFFF lands at 0x10000 to 0xFFFFF.
// That keeps source registers clear of the low addresses used in kTransportLayer, such as 0x93c
// and 0xd04.
constexpr std::uint64_t kCameraBase = 0x10000;

// Added as one block, and only when no element in the source has a Name beginning with Gev. Its
// addresses are already device addresses: the text goes in as an edit and never passes through the
// step that adds kCameraBase.
constexpr std::string_view kTransportLayer =
    R"(<Category Name="TransportLayerControl"><pFeature>GevSCPSPacketSize</pFeature><pFeature>GevSCPD</pFeature><pFeature>GevTimestampTickFrequency</pFeature></Category>)"
    R"(<Integer Name="GevSCPSPacketSize"><pValue>GevSCPSPacketSizeReg</pValue><Min>576</Min><Max>9000</Max><Unit>B</Unit></Integer>)"
    R"(<MaskedIntReg Name="GevSCPSPacketSizeReg"><Address>0xd04</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>31</LSB><MSB>16</MSB><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></MaskedIntReg>)"
    R"(<Integer Name="GevSCPD"><pValue>GevSCPDReg</pValue><Min>0</Min><Max>10000000</Max></Integer>)"
    R"(<IntReg Name="GevSCPDReg"><Address>0xd08</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>)"
    R"(<IntReg Name="GevTimestampTickFrequency"><Address>0x93c</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>)";
// Pins the exact length, so any change to the text above has to change this number too.
static_assert(kTransportLayer.size() == 975);

// Offsets are byte positions in the source text. Children are indices into Reader::elements, not
// pointers, because that vector may reallocate while the parse is still adding to it.
struct Element {
  std::string name;  // local name
  std::optional<std::string> name_attr;
  std::size_t start = 0;      // offset of '<'
  std::size_t tag_end = 0;    // just past the start tag
  std::size_t end = 0;        // just past the element
  std::string text;           // character data directly inside
  std::vector<std::size_t> children;
};

// Passed to the expat callbacks as user data. The open member is a stack of indices whose end tags
// have not been seen yet, so its back is the innermost element. The source is only a view, and its
// text must outlive the Reader.
struct Reader {
  XML_Parser parser = nullptr;
  std::string_view source;
  std::vector<Element> elements;  // document order
  std::vector<std::size_t> open;
  bool doctype = false;
};

// The parser is created with \x01 as namespace separator, so a qualified name arrives as URI,
// \x01, local name. A name in no namespace has no separator and is returned whole.
std::string local_name(const XML_Char* qualified) {
  std::string_view n(qualified);
  auto sep = n.rfind('\x01');
  return std::string(sep == std::string_view::npos ? n : n.substr(sep + 1));
}

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* r = static_cast<Reader*>(data);
  Element e;
  e.name = local_name(name);
  for (const XML_Char** a = attrs; a && *a; a += 2) {
    if (local_name(a[0]) == "Name") e.name_attr = a[1];
  }
  // Both values describe the event being handled, so they must be read inside the callback.
  e.start = static_cast<std::size_t>(XML_GetCurrentByteIndex(r->parser));
  e.tag_end = e.start + static_cast<std::size_t>(XML_GetCurrentByteCount(r->parser));
  std::size_t index = r->elements.size();
  if (!r->open.empty()) r->elements[r->open.back()].children.push_back(index);
  r->elements.push_back(std::move(e));
  r->open.push_back(index);
}

void on_end(void* data, const XML_Char*) {
  auto* r = static_cast<Reader*>(data);
  Element& e = r->elements[r->open.back()];
  r->open.pop_back();
  // For an element written as <a>x</a> at offset 10, the end tag starts at 14 and has 4 bytes,
  // which puts end at 18.
  auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(r->parser));
  auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(r->parser));
  // An empty-element tag reports its end at its own start.
  e.end = at == e.start ? e.tag_end : at + count;
}

// Expat may split one run of text over several calls, hence the append. Text goes to the innermost
// open element, so a parent's text leaves out that of its children.
void on_text(void* data, const XML_Char* s, int len) {
  auto* r = static_cast<Reader*>(data);
  if (!r->open.empty()) r->elements[r->open.back()].text.append(s, static_cast<std::size_t>(len));
}

// Stops the parse for good at the declaration. The flag lets parse tell this refusal from a syntax
// error, since both make XML_Parse fail.
void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* r = static_cast<Reader*>(data);
  r->doctype = true;
  XML_StopParser(r->parser, XML_FALSE);
}

// Reads the whole document in one final call, so a truncated document counts as an error. Expat
// holds the address of the local Reader, which is why the parser is freed and cleared before the
// Reader is returned.
Reader parse(std::string_view source) {
  Reader r;
  r.source = source;
  r.parser = XML_ParserCreateNS(nullptr, '\x01');
  if (!r.parser) throw Error("cannot create an XML reader");
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, on_start, on_end);
  XML_SetCharacterDataHandler(r.parser, on_text);
  XML_SetStartDoctypeDeclHandler(r.parser, on_doctype);
  auto status = XML_Parse(r.parser, source.data(), static_cast<int>(source.size()), XML_TRUE);
  // The message needs the parser's error code and position, so it is built before the parser is
  // freed and thrown afterwards. Expat counts columns from 0, hence the added 1.
  std::optional<Error> failure;
  if (r.doctype) {
    failure = Error("camera XML must not declare a document type");
  } else if (status != XML_STATUS_OK) {
    failure = Error(fmt::format("camera XML is not well-formed: {} at line {}, column {}",
                                XML_ErrorString(XML_GetErrorCode(r.parser)), XML_GetCurrentLineNumber(r.parser),
                                XML_GetCurrentColumnNumber(r.parser) + 1));
  }
  XML_ParserFree(r.parser);
  r.parser = nullptr;
  if (failure) throw *failure;
  return r;
}

// Accepts decimal, or hexadecimal after a lowercase 0x, with blanks around it: " 0x1F " gives 1 *
// 16 + 15 = 31. "0X1F" is refused at the X, because the base is then still 10.
std::uint64_t parse_number(std::string_view text) {
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  unsigned base = 10;
  if (text.starts_with("0x")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) throw Error("cannot parse integer from empty string");
  // A lone "+" is kept, so the loop refuses it as an invalid digit instead of returning 0.
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  // Remembered rather than thrown at once, so a bad digit later in the text is reported in
  // preference to the overflow.
  bool overflow = false;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      throw Error("invalid digit found in string");
    }
    // Tests before multiplying, because unsigned arithmetic would wrap silently. In base 10 with
    // 1844674407370955161 read so far, a final 5 just fits, while a final 6 lowers the limit to
    // 1844674407370955160 and sets the flag.
    if (value > (UINT64_MAX - digit) / base) overflow = true;
    value = value * base + digit;
  }
  if (overflow) throw Error("number too large to fit in target type");
  return value;
}

// Replaces the bytes from "from" up to but not including "to", both counted in the unedited
// source. Equal offsets make a pure insertion.
struct Edit {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string text;
};

// Looks at direct children only, in document order. The pointer stays valid because elements no
// longer changes once parse has returned.
const Element* first_child(const Reader& r, const Element& e, std::string_view name) {
  for (std::size_t c : e.children) {
    if (r.elements[c].name == name) return &r.elements[c];
  }
  return nullptr;
}

// The offset of the last "</" inside an element.
std::optional<std::size_t> last_close(std::string_view source, const Element& e) {
  // When the element has a separate end tag, this finds that very tag, since nothing follows it
  // within the range. An empty-element tag contains no "</" and gives nullopt.
  auto at = source.substr(e.start, e.end - e.start).rfind("</");
  if (at == std::string_view::npos) return std::nullopt;
  return e.start + at;
}

// The value of the root's VersionGuid attribute as a byte range of its start tag.
std::optional<std::pair<std::size_t, std::size_t>> version_guid(std::string_view source, const Element& root) {
  // The tag is searched as text because the parser hands over attribute values without their
  // positions.
  std::string_view tag = source.substr(root.start, root.tag_end - root.start);
  std::size_t from = 0;
  while ((from = tag.find("VersionGuid", from)) != std::string_view::npos) {
    // Requires a blank before the name, so an attribute that merely ends in VersionGuid, or
    // carries a prefix, is passed over.
    bool starts_word = from > 0 && std::isspace(static_cast<unsigned char>(tag[from - 1]));
    // 11 is the length of "VersionGuid". The search position moves past the match before any
    // continue, or the loop would find the same spot again.
    std::size_t i = from + 11;
    from = i;
    if (!starts_word) continue;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    char quote = tag[i];
    auto close = tag.find(quote, i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::pair{root.start + i + 1, root.start + close};
  }
  return std::nullopt;
}

}  // namespace

// Gathers edits against the offsets of the parsed source and applies them together near the end,
// so no step has to allow for text moved by another.
WiredXml wire_xml(std::string_view source) {
  Reader r = parse(source);
  WiredXml out;
  std::vector<Edit> edits;

  for (const Element& e : r.elements) {
    if (e.name != "Address") continue;
    std::uint64_t a = parse_number(e.text);
    // The largest accepted address, 0xEFFFF, becomes 0xFFFFF. The new address is written in
    // decimal: 0x100 is 256 and comes out as 65792.
    if (a > 0xEFFFF) throw Error("source register address exceeds virtual camera memory");
    edits.push_back({e.start, e.end, fmt::format("<Address>{}</Address>", a + kCameraBase)});
  }

  // Follows each acquisition command through pValue to the element of that Name and takes its
  // address, moved like the others. Start and stop commands on one register fill two fields of the
  // same entry; a source address of 0x100 gives key 0x10100.
  for (const Element& e : r.elements) {
    if (e.name != "Command" || (e.name_attr != "AcquisitionStart" && e.name_attr != "AcquisitionStop")) continue;
    const Element* value = first_child(r, e, "pValue");
    if (!value) throw Error("acquisition command has no register");
    auto reg = std::find_if(r.elements.begin(), r.elements.end(),
                            [&](const Element& x) { return x.name_attr == value->text; });
    if (reg == r.elements.end()) throw Error("acquisition register missing");
    const Element* address = first_child(r, *reg, "Address");
    if (!address || address->text.empty()) throw Error("acquisition register address missing");
    std::uint64_t key = parse_number(address->text) + kCameraBase;
    const Element* command_value = first_child(r, e, "CommandValue");
    if (!command_value) throw Error("acquisition command value missing");
    std::uint64_t v = parse_number(command_value->text);
    auto& entry = out.commands[key];
    (*e.name_attr == "AcquisitionStart" ? entry.start_value : entry.stop_value) = v;
  }

  for (const Element& e : r.elements) {
    static constexpr std::string_view kRegisters[] = {"IntReg", "FloatReg", "Register", "StringReg", "MaskedIntReg"};
    if (std::find(std::begin(kRegisters), std::end(kRegisters), e.name) == std::end(kRegisters)) continue;
    // A register that already names a port keeps it, whichever port that is.
    if (first_child(r, e, "pPort")) continue;
    std::size_t at;
    if (const Element* access = first_child(r, e, "AccessMode")) {
      at = access->end;
    } else {
      auto close = last_close(source, e);
      // A register written as an empty-element tag has no place to insert into, so it is an error.
      if (!close) throw Error("register closing tag missing");
      at = *close;
    }
    edits.push_back({at, at, "<pPort>Device</pPort>"});
  }

  std::string addition;
  bool has_device_port = std::any_of(r.elements.begin(), r.elements.end(),
                                     [](const Element& e) { return e.name == "Port" && e.name_attr == "Device"; });
  if (!has_device_port) addition = R"(<Port Name="Device"/>)";
  bool has_gev = std::any_of(r.elements.begin(), r.elements.end(),
                             [](const Element& e) { return e.name_attr && e.name_attr->starts_with("Gev"); });
  if (!has_gev) {
    addition += kTransportLayer;
    auto root = std::find_if(r.elements.begin(), r.elements.end(),
                             [](const Element& e) { return e.name == "Category" && e.name_attr == "Root"; });
    if (root != r.elements.end()) {
      // With no Root category, or one written as an empty-element tag, the block is still added
      // but no category links to it.
      if (auto close = last_close(source, *root)) edits.push_back({*close, *close, "<pFeature>TransportLayerControl</pFeature>"});
    }
  }
  if (!addition.empty()) {
    // Looked up as literal text, and only when there is something to add. A root with a namespace
    // prefix does not match and ends in the error.
    auto at = source.rfind("</RegisterDescription>");
    if (at == std::string_view::npos) throw Error("camera XML root missing");
    edits.push_back({at, at, std::move(addition)});
  }

  // Applied from the back, so offsets of edits still to come stay right. Stability matters when an
  // Address directly follows AccessMode: its replacement and the pPort insertion share one offset.
  // The replacement was queued first and runs first; in the other order it would overwrite the
  // inserted pPort.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from > b.from; });
  std::string result(source);
  for (const Edit& e : edits) result.replace(e.from, e.to - e.from, e.text);

  if (!r.elements.empty()) {
    if (auto guid = version_guid(source, r.elements.front())) {
      // The digest covers the edited document with its old GUID still in place, so equal input
      // gives an equal GUID and changed content a new one. The first 32 hex digits are grouped
      // 8-4-4-4-12. The GUID's source offsets still hold here because the edits lie behind the
      // root's start tag.
      std::string hex = sys::sha256_hex(result).substr(0, 32);
      std::string grouped = fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                                        hex.substr(16, 4), hex.substr(20, 12));
      result.replace(guid->first, guid->second - guid->first, grouped);
    }
  }
  out.xml = std::move(result);
  return out;
}

}  // namespace rudivedava::simulation::server::gige
