// rudivedava-scanner-helper: one request per line on standard input, one
// JSON reply per line on standard output.
//   {"op":"list"}
//   {"op":"options","device":D}
//   {"op":"scan","device":D,"resolution":N,"mode":M,"source":S,"path":P}
// A scan writes the page's raw lines to the existing file P and answers
// {"ok":true,"width":..,"height":..,"depth":..,"format":"gray"|"rgb","bytes_per_line":..}.
// Failures answer {"ok":false,"code":..,"error":..}. Nothing here runs a shell.
#include <fcntl.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Thrown for a failure that has a reply code of its own. It does not derive from std::exception,
// so main catches it separately and copies both strings into the reply.
struct Failure {
  std::string code, message;
};

json fail(const std::string& code, const std::string& message) {
  return json{{"ok", false}, {"code", code}, {"error", message}};
}

// An open device; a scan that was started is cancelled when it goes.
struct Device {
  SANE_Handle h = nullptr;
  // Set by scan only after sane_start succeeds, so the destructor cancels nothing that never
  // began.
  bool scanning = false;
  explicit Device(const std::string& name) {
    SANE_Status s = sane_open(name.c_str(), &h);
    // Throwing from the constructor skips the destructor, so a handle that failed to open is not
    // closed.
    if (s != SANE_STATUS_GOOD) throw Failure{"failed", "cannot open scanner " + name + ": " + sane_strstatus(s)};
  }
  // A copy would cancel and close the same handle a second time.
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device() {
    if (scanning) sane_cancel(h);
    if (h) sane_close(h);
  }
  // SANE keeps its option count at index 0, so the search starts at 1 and ends at the null
  // descriptor past the last option. Options such as group headings may have no name, hence the
  // test before the comparison.
  std::optional<int> find(const char* option) const {
    for (int i = 1;; ++i) {
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
      if (!d) return std::nullopt;
      if (d->name && std::string(d->name) == option) return i;
    }
  }
};

// A missing option, or one without a string list, gives an empty array. set_string relies on that
// to refuse the value before it touches the descriptor.
json strings_of(const SANE_Option_Descriptor* d) {
  json out = json::array();
  if (d && d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
    for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) out.push_back(*s);
  }
  return out;
}

// Fixed-point words carry 16 fractional bits: 19660800 becomes 300.0, while a plain integer word
// of 300 is taken as it is.
double number_of(const SANE_Option_Descriptor* d, SANE_Word w) {
  return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
}

// Answers with "list", with "min" and "max", or with an empty object when the option is missing or
// has neither kind of constraint.
json resolutions_of(const SANE_Option_Descriptor* d) {
  json out = json::object();
  if (!d) return out;
  if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
    json list = json::array();
    // Word 0 holds the count, so {3, 75, 150, 300} gives [75, 150, 300].
    for (int i = 1; i <= d->constraint.word_list[0]; ++i) list.push_back(std::lround(number_of(d, d->constraint.word_list[i])));
    out["list"] = list;
  } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
    out["min"] = std::lround(number_of(d, d->constraint.range->min));
    out["max"] = std::lround(number_of(d, d->constraint.range->max));
  }
  return out;
}

// The device is local and closes on return, before main prints the reply. No scan was started, so
// there is nothing to cancel.
json options(const std::string& name) {
  Device dev(name);
  auto get = [&](const char* o) -> const SANE_Option_Descriptor* {
    auto i = dev.find(o);
    return i ? sane_get_option_descriptor(dev.h, *i) : nullptr;
  };
  return json{{"ok", true},
              {"resolution", resolutions_of(get(SANE_NAME_SCAN_RESOLUTION))},
              {"modes", strings_of(get(SANE_NAME_SCAN_MODE))},
              {"sources", strings_of(get(SANE_NAME_SCAN_SOURCE))}};
}

