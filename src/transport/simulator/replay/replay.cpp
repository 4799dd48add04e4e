/*
 * Plays a video, a still image or a folder of them as a camera by running a decoder over the files
 * and pacing its frames. open() checks the settings and the path, builds a Replay and primes it,
 * so media that cannot be decoded fails at opening. After start(), next_frame() waits for the due
 * time and takes the primed frame, the kept still or the decoder's next frame, restarting the
 * decoder when the media ends. The register methods expose size and rate, and a change drops the
 * decoder so that the next start() uses the new values. The state is held without a lock, so calls
 * must come one at a time.
 */
#include "transport/simulator/replay/replay.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "error/error.hpp"
#include "media/program.hpp"
#include "media/url.hpp"
#include "utf8/utf8.hpp"
#include "sys/random.hpp"

namespace rudivedava::transport::simulator::replay {

namespace fs = std::filesystem;
using media::Clock;
using media::Nanos;

namespace {

// How a file is to be read: a still supplies one frame, anything else a stream resampled to the
// set rate. The demuxer is the input format forced on FFmpeg, and points to a string literal, so
// copies stay valid.
struct Kind {
  bool still;
  const char* demuxer;
};

std::optional<Kind> kind_of(const fs::path& p) {
  std::string name = p.filename().string();
  auto dot = name.rfind('.');
  // A single leading dot marks a hidden file, not an extension: ".mp4" is refused while
  // ".clip.mp4" gives "mp4".
  if (dot == std::string::npos || (dot == 0 && name.find('.', 1) == std::string::npos)) return std::nullopt;
  std::string ext = media::ascii_lower(name.substr(dot + 1));
  // The name alone decides and the contents are not read. A type missing from both tables, such as
  // a playlist, is unsupported.
  for (const char* e : {"png", "jpg", "jpeg", "bmp", "tif", "tiff", "webp", "ppm", "pgm", "pbm", "pnm"}) {
    if (ext == e) return Kind{true, "image2"};
  }
  struct Row {
    const char* ext;
    const char* demuxer;
  } rows[] = {{"mp4", "mov"}, {"m4v", "mov"},     {"mov", "mov"},   {"mkv", "matroska"}, {"webm", "matroska"},
              {"ts", "mpegts"}, {"m2ts", "mpegts"}, {"mts", "mpegts"}, {"mpg", "mpeg"},   {"mpeg", "mpeg"},
              {"vob", "mpeg"}, {"avi", "avi"},     {"flv", "flv"},   {"wmv", "asf"},      {"ogv", "ogg"}};
  for (const auto& r : rows) {
    if (ext == r.ext) return Kind{false, r.demuxer};
  }
  return std::nullopt;
}

// Keeps the dot, unlike the text kind_of() compares, so "A.JPG" gives ".jpg" here. Its results are
// compared with each other or shown in messages.
std::string extension(const fs::path& p) { return media::ascii_lower(p.extension().string()); }

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 32 || c == 127) return true;
    // The control characters U+0080 to U+009F take two bytes in UTF-8, 0xC2 and then 0x80 to 0x9F,
    // so the test on single bytes above cannot find them.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

// Every path is checked again right before use: a file swapped for a link
// after opening is refused.
void recheck(const fs::path& p) {
  // lstat looks at the link itself, where stat would follow it and report the regular file behind
  // it.
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) throw Error::os(errno, "cannot inspect simulation media " + p.string());
  if (!S_ISREG(st.st_mode)) throw Error("simulation media must be a regular file, not a symlink: " + p.string());
}

std::string utf8_path(const fs::path& p, const char* message) {
  std::string s = p.string();
  if (utf8::lossy(s) != s) throw Error(message);
  return s;
}

// Shared by open() and write_memory(), so both accept the same inclusive ranges; xml() states them
// again as Min and Max and must be kept in step.
void check_settings(std::uint32_t w, std::uint32_t h, double rate) {
  if (w < 64 || w > 1920 || h < 64 || h > 1080)
    throw Error("simulation output dimensions must be within 64..1920 by 64..1080");
  // A NaN fails both comparisons with the limits, so without isfinite it would pass as a valid
  // rate.
  if (!std::isfinite(rate) || rate < 1 || rate > 120)
    throw Error("simulation frame rate must be a finite number within 1..120 Hz");
}

