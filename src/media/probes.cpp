/*
 * Answers which encoders and demuxers an FFmpeg program has and whether an encoder really runs, by
 * running the program and reading its text output. A question goes first to the owner's
 * ProbeMemory, which loads a program's record from its probe file on first use; a child process
 * runs only when no usable answer is held. New answers to encoder tests and the encoder listing
 * are put in that record and merged back into the file, while demuxer formats and parsed encoder
 * names stay in memory. The record is tied to the host's boot, and a failed test in it expires, so
 * that encoder can be tried again.
 */
#include "media/probes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include "error/error.hpp"
#include "json/fields.hpp"
#include "media/encoder.hpp"
#include "media/url.hpp"
#include "utf8/utf8.hpp"
#include "sys/random.hpp"

namespace rudivedava::media {

namespace fs = std::filesystem;

// Each part has its own lock: a demuxer listing that takes seconds does not
// hold up the probe records.
struct ProbeMemory {
  std::mutex probes_mutex;
  std::map<std::string, Probes> probes;  // by program path

  std::mutex formats_mutex;
  std::map<std::string, std::string> formats;  // by program path

  std::mutex names_mutex;
  std::shared_ptr<const std::vector<std::string>> names;
  // Text of the last failure and when it happened, on the steady clock so that a change of the
  // host's time neither stretches nor cuts the wait in encoder_names.
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> names_failed;
};

std::shared_ptr<ProbeMemory> new_probe_memory() { return std::make_shared<ProbeMemory>(); }

namespace {

// The caller holds probes_mutex, and must hold it for as long as it uses the reference. The file
// is loaded once per program path; what other processes write later comes in only through the
// merge in save_probes.
Probes& entry_locked(ProbeMemory& memory, const Executable& exe) {
  auto key = exe.path.string();
  auto it = memory.probes.find(key);
  if (it == memory.probes.end()) it = memory.probes.emplace(key, load_probes(exe)).first;
  return it->second;
}

// The memory of the program's owner; a program made without one gets a
// memory of its own, gone with the call.
std::shared_ptr<ProbeMemory> memory_of(const Executable& exe) { return exe.probes ? exe.probes : new_probe_memory(); }

}  // namespace

static const json::Record<Found>& record_of(const Found*);

namespace {

constexpr json::Field<Found> kFoundFields[] = {
    json::field<&Found::works>("works"),
    json::field<&Found::at_ms>("at_ms"),
};
// Unlike Probes below, a test result with members this code does not know is still accepted.
constexpr json::Record<Found> kFound{"struct Found", kFoundFields, json::Unknown::skip};

// Encoder tests by their key.
struct EncoderTests {
  using Map = std::map<std::string, Found>;
  static Map read(const json::In& in) {
    Map out;
    in.object("a map of encoder tests").visit([&](const json::ObjectIn::Member& e) {
      out[std::string(e.key)] = json::read_record(e.value, kFound);
    });
    return out;
  }
  // The map is sorted by key, so equal records give equal text.
  static void write(json::Writer& w, const Map& map) {
    w.begin_object();
    for (const auto& [k, f] : map) {
      w.key(k);
      json::write_record(w, f, kFound);
    }
    w.end_object();
  }
  static json::Value value(const Map& map) {
    json::Value out = json::Value::object();
    for (const auto& [k, f] : map) out[k] = json::record_value(f, kFound);
    return out;
  }
};

// Every member required, null standing for a probe not yet run.
constexpr json::Field<Probes> kProbesFields[] = {
    json::field<&Probes::boot>("boot"),
    json::field<&Probes::listing>("listing"),
    json::field<&Probes::encoders, EncoderTests>("encoders"),
    json::field<&Probes::hwaccel>("hwaccel"),
};
constexpr json::Record<Probes> kProbes{"struct Probes", kProbesFields, json::Unknown::refuse};

constexpr std::string_view kSeparatorChars = "-";

}  // namespace

static const json::Record<Found>& record_of(const Found*) { return kFound; }

bool trusted(const Found& found, std::uint64_t now_ms) {
  if (found.works) return true;
  // With kFailureTrustMs at 300000, a failure at 1000000 holds up to 1299999 and is tested again
  // from 1300000. The first comparison drops a failure dated in the future, which a clock set back
  // would otherwise keep alive for too long.
  return found.at_ms <= now_ms && now_ms < found.at_ms + kFailureTrustMs;
}

// A fact of the host, read once: the same for every owner.
const std::optional<std::string>& boot_key() {
  // Initialised once even when threads race here. An unreadable file is remembered as well, so
  // such a process neither loads nor saves probe files for as long as it lives.
  static const std::optional<std::string> key = [] () -> std::optional<std::string> {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    auto text = trim(utf8::lossy(ss.str()));
    if (text.empty()) return std::nullopt;
    return text;
  }();
  return key;
}

std::string serialize_probes(const Probes& p) { return json::record_text(p, kProbes); }

Probes parse_probes(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return json::read_record(in, kProbes); });
}