// Accepts only an exact, case-sensitive match with a value the driver lists; otherwise the error
// names the choices.
void set_string(Device& dev, const char* option, const std::string& value, const std::string& what) {
  auto i = dev.find(option);
  const SANE_Option_Descriptor* d = i ? sane_get_option_descriptor(dev.h, *i) : nullptr;
  json offered = strings_of(d);
  bool ok = false;
  for (const auto& o : offered) ok |= o.get<std::string>() == value;
  if (!ok) {
    std::string list;
    for (const auto& o : offered) list += (list.empty() ? "" : ", ") + o.get<std::string>();
    throw Failure{"unsupported", "the scanner offers no " + what + " " + value +
                                     (list.empty() ? "" : " (it offers " + list + ")")};
  }
  // The driver takes a writable buffer of the option's size. The zero fill terminates the text
  // whatever its length.
  std::vector<char> buf(static_cast<std::size_t>(d->size) + 1, '\0');
  std::copy(value.begin(), value.end(), buf.begin());
  SANE_Status s = sane_control_option(dev.h, *i, SANE_ACTION_SET_VALUE, buf.data(), nullptr);
  if (s != SANE_STATUS_GOOD) throw Failure{"failed", "cannot set " + what + ": " + sane_strstatus(s)};
}

// Compares rounded values, as resolutions_of reports them, so a resolution taken from an "options"
// list is accepted here. An option with no list or range refuses every request.
void set_resolution(Device& dev, long dpi) {
  auto i = dev.find(SANE_NAME_SCAN_RESOLUTION);
  if (!i) throw Failure{"unsupported", "the scanner has no resolution setting"};
  const SANE_Option_Descriptor* d = sane_get_option_descriptor(dev.h, *i);
  bool ok = false;
  if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
    for (int k = 1; k <= d->constraint.word_list[0]; ++k) ok |= std::lround(number_of(d, d->constraint.word_list[k])) == dpi;
  } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
    ok = dpi >= std::lround(number_of(d, d->constraint.range->min)) && dpi <= std::lround(number_of(d, d->constraint.range->max));
  }
  if (!ok) throw Failure{"unsupported", "the scanner offers no resolution of " + std::to_string(dpi) + " dpi"};
  // The word must use the option's own type: 300 dpi is sent as 19660800 to a fixed-point option
  // and as 300 to an integer one.
  SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(static_cast<double>(dpi)) : static_cast<SANE_Word>(dpi);
  SANE_Status s = sane_control_option(dev.h, *i, SANE_ACTION_SET_VALUE, &w, nullptr);
  if (s != SANE_STATUS_GOOD) throw Failure{"failed", std::string("cannot set the resolution: ") + sane_strstatus(s)};
}

