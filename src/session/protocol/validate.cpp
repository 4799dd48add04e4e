// The checks every operation passes before it is sent or run, in their
// fixed order; the first failure is reported in fixed words.

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "camera/selector.hpp"
#include "engine/output.hpp"
#include "inspect/inspect.hpp"
#include "logins/store/key.hpp"
#include "media/forward/config.hpp"
#include "media/url.hpp"
#include "destination/resolve.hpp"
#include "naming/naming.hpp"
#include "scheduling/time.hpp"
#include "session/protocol/command.hpp"
#include "session/protocol/settings.hpp"
#include "sources/sources.hpp"
#include "sys/text.hpp"

namespace rudivedava::session {

namespace {

[[noreturn]] void refuse(std::string_view message) { throw Error(std::string(message)); }

void timeout(std::uint64_t ms) {
  if (ms < 1 || ms > 60000) refuse("timeout must be 1..60000 milliseconds");
}

// Code points decoded from UTF-8 text (JSON strings are valid UTF-8).
template <class Fn>
bool any_code_point(std::string_view text, Fn&& fn) {
  // The step sits at the end of the body because a code point takes one to four bytes.
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    std::size_t n = 1;
    // Each branch checks that the whole sequence fits before reading ahead; a lead byte too close
    // to the end is passed on as a single value. For the two bytes C3 A9 the last branch gives 3
    // << 6 | 0x29 = 0xE9.
    if (c >= 0xf0 && i + 3 < text.size()) {
      cp = (c & 0x07u) << 18 | (text[i + 1] & 0x3fu) << 12 | (text[i + 2] & 0x3fu) << 6 | (text[i + 3] & 0x3fu);
      n = 4;
    } else if (c >= 0xe0 && i + 2 < text.size()) {
      cp = (c & 0x0fu) << 12 | (text[i + 1] & 0x3fu) << 6 | (text[i + 2] & 0x3fu);
      n = 3;
    } else if (c >= 0xc0 && i + 1 < text.size()) {
      cp = (c & 0x1fu) << 6 | (text[i + 1] & 0x3fu);
      n = 2;
    }
    if (fn(cp)) return true;
    i += n;
  }
  return false;
}

// Covers DEL and the range 0x80 to 0x9f as well as the ASCII controls, which is why callers decode
// code points instead of testing bytes: 0x85 can also be a continuation byte of an ordinary
// letter.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }
// Includes spaces outside ASCII, such as the no-break space U+00A0 and the ideographic space
// U+3000, which look blank but would pass an ASCII test.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

void selector(const camera::SourceFamilies& families, std::string_view camera) {
  camera::validate_selector_shape(families, camera);
}

void setup_source(const std::optional<std::string>& name, const std::optional<setup::Setup>& inline_setup) {
  // Equal presence means both or neither were given, so this one comparison refuses the two wrong
  // cases and leaves exactly one source for the lines below.
  if (name.has_value() == inline_setup.has_value()) refuse("name a saved setup or pass one inline, not both");
  if (name) setup::validate_name(*name);
  if (inline_setup) setup::validate(*inline_setup);
}

// A template because immediate and scheduled captures are different types with the same fields.
// Rules that differ between them, such as the use of "-" as output, stay with the callers.
template <class C>
void capture_checks(const C& c) {
  timeout(c.timeout_ms);
  if (c.count < 1 || c.count > 100000) refuse("count must be 1..100000");
  constexpr std::string_view formats[] = {"png", "jpeg", "raw", "pgm", "ppm"};
  bool known = false;
  for (auto f : formats) known = known || c.format == f;
  if (!known) refuse("format must be png, jpeg, raw, pgm or ppm");
  c.storage.validate();
  destination::validate_output(c.destination, c.output);
  engine::validate_output(c.output);
  // Checked last, so the naming rules see a count already known to be 1..100000, along with
  // whether taken names are to be numbered.
  naming::validate_request(c.output, c.count, c.on_exists == naming::OnExists::number, c.context);
}

void memory_range(std::uint64_t address, std::uint64_t length) {
  // Must come before the next test: with a length of 0, length - 1 would wrap to the largest
  // value. At address UINT64_MAX a length of 1 passes, since 0 > 0 is false, and a length of 2 is
  // refused.
  if (length < 1 || length > 65536) refuse("memory length must be 1..65536");
  // A range may end exactly at the top of the address space.
  if (length - 1 > UINT64_MAX - address) refuse("memory address range overflows");
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) { return sys::starts_with_ascii_ci(text, prefix); }


// The families are fetched on the first call and kept for the life of the process, so later calls
// return the same object.
const camera::SourceFamilies& default_families() {
  static const camera::SourceFamilies families = sources::families();
  return families;
}

}  // namespace