// Little-endian, whatever the host. The vector must hold at least four bytes; the callers test its
// size first.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

}  // namespace

// Gives one path for a file, or the sorted supported files directly inside a directory, and throws
// rather than return an empty list. The Replay constructor depends on that, since it reads the
// first entry.
std::vector<fs::path> source_files(const std::string& path) {
  struct stat st {};
  // This has to come before fs::canonical, which resolves links and would hide that the path
  // itself is one. Links among its parent directories are accepted and resolved.
  if (::lstat(path.c_str(), &st) != 0) throw Error::os(errno, "cannot inspect simulation source " + path);
  if (S_ISLNK(st.st_mode)) throw Error("simulation source must not be a symlink: " + path);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    throw Error("simulation source must be a regular media file or a directory");
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) throw Error::os(ec.value(), "cannot resolve simulation source " + path);
  if (S_ISREG(st.st_mode)) {
    if (!kind_of(canonical))
      throw Error("unsupported simulation media file " + path + "; use a video or still image, not a playlist");
    return {canonical};
  }
  std::vector<fs::path> files;
  fs::directory_iterator it(canonical, ec);
  if (ec) throw Error::os(ec.value(), "cannot list simulation directory " + path);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw Error::os(ec.value(), "cannot read simulation directory entry");
    std::error_code e2;
    // is_regular_file follows links, so the link test is needed as well. In a directory, links and
    // unsupported files are skipped quietly, while a single file of that sort is an error.
    if (it->is_symlink(e2) || !it->is_regular_file(e2)) continue;
    if (kind_of(it->path())) files.push_back(canonical / it->path().filename());
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so its error
  // is still waiting here.
  if (ec) throw Error::os(ec.value(), "cannot read simulation directory entry");
  // Directory order is unspecified. Sorting by path fixes the playback order, character by
  // character: "img10.png" comes before "img2.png".
  std::sort(files.begin(), files.end());
  if (files.empty())
    throw Error("simulation directory " + path + " contains no supported regular video or still image files at its top level");
  return files;
}

Replay::Replay(std::vector<fs::path> files, std::uint32_t width, std::uint32_t height, Nanos timeout, double rate,
               media::Work work)
    : files_(std::move(files)), width_(width), height_(height), rate_(rate), timeout_(timeout), work_(std::move(work)) {
  auto first = extension(files_.front());
  // Stills that share one extension are played through a single decoder. "a.png" with "b.png" is a
  // sequence, and so is a lone still; "a.png" with "b.jpg", or any video, makes the files play one
  // after another.
  sequence_ = std::all_of(files_.begin(), files_.end(), [&](const fs::path& p) {
    auto k = kind_of(p);
    return k && k->still && extension(p) == first;
  });
  // start_ is the zero of the timestamps and is not moved by start() or stop().
  start_ = next_ = Clock::now();
}

Replay::~Replay() { clear_decoder(); }

std::string Replay::source_text() const { return decoder_ ? decoder_->source() : files_[index_].string(); }

// Returns to the state before a decoder was started, and may be called when there is none.
// decoded_ is cleared too, so it counts the frames of the current decoder, not of the whole
// replay.
void Replay::clear_decoder() {
  // The decoder goes first because it may still be reading the manifest that is removed next.
  decoder_.reset();
  if (manifest_) {
    ::unlink(manifest_->c_str());
    manifest_.reset();
  }
  pending_.reset();
  still_.reset();
  decoded_ = 0;
}

void Replay::start_decoder(Nanos timeout) {
  clear_decoder();
  try {
    launch_decoder(timeout);
  } catch (...) {
    // A failed start leaves neither a decoder nor its manifest behind, so
    // the next start tries again.
    clear_decoder();
    throw;
  }
}