// An absent, unreadable or malformed file and one from an earlier boot all give an empty record,
// so callers simply probe afresh.
Probes load_probes(const Executable& exe) {
  if (!exe.probe_file) return {};
  std::ifstream in(*exe.probe_file, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  Probes p;
  try {
    p = parse_probes(ss.str());
  } catch (...) {
    return {};
  }
  const auto& key = boot_key();
  if (!key || p.boot != *key) return {};
  return p;
}

// The file is read again because another process may have added answers since this one loaded it.
// For tests the later at_ms wins and a tie keeps the value in memory: memory at 100 against disk
// at 200 takes the disk's. A listing already in memory is kept whatever the disk says.
void save_probes(const Executable& exe, Probes& mem) {
  const auto& key = boot_key();
  if (!key || !exe.probe_file) return;
  Probes disk = load_probes(exe);
  mem.boot = *key;
  if (!mem.listing) mem.listing = disk.listing;
  if (!mem.hwaccel || (disk.hwaccel && disk.hwaccel->at_ms > mem.hwaccel->at_ms)) {
    if (disk.hwaccel) mem.hwaccel = disk.hwaccel;
  }
  for (const auto& [k, f] : disk.encoders) {
    auto it = mem.encoders.find(k);
    if (it == mem.encoders.end()) mem.encoders.emplace(k, f);
    else if (f.at_ms > it->second.at_ms) it->second = f;
  }
  std::string bytes = serialize_probes(mem);
  std::string n;
  try {
    n = sys::random_hex();
  } catch (...) {
    return;
  }
  // The temporary file sits in the same directory, probes.json becoming probes.<hex>.tmp, because
  // rename replaces a file in one step only within a filesystem. Readers thus see the old record
  // or the new one, not half of either.
  fs::path tmp = *exe.probe_file;
  tmp.replace_extension(n + ".tmp");
  // O_EXCL makes the open fail if the name is taken, so another writer's temporary file is not
  // overwritten.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  Fd file(fd);
  bool ok = try_write_all(fd, bytes.data(), bytes.size());
  file.reset();
  if (!ok || ::rename(tmp.c_str(), exe.probe_file->c_str()) != 0) ::unlink(tmp.c_str());
}

// fn runs with a lock that is not recursive: it must not call with_probes, record_probe,
// encoder_listing or anything else that takes this owner's probe lock, or it would deadlock. It
// must not keep the reference after it returns.
void with_probes(const Executable& exe, const std::function<void(Probes&)>& fn) {
  auto memory = memory_of(exe);
  std::lock_guard lock(memory->probes_mutex);
  fn(entry_locked(*memory, exe));
}

void record_probe(const Executable& exe, const std::string& key, bool works) {
  with_probes(exe, [&](Probes& p) {
    p.encoders[key] = Found{works, wall_ms()};
    save_probes(exe, p);
  });
}

std::string encoder_listing(const Executable& exe) {
  std::optional<std::string> known;
  with_probes(exe, [&](Probes& p) { known = p.listing; });
  if (known) return *known;
  // Run between two with_probes calls, so up to five seconds of waiting do not block other users
  // of the records. Two threads may therefore both run the program, and the later one stores its
  // listing over the first. A failed run stores nothing.
  auto r = timed_output(exe.path.string(), {"-hide_banner", "-encoders"}, {}, std::chrono::seconds(5));
  if (!r.success) throw Error("FFmpeg could not list its encoders");
  with_probes(exe, [&](Probes& p) {
    p.listing = r.output;
    save_probes(exe, p);
  });
  return r.output;
}

namespace {

// The views point into the caller's text, which must outlive them. Runs of blanks count as one
// separator, so no field is empty.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < line.size()) {
    while (i < line.size() && ws(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !ws(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Blank lines are kept but a final newline adds none: "a\n\nb\n" gives "a", "" and "b". The views
// point into text.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < text.size()) out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> listing_line(std::string_view listing, std::string_view encoder) {
  for (auto line : lines(listing)) {
    auto f = fields(line);
    if (f.size() >= 2 && f[1] == encoder) return std::string(line);
  }
  return std::nullopt;
}

std::vector<std::string> parse_encoder_names(std::string_view listing) {
  std::vector<std::string> names;
  bool after = false;
  for (auto line : lines(listing)) {
    if (!after) {
      auto t = trim(line);
      // Everything up to a line made only of dashes is the heading and legend, whose flag columns
      // could pass for encoder rows.
      after = !t.empty() && t.find_first_not_of(kSeparatorChars) == std::string::npos;
      continue;
    }
    auto f = fields(line);
    // A row such as "V....D libx264 ..." passes: six flags of dots or capitals, then a plain name.
    // The checks also drop stray messages, since timed_output appends the error stream to the
    // listing.
    if (f.size() < 2 || f[0].size() < 6) continue;
    bool flags = true;
    for (char c : f[0]) flags = flags && (c == '.' || (c >= 'A' && c <= 'Z'));
    bool name = true;
    for (char c : f[1])
      name = name && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
    if (flags && name) names.emplace_back(f[1]);
  }
  return names;
}

// Rows count only after a line holding just "--", and only with a D in the flags field. " D
// mov,mp4 ..." adds both names; a listing without that line gives an empty string, which
// local_file_formats replaces with its own list.
std::string parse_local_file_formats(std::string_view listing) {
  static constexpr std::string_view kFollowOthers[] = {"concat", "dash", "hls", "imf"};
  std::string out;
  bool after = false;
  for (auto line : lines(listing)) {
    auto f = fields(line);
    if (!after) {
      after = f.size() == 1 && f[0] == "--";
      continue;
    }
    if (f.size() < 2 || f[0].find('D') == std::string_view::npos) continue;
    // One demuxer can go by several names ("mov,mp4,m4a,...").
    std::string_view names = f[1];
    while (!names.empty()) {
      auto comma = names.find(',');
      std::string_view name = names.substr(0, comma);
      // The check for npos matters: npos + 1 wraps to 0, which would leave names unchanged and the
      // loop without an end.
      names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
      if (name.empty() || std::find(std::begin(kFollowOthers), std::end(kFollowOthers), name) != std::end(kFollowOthers))
        continue;
      if (!out.empty()) out += ',';
      out += name;
    }
  }
  return out;
}

std::string local_file_formats(const Executable& exe) {
  auto memory = memory_of(exe);
  // Held during the run, so callers arriving together wait for one listing instead of each
  // starting a child.
  std::lock_guard lock(memory->formats_mutex);
  auto& known = memory->formats;
  auto it = known.find(exe.path.string());
  if (it != known.end()) return it->second;
  std::string formats;
  auto r = timed_output(exe.path.string(), {"-hide_banner", "-demuxers"}, {}, std::chrono::seconds(5));
  if (r.success) formats = parse_local_file_formats(r.output);
  if (formats.empty())
    formats = "matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,avi,mpegts,mpeg,flv,ogg,asf,nut,mxf,ivf,h264,hevc,m4v,mjpeg,"
              "image2,rawvideo,yuv4mpegpipe,gif";
  // The fallback list is stored too, so a program that ran but gave no formats is not asked again
  // by this owner. If the launch throws, nothing is stored.
  known.emplace(exe.path.string(), formats);
  return formats;
}

std::shared_ptr<const std::vector<std::string>> encoder_names(Programs& programs) {
  ProbeMemory& memory = *programs.probes();
  // Held across encoder_listing, which takes the probe lock: names_mutex comes first, then
  // probes_mutex. Calling this function from inside with_probes would reverse that order and could
  // deadlock.
  std::lock_guard lock(memory.names_mutex);
  auto& known = memory.names;
  auto& failed = memory.names_failed;
  if (known) return known;
  if (failed && std::chrono::steady_clock::now() - failed->second < std::chrono::seconds(60))
    throw Error(failed->first);
  try {
    auto exe = programs.ffmpeg_path();
    auto names = parse_encoder_names(encoder_listing(*exe));
    if (names.empty()) throw Error("FFmpeg listed no encoders");
    known = std::make_shared<const std::vector<std::string>>(std::move(names));
    return known;
  } catch (const Error& e) {
    failed = std::make_pair(e.text(), std::chrono::steady_clock::now());
    throw;
  }
}

// Encodes one generated frame and discards the result, which shows that the encoder runs here and
// not just that it is listed.
bool test_encode(const Executable& exe, std::string_view encoder, bool rgb, std::uint32_t width,
                 std::uint32_t height) {
  // Gives, for example, "libx264 yuv 640x480". encoder_works builds the same form by hand, so the
  // two must change together.
  std::string key = std::string(encoder) + (rgb ? " rgb " : " yuv ") + std::to_string(width) + "x" +
                    std::to_string(height);
  std::optional<bool> cached;
  with_probes(exe, [&](Probes& p) {
    auto it = p.encoders.find(key);
    if (it != p.encoders.end() && trusted(it->second, wall_ms())) cached = it->second.works;
  });
  if (cached) return *cached;
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "color=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=1",
                                   "-frames:v", "1", "-c:v", std::string(encoder)};
  for (auto& a : device_arguments(encoder)) args.push_back(a);
  for (auto& a : filter_arguments(encoder, rgb)) args.push_back(a);
  // The output goes last because FFmpeg applies options to the next file named after them.
  args.insert(args.end(), {"-f", "null", "-"});
  // Larger frames get more time: 640x480 allows 3030 ms and 1920x1080 allows 3207 ms. The product
  // is taken in 64 bits so that large sizes do not overflow.
  auto ms = 3000 + std::uint64_t{width} * height / 10000;
  auto r = timed_output(exe.path.string(), args, {}, std::chrono::milliseconds(ms));
  // A timeout is not recorded, as a busy host can cause one; the next call tries again instead of
  // trusting a failure for five minutes.
  if (r.timed_out) return false;
  record_probe(exe, key, r.success);
  return r.success;
}

bool is_gstreamer_encoder(std::string_view encoder) {
  return encoder == "nvv4l2h264enc" || encoder == "nvv4l2h265enc" || encoder == "nvv4l2av1enc";
}

bool encoder_works(const Executable& exe, std::string_view encoder, std::uint32_t width, std::uint32_t height) {
  if (is_gstreamer_encoder(encoder)) return gstreamer_encoder_works(exe, encoder);
  bool known_failure = false;
  with_probes(exe, [&](Probes& p) {
    // A recent failure at 640x480 rules the encoder out at every size without another run. A
    // success there proves nothing for other sizes, which test_encode checks under their own keys.
    auto it = p.encoders.find(std::string(encoder) + " yuv 640x480");
    known_failure = it != p.encoders.end() && !it->second.works && trusted(it->second, wall_ms());
  });
  auto listing = encoder_listing(exe);
  if (!listing_line(listing, encoder)) return false;
  if (known_failure) return false;
  return test_encode(exe, encoder, false, width, height);
}

bool gstreamer_encoder_works(const Executable& exe, std::string_view encoder) {
  bool works = false;
  with_probes(exe, [&](Probes& p) {
    std::string key = std::string(encoder) + " gstreamer";
    auto now = wall_ms();
    auto it = p.encoders.find(key);
    if (it != p.encoders.end() && it->second.works) {
      works = true;
      return;
    }
    if (it != p.encoders.end() && trusted(it->second, now)) return;
    // Dating the negative answer lets calls in the next five minutes return above without writing
    // the file again. A stored success is never replaced here, because it returns first.
    p.encoders[key] = Found{false, now};
    save_probes(exe, p);
  });
  return works;
}

}  // namespace rudivedava::media