// The lambda joins the space and control tests with '=', so "Gain=5" is refused as a name, and so
// is a name with a no-break space in it.
void validate_feature_name(std::string_view name) {
  if (name.empty() ||
      any_code_point(name, [](char32_t c) { return is_space(c) || is_control(c) || c == U'='; })) {
    refuse("feature name must be nonempty and contain no whitespace, control characters or '='");
  }
}

// Decides by elimination whether a login can go with this address. Embedded credentials are looked
// for first, so their message wins over the unsupported one; then known unsupported forms are
// refused, and what remains needs a key or must be a plain name. Returning normally means
// accepted.
void validate_sign_in_address(std::string_view camera) {
  constexpr std::string_view kCredentials = "leave the user name and password out of the address when signing in";
  constexpr std::string_view kUnsupported = "sign-in is supported for rtsp://, rtsps:// and onvif: cameras";
  try {
    // This refusal is thrown inside the try, so the handler below catches it too. Comparing the
    // message lets it through while a parsing error is swallowed.
    if (logins::split_userinfo(camera).second) refuse(kCredentials);
  } catch (const Error& e) {
    if (e.message() == kCredentials) throw;
    // An address the split cannot read is judged by the rules below.
  }
  if (auto scheme = camera.find("://"); scheme != std::string_view::npos) {
    std::string_view rest = camera.substr(scheme + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) refuse(kCredentials);
  }
  if (camera.starts_with("sim:") || camera.starts_with("gige:") || camera.starts_with("usb:")) refuse(kUnsupported);
  if (camera.size() <= 15 && camera::is_strict_ipv4(camera)) refuse(kUnsupported);
  if (starts_with_nocase(camera, "hub:") || camera.starts_with("scanner:") || media::is_host_camera(camera)) {
    refuse(kUnsupported);
  }
  if (starts_with_nocase(camera, "file:")) refuse(kUnsupported);
  // An address that yields a key is accepted at once; the shape test below is only for those that
  // yield none.
  if (logins::try_key(camera)) return;
  // Text with no scheme and no slash of either kind passes, such as "front-door", while "/tmp/cam"
  // falls through to the refusal.
  if (camera.find("://") == std::string_view::npos && camera.find_first_of("/\\") == std::string_view::npos) return;
  refuse(kUnsupported);
}

std::uint64_t frame_bytes() {
  std::uint64_t v = positive_env("RUDIVEDAVA_FRAME_BYTES", 16777216);
  // Both limits are themselves multiples of 64 and are allowed. A value of 100000 lies in range
  // but leaves a remainder of 32, so it is refused.
  if (v < 4096 || v > 268435456 || v % 64 != 0) {
    refuse("RUDIVEDAVA_FRAME_BYTES must be 4096..268435456, aligned to 64 bytes");
  }
  return v;
}

void SessionCommand::validate() const { validate(default_families()); }