// Builds the FFmpeg arguments and spawns the decoder. A sequence is listed in a temporary ffconcat
// manifest; otherwise just files_[index_] is opened, and next_frame() moves index_ on. Called
// through start_decoder(), which cleans up if anything here throws.
void Replay::launch_decoder(Nanos timeout) {
  std::string rate = media::shortest(rate_);
  // Shrinks or enlarges to fit, then centres on black. A 1920x1080 picture in 640x480 becomes
  // 640x360 with (480 - 360) / 2 = 60 black rows above and below. eval=frame works the sizes out
  // per frame, for sequences whose images differ in size.
  std::string filter = "scale=" + std::to_string(width_) + ":" + std::to_string(height_) +
                       ":force_original_aspect_ratio=decrease:eval=frame,pad=" + std::to_string(width_) + ":" +
                       std::to_string(height_) + ":(ow-iw)/2:(oh-ih)/2:eval=frame";
  // The whitelist keeps FFmpeg from opening network addresses that a media file may name, and
  // -xerror makes it stop on errors instead of carrying on.
  std::vector<std::string> in = {"-protocol_whitelist", "file,pipe", "-xerror", "-hwaccel", "none", "-threads", "1"};
  std::vector<std::string> out;
  std::string input;
  if (sequence_) {
    std::string name;
    try {
      name = sys::random_hex();
    } catch (const Error& e) {
      throw Error("cannot generate simulation manifest name: " + e.text());
    }
    const char* t = std::getenv("TMPDIR");
    fs::path path = fs::path(t && *t ? t : "/tmp") / ("rudivedava-replay-" + name + ".ffconcat");
    input = utf8_path(path, "simulation source path is not valid UTF-8");
    // O_EXCL refuses a name that already exists, even as a link, mode 0600 keeps the list to its
    // owner, and O_CLOEXEC keeps the descriptor out of the spawned decoder.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw Error::os(errno, "cannot create simulation image manifest");
    media::Fd file(fd);
    // Recorded as soon as the file exists, so that an exception from the loop below lets
    // start_decoder() remove it.
    manifest_ = path;
    char duration[64];
    // The time each image is shown, one frame period: rate 30 gives "0.033333333333".
    std::snprintf(duration, sizeof duration, "%.12f", 1.0 / rate_);
    std::string text = "ffconcat version 1.0\n";
    for (const auto& p : files_) {
      recheck(p);
      std::string s = utf8_path(p, "simulation image path is not valid UTF-8");
      // The manifest is read line by line, so a newline in a path would end its entry and start
      // another directive.
      if (has_control(s)) throw Error("simulation image paths must not contain control characters");
      // A quote cannot stand inside a quoted string, so it is closed, escaped and reopened: it's
      // becomes 'it'\''s'.
      text += "file '" + media::replace_all(s, "'", "'\\''") + "'\n";
      // pattern_type none makes a name such as "a%03d.png" mean that very file and not a numbered
      // series.
      text += "option pattern_type none\noption framerate " + rate + "\n";
      text += "option format_whitelist image2,png_pipe,jpeg_pipe,bmp_pipe,tiff_pipe,webp_pipe,ppm_pipe,pgm_pipe,pbm_pipe\n";
      text += "option protocol_whitelist file,pipe\n\tduration " + std::string(duration) + "\n";
    }
    if (!media::try_write_all(fd, text.data(), text.size())) {
      file.reset();
      ::unlink(path.c_str());
      manifest_.reset();
      throw Error("cannot write simulation image manifest");
    }
    in.insert(in.end(), {"-f", "concat", "-safe", "0", "-reinit_filter", "0"});
    // The cap is one frame per file, and next_frame() later requires exactly that number: three
    // images must yield three frames.
    out = {"-vf", filter + ",fps=" + rate, "-filter_threads", "1", "-frames:v", std::to_string(files_.size())};
  } else {
    const fs::path& p = files_[index_];
    recheck(p);
    auto kind = kind_of(p);
    if (!kind) throw Error("unsupported simulation video extension: " + extension(p));
    input = utf8_path(p, "simulation source path is not valid UTF-8");
    if (kind->still) in.insert(in.end(), {"-f", "image2", "-pattern_type", "none"});
    else in.insert(in.end(), {"-f", kind->demuxer});
    // A video is resampled by dropping or repeating frames, so a 60 Hz clip at rate 30 loses every
    // other frame and keeps its speed. A still has nothing to resample.
    out = {"-vf", kind->still ? filter : filter + ",fps=" + rate, "-filter_threads", "1"};
    if (kind->still) out.insert(out.end(), {"-frames:v", "1"});
  }
  decoder_ = media::Decoder::spawn_with_output(input, timeout, in, out, work_);
  // A lone image is decoded once and then served from memory, with no process left running.
  if (files_.size() == 1 && kind_of(files_[0])->still) {
    auto f = types::take(read_decoded(timeout));
    if (!f) throw Error("simulation image contains no decodable frame");
    clear_decoder();  // the manifest goes with the decoder that read it
    // Set after clear_decoder(), which would have emptied it again.
    still_ = std::move(f);
  }
}