// Scans on `device`, which the caller closes only after it has answered:
// some drivers hang while they tear a scan down (SANE's own test backend
// cancels its reader thread asynchronously, sometimes inside malloc), and
// our parent stops the helper once it has the answer.
json scan(const json& r, std::optional<Device>& device) {
  Device& dev = device.emplace(r.at("device").get<std::string>());
  // Setting one option can change what a driver offers for others. Each setter looks its option up
  // afresh, so mode is checked against the chosen source, and resolution against both.
  if (r.contains("source")) set_string(dev, SANE_NAME_SCAN_SOURCE, r["source"].get<std::string>(), "source");
  if (r.contains("mode")) set_string(dev, SANE_NAME_SCAN_MODE, r["mode"].get<std::string>(), "mode");
  if (r.contains("resolution")) set_resolution(dev, r["resolution"].get<long>());
  // Without O_CREAT the file must already exist, and O_NOFOLLOW refuses a path whose last part is
  // a symbolic link. Earlier contents are cut off.
  int fd = ::open(r.at("path").get<std::string>().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw Failure{"failed", "cannot open the page staging file"};
  // Closes the file on every way out, throws included. On success that happens before main prints
  // the reply.
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closer{fd};
  SANE_Status s = sane_start(dev.h);
  // An empty feeder has its own code, here and in the read loop, so the caller can tell it from a
  // fault.
  if (s == SANE_STATUS_NO_DOCS) throw Failure{"no_docs", "the document feeder is empty"};
  if (s != SANE_STATUS_GOOD) throw Failure{"failed", std::string("cannot start the scan: ") + sane_strstatus(s)};
  // From here on, a throw leaves a started scan that main cancels through device.reset().
  dev.scanning = true;
  SANE_Parameters p{};
  sane_get_parameters(dev.h, &p);
  // Rejects the separate red, green and blue frames of three-pass scanners, since the reply
  // describes a single frame.
  if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) {
    throw Failure{"unsupported", "the scanner delivers a frame format other than gray or RGB"};
  }
  std::vector<SANE_Byte> buf(1 << 16);
  long long total = 0;
  while (true) {
    SANE_Int n = 0;
    s = sane_read(dev.h, buf.data(), static_cast<SANE_Int>(buf.size()), &n);
    if (s == SANE_STATUS_EOF) break;
    if (s != SANE_STATUS_GOOD) {
      if (s == SANE_STATUS_NO_DOCS) throw Failure{"no_docs", "the document feeder is empty"};
      throw Failure{"failed", std::string("scan failed: ") + sane_strstatus(s)};
    }
    // A short write counts as a failure too, so a successful reply means each block went out
    // whole.
    if (n > 0 && ::write(fd, buf.data(), static_cast<std::size_t>(n)) != n) {
      throw Failure{"failed", "cannot write the page staging file"};
    }
    total += n;
  }
  // SANE reports -1 lines when the length is not known in advance. The height then comes from the
  // data: 2550000 bytes at 2550 per line make 1000 lines.
  long long height = p.lines > 0 ? p.lines : (p.bytes_per_line > 0 ? total / p.bytes_per_line : 0);
  return json{{"ok", true},
              {"width", p.pixels_per_line},
              {"height", height},
              {"depth", p.depth},
              {"format", p.format == SANE_FRAME_RGB ? "rgb" : "gray"},
              {"bytes_per_line", p.bytes_per_line}};
}

json list() {
  const SANE_Device** devices = nullptr;
  // SANE_TRUE asks for local devices only, leaving out those on the network.
  SANE_Status s = sane_get_devices(&devices, SANE_TRUE);
  if (s != SANE_STATUS_GOOD) throw Failure{"failed", std::string("cannot list scanners: ") + sane_strstatus(s)};
  json out = json::array();
  // The array ends at a null pointer and belongs to SANE, so the strings are copied into the
  // reply. At most 256 devices are listed.
  for (int i = 0; devices[i] && i < 256; ++i) {
    out.push_back(json{{"name", devices[i]->name ? devices[i]->name : ""},
                       {"vendor", devices[i]->vendor ? devices[i]->vendor : ""},
                       {"model", devices[i]->model ? devices[i]->model : ""},
                       {"type", devices[i]->type ? devices[i]->type : ""}});
  }
  return json{{"ok", true}, {"devices", out}};
}

}  // namespace

int main() {
  SANE_Int version = 0;
  if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) {
    std::cout << fail("failed", "cannot start the SANE drivers").dump() << std::endl;
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    json reply;
    // Declared outside the try block so that an open device outlives the reply, even when scan
    // throws.
    std::optional<Device> device;
    try {
      if (line.size() > 65536) throw Failure{"usage", "request line too long"};
      json r = json::parse(line);
      std::string op = r.at("op").get<std::string>();
      if (op == "list") {
        reply = list();
      } else if (op == "options") {
        reply = options(r.at("device").get<std::string>());
      } else if (op == "scan") {
        reply = scan(r, device);
      } else {
        reply = fail("usage", "unknown operation " + op);
      }
    } catch (const Failure& f) {
      reply = fail(f.code, f.message);
    } catch (const std::exception& e) {
      // Covers malformed JSON, missing keys and values of the wrong type. The loop goes on with
      // the next line.
      reply = fail("usage", std::string("bad request: ") + e.what());
    }
    // std::endl flushes, so a parent waiting on the pipe gets the answer before the device is torn
    // down.
    std::cout << reply.dump() << std::endl;
    device.reset();  // after the answer, see scan
  }
  sane_exit();
  return 0;
}