// The type given to as must be the one the operation carries, so a new operation with fields needs
// its own case here; without one it reaches the default and passes unchecked.
void SessionCommand::validate(const camera::SourceFamilies& families) const {
  switch (op_) {
    case Op::discover: return timeout(as<Discover>().timeout_ms);
    case Op::network_scan: return timeout(as<NetworkScan>().timeout_ms);
    case Op::optimize_network: {
      std::uint64_t b = as<OptimizeNetwork>().bytes_per_second;
      if (b < 1 || b > 125000000000ull) refuse("network budget must be 1..125000000000 bytes per second");
      return;
    }
    // The two environment readers at the end are called only for their exceptions, so a bad camera
    // limit or frame size fails the connect here, after the command's own fields have been judged.
    case Op::connect: {
      const auto& c = as<Connect>();
      selector(families, c.camera);
      timeout(c.timeout_ms);
      if (c.login) validate_sign_in_address(c.camera);
      (void)max_cameras();
      (void)frame_bytes();
      return;
    }
    case Op::select: return selector(families, as<Select>().camera);
    case Op::get: return validate_feature_name(as<Get>().feature);
    case Op::set: return validate_feature_name(as<Set>().feature);
    case Op::execute: return validate_feature_name(as<Execute>().feature);
    case Op::set_many: {
      const auto& values = as<SetMany>().values;
      // The size is settled before the loop, so no more than 32 names are scanned.
      if (values.empty() || values.size() > 32) refuse("set_many takes 1..32 feature values");
      for (const auto& v : values) validate_feature_name(v.feature);
      return;
    }
    case Op::replay_camera_change: {
      const auto& token = as<ReplayCameraChange>().token;
      // Only control characters are barred here; unlike a feature name, a token may contain spaces
      // and '='.
      if (token.empty() || any_code_point(token, is_control)) {
        refuse("history token must be nonempty and contain no control characters");
      }
      return;
    }
    case Op::setup_diff: {
      const auto& d = as<SetupDiff>();
      return setup_source(d.name, d.setup);
    }
    case Op::apply_setup: {
      const auto& a = as<ApplySetup>();
      setup_source(a.name, a.setup);
      if (a.digest) setup::validate_digest(*a.digest);
      // An absent list skips these checks, and an empty one passes them.
      if (a.confirmed_disruptive) {
        if (a.confirmed_disruptive->size() > 512) refuse("confirmed_disruptive names at most 512 features");
        for (const auto& c : *a.confirmed_disruptive) c.validate();
      }
      return;
    }
    case Op::auto_: {
      const auto& b = as<Auto>().balance;
      // Both ends are allowed and an absent balance passes; NaN and infinity are refused.
      if (b && !(std::isfinite(*b) && *b >= 0 && *b <= 1)) {
        refuse("auto balance must be a finite number from 0 (quality) to 1 (frame rate)");
      }
      return;
    }
    case Op::capture: {
      const auto& c = as<Capture>();
      capture_checks(c);
      // "-" means standard output, which takes a single image, so a count of 2 is refused even
      // though the shared checks accept it.
      if (c.output == "-" && (c.count != 1 || c.destination)) {
        refuse("stdout output needs one frame and cannot use a destination");
      }
      return;
    }
    case Op::schedule: {
      const auto& s = as<Schedule>();
      capture_checks(s);
      if (s.output == "-") refuse("scheduled capture requires a file or directory");
      scheduling::validate_schedule(s.first_at_ms, s.interval_ms, s.count);
      return;
    }
    case Op::cancel_job:
      if (as<CancelJob>().id == 0) refuse("capture job ID must be positive");
      return;
    case Op::frame: {
      const auto& f = as<Frame>();
      std::optional<inspect::Region> region;
      if (f.region) region = inspect::Region{(*f.region)[0], (*f.region)[1], (*f.region)[2], (*f.region)[3]};
      return inspect::validate(f.fresh, f.timeout_ms, f.max_dimension, region);
    }
    case Op::grab: return timeout(as<Grab>().timeout_ms);
    case Op::activity:
      // Zero is allowed here, so the shared timeout check, which starts at 1, cannot be used.
      if (as<Activity>().timeout_ms > 25000) refuse("activity timeout must be 0..25000 milliseconds");
      return;
    case Op::read_memory: {
      const auto& r = as<ReadMemory>();
      return memory_range(r.address, r.length);
    }
    case Op::write_memory: {
      const auto& w = as<WriteMemory>();
      // The length is that of the data itself, so an empty write is refused by the lower limit of
      // 1.
      return memory_range(w.address, w.data.size());
    }
    case Op::forward: {
      const auto& f = as<Forward>();
      // The upper limit is ten years of 365.25 days: 3652.5 * 86400000 ms = 315576000000.
      if (f.duration_ms && (*f.duration_ms < 1 || *f.duration_ms > 315576000000ull)) {
        refuse("recording duration must be 1 ms to 10 years");
      }
      naming::validate_request(f.output, 1, f.on_exists == naming::OnExists::number, f.context);
      // This config exists only to run its own validation and is dropped afterwards; a new
      // forwarding field must be copied here as well or it goes unchecked.
      media::ForwardConfig config;
      config.output = f.output;
      config.codec = f.codec;
      config.encoder = f.encoder;
      config.fps = f.fps;
      config.bitrate = f.bitrate;
      config.storage = f.storage;
      config.max_file_bytes = f.max_file_bytes;
      config.destination = f.destination;
      config.validate();
      return;
    }
    case Op::stop_forward_if:
      if (!valid_forwarding_id(as<StopForwardIf>().forwarding_id)) {
        refuse("forwarding ID must be 32 lowercase hexadecimal characters");
      }
      return;
    case Op::dataset_open: return dataset::validate_command(as<DatasetOpen>());
    case Op::dataset_note: return dataset::validate_command(as<DatasetNote>());
    case Op::dataset_query: return dataset::validate_command(as<DatasetQuery>());
    case Op::dataset_export: return dataset::validate_command(as<DatasetExport>());
    case Op::dataset_open_if: return dataset::validate_command(as<DatasetOpenIf>());
    case Op::dataset_close_if: return dataset::validate_command(as<DatasetCloseIf>());
    case Op::dataset_note_if: return dataset::validate_command(as<DatasetNoteIf>());
    case Op::dataset_query_if:
    case Op::dataset_model_query_if: return dataset::validate_command(as<DatasetQueryIf>());
    case Op::dataset_export_if: return dataset::validate_command(as<DatasetExportIf>());
    default: return;  // the fieldless operations
  }
}

}  // namespace rudivedava::session