Result<std::optional<types::Frame>, types::FrameMiss> Replay::read_decoded(Nanos timeout) {
  if (!decoder_) throw Error("simulation decoder is stopped");
  // Compares by subtraction because adding a huge timeout to the current time would overflow. The
  // same test guards next_frame() and open().
  if (Clock::time_point::max() - Clock::now() < timeout)
    throw Error("simulation frame timeout exceeds the monotonic clock");
  auto deadline = Clock::now() + timeout;
  auto timed_out = [&] {
    return types::frame_miss(types::FrameMissKind::timed_out, "simulation media frame timed out: " + decoder_->source());
  };
  try {
    auto f = decoder_->next_frame(std::max<Nanos>(deadline - Clock::now(), Nanos(0)));
    if (f) {
      ++decoded_;
      return std::optional<types::Frame>(*std::move(f));
    }
    if (f.error().kind != types::FrameMissKind::ended) return timed_out();
  } catch (const Error&) {
    // A decoder that failed reads as a frame that did not come.
    return timed_out();
  }
  // Reached when the stream ended. Just the plain end text, or none at all, counts as a clean end;
  // any other text becomes an error with the decoder's log.
  auto end = decoder_->end_text().value_or("media stream ended");
  auto log = media::trim(media::redacted_log(decoder_->log(), decoder_->source()));
  if (end != "media stream ended")
    throw Error("cannot decode simulation media " + decoder_->source() + ": " + end + ": " + log);
  // The output can end shortly before the process does, so the exit status is polled every
  // millisecond within the same deadline.
  while (!decoder_->exit_status()) {
    if (Clock::now() >= deadline) throw Error("simulation media decoder did not exit before the frame timeout");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A failing status is an error even if frames came out, so that media which broke off midway
  // does not loop as if it were whole.
  if (*decoder_->exit_status() != 0) throw Error("cannot decode simulation media " + decoder_->source() + ": " + log);
  return std::optional<types::Frame>();
}

void Replay::prime() {
  start_decoder(timeout_);
  // launch_decoder() has already decoded a lone still and dropped its decoder, so there is nothing
  // left to read from.
  if (still_) return;
  auto f = types::take(read_decoded(timeout_));
  if (!f) throw Error("simulation media contains no decodable video frames");
  // Kept for next_frame(), since the decoder cannot give it again. It is already counted in
  // decoded_, so the length check of a sequence still adds up.
  pending_ = std::move(f);
}

void Replay::start(std::uint64_t) {
  // After opening, the primed decoder or still is used as it is. After stop() or a register change
  // both are gone, and playback begins again at the first file. If that throws, streaming_ stays
  // as it was.
  if (!decoder_ && !still_) {
    index_ = 0;
    start_decoder(timeout_);
  }
  streaming_ = true;
  next_ = Clock::now();
}

void Replay::stop() {
  streaming_ = false;
  clear_decoder();
}

types::FrameResult Replay::next_frame(types::Duration timeout) {
  if (!streaming_) throw Error("camera is not streaming");
  auto now = Clock::now();
  if (Clock::time_point::max() - now < timeout) throw Error("simulation frame timeout exceeds the monotonic clock");
  auto deadline = now + timeout;
  auto due = std::max(next_, now);
  // A miss leaves next_ alone, so later calls can still get the frame. With 25 ms to go and a
  // timeout of 10 ms, two calls miss and the third delivers.
  if (due - now > timeout) {
    std::this_thread::sleep_for(timeout);
    return types::frame_miss(types::FrameMissKind::timed_out,
                             "simulation frame capture timed out before the next scheduled frame");
  }
  std::this_thread::sleep_until(due);
  std::optional<types::Frame> picture;
  if (pending_) {
    picture = std::move(pending_);
    pending_.reset();
  } else if (still_) {
    // Copied, not moved, because the same still serves the next call too.
    picture = *still_;
  } else {
    // Each pass reads one frame or restarts the decoder at the end of the media. All passes share
    // the one deadline, so restarts do not stretch the caller's timeout.
    for (int restarts = 0; !picture; ++restarts) {
      auto left = deadline - Clock::now();
      if (left <= Nanos(0)) return types::frame_miss(types::FrameMissKind::timed_out, "simulation frame capture timed out");
      auto decoded = read_decoded(std::chrono::duration_cast<Nanos>(left));
      if (!decoded) return unexpected(std::move(decoded).error());
      picture = *std::move(decoded);
      if (picture) break;
      // Without this, media that yields nothing would be restarted again and again until the time
      // ran out. It must come before start_decoder(), which resets decoded_.
      if (decoded_ == 0) throw Error("simulation media contains no decodable video frames: " + files_[index_].string());
      if (sequence_) {
        if (decoded_ != files_.size())
          throw Error("simulation image sequence ended after " + std::to_string(decoded_) + " frames, expected " +
                      std::to_string(files_.size()));
      } else {
        // Wraps to the first file after the last; a single video gives (0 + 1) % 1 = 0 and loops
        // itself.
        index_ = (index_ + 1) % files_.size();
      }
      left = deadline - Clock::now();
      if (left <= Nanos(0)) return types::frame_miss(types::FrameMissKind::timed_out, "simulation frame capture timed out");
      start_decoder(std::chrono::duration_cast<Nanos>(left));
      if (still_) picture = *still_;
    }
  }
  if (picture->pixel_format != media::kRgb8 || picture->width != width_ || picture->height != height_)
    throw Error("simulation decoder returned an unexpected frame format");
  picture->frame_id = ++delivered_;
  auto since = std::chrono::duration_cast<Nanos>(Clock::now() - start_).count();
  std::uint64_t ts = since < 0 ? 0 : static_cast<std::uint64_t>(since);
  // Keeps timestamps rising even when the clock has not moved: after 500, a reading of 500 becomes
  // 501. At the largest value it stays there instead of wrapping to 0.
  if (ts <= last_ts_) ts = last_ts_ == ~std::uint64_t{0} ? last_ts_ : last_ts_ + 1;
  picture->timestamp_ns = last_ts_ = ts;
  auto period = std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(1.0 / rate_));
  // Counted from the due time, not from delivery, so small delays do not add up. At 30 Hz a frame
  // due at 0 ms and delivered at 10 ms puts the next at 33.3 ms; delivered at 50 ms, the next is
  // due at 83.3 ms, with no burst to catch up.
  next_ = due + period;
  if (next_ < Clock::now()) next_ = Clock::now() + period;
  return std::move(*picture);
}

std::vector<std::uint8_t> Replay::read_memory(std::uint64_t address, std::size_t length) {
  if (address > ~std::uint64_t{0} - length) throw Error("simulation register address overflow");
  if (address + length > 308) throw Error("invalid simulation register address");
  // No register block is stored: each read builds one from the members, and addresses without a
  // register read as zero. The size ends just after the four bytes at 0x130, as 0x134 is 308.
  std::vector<std::uint8_t> regs(308, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) regs[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0x100, width_);
  put(0x104, height_);
  put(0x108, media::kRgb8);
  std::memcpy(regs.data() + 0x120, &rate_, 8);
  // Three bytes per RGB pixel; the largest size, 1920 by 1080, gives 6220800 and fits.
  put(0x128, width_ * height_ * 3);
  put(0x130, streaming_ ? 1 : 0);
  return {regs.begin() + static_cast<std::ptrdiff_t>(address),
          regs.begin() + static_cast<std::ptrdiff_t>(address + length)};
}

void Replay::write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
  // The value is checked and then ignored, as start() and stop() are what change streaming_. It
  // comes before the streaming test so that a stop command is accepted during acquisition.
  if (address == 0x130 && bytes.size() == 4) {
    if (u32_at(bytes) > 1) throw Error("simulation acquisition control must be 0 or 1");
    return;
  }
  if (streaming_) throw Error("stop acquisition before changing replay format or frame rate");
  auto w = width_, h = height_;
  double r = rate_;
  if (address == 0x100 && bytes.size() == 4) w = u32_at(bytes);
  else if (address == 0x104 && bytes.size() == 4) h = u32_at(bytes);
  else if (address == 0x120 && bytes.size() == 8) std::memcpy(&r, bytes.data(), 8);
  else throw Error("simulation register is read-only or invalid");
  // The new value is checked together with the two unchanged ones before any member is set, so a
  // refused write leaves the replay as it was.
  check_settings(w, h, r);
  // Writing back the current value keeps the decoder and the primed frame.
  if (w == width_ && h == height_ && r == rate_) return;
  clear_decoder();
  width_ = w;
  height_ = h;
  rate_ = r;
  index_ = 0;
}

// The addresses, lengths and limits must agree with read_memory(), write_memory() and
// check_settings(), and the one PixelFormat value with the format read at 0x108.
std::string Replay::xml() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Replay_camera" VendorName="Rudivedava" ToolTip="Media replay camera" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="6a1d1f4e-52c3-4b51-9a57-7f0b3c1e9d21" VersionGuid="0c9e5a77-3b1f-4c8e-a1d2-5e6f7a8b9c0d" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>DeviceControl</pFeature><pFeature>ImageFormatControl</pFeature><pFeature>AcquisitionControl</pFeature></Category>
  <Category Name="DeviceControl"><pFeature>DeviceScanType</pFeature></Category>
  <Category Name="ImageFormatControl"><pFeature>Width</pFeature><pFeature>Height</pFeature><pFeature>PixelFormat</pFeature><pFeature>PayloadSize</pFeature></Category>
  <Category Name="AcquisitionControl"><pFeature>AcquisitionMode</pFeature><pFeature>AcquisitionFrameRate</pFeature><pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature></Category>
  <Enumeration Name="DeviceScanType"><EnumEntry Name="Areascan"><Value>0</Value></EnumEntry><Value>0</Value><AccessMode>RO</AccessMode></Enumeration>
  <Integer Name="Width"><ToolTip>Output width; test data is scaled to fit with black borders. Stop acquisition before changing.</ToolTip><pValue>WidthReg</pValue><Min>64</Min><Max>1920</Max><Inc>1</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Height"><ToolTip>Output height. Stop acquisition before changing.</ToolTip><pValue>HeightReg</pValue><Min>64</Min><Max>1080</Max><Inc>1</Inc></Integer>
  <IntReg Name="HeightReg"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="PixelFormat"><EnumEntry Name="RGB8"><Value>0x02180014</Value></EnumEntry><pValue>PixelFormatReg</pValue></Enumeration>
  <IntReg Name="PixelFormatReg"><Address>0x108</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="PayloadSize"><pValue>PayloadReg</pValue></Integer>
  <IntReg Name="PayloadReg"><Address>0x128</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="AcquisitionFrameRate"><ToolTip>Playback frames per second. Videos are resampled; each still filename supplies one frame. Stop acquisition before changing.</ToolTip><pValue>RateReg</pValue><Min>1</Min><Max>120</Max><Unit>Hz</Unit></Float>
  <FloatReg Name="RateReg"><Address>0x120</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Enumeration Name="AcquisitionMode"><EnumEntry Name="Continuous"><Value>0</Value></EnumEntry><Value>0</Value></Enumeration>
  <Command Name="AcquisitionStart"><pValue>AcqReg</pValue><CommandValue>1</CommandValue></Command>
  <Command Name="AcquisitionStop"><pValue>AcqReg</pValue><CommandValue>0</CommandValue></Command>
  <IntReg Name="AcqReg"><Address>0x130</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="TLParamsLocked"><Visibility>Invisible</Visibility><Value>0</Value><Min>0</Min><Max>1</Max></Integer>
  <Port Name="Device"/>
</RegisterDescription>
)";
}

std::unique_ptr<types::Backend> open(const std::string& path, std::uint32_t width, std::uint32_t height,
                                     Nanos timeout, double rate, const media::Work& work) {
  check_settings(width, height, rate);
  if (timeout.count() <= 0 || Clock::time_point::max() - Clock::now() < timeout)
    throw Error("simulation timeout must be positive and fit in the monotonic clock");
  auto files = source_files(path);
  auto replay = std::make_unique<Replay>(std::move(files), width, height, timeout, rate, work);
  // Decodes the first picture before the camera is handed out; if it throws, the unique_ptr
  // destroys the replay and with it the decoder.
  replay->prime();
  return replay;
}

}  // namespace rudivedava::transport::simulator::replay
