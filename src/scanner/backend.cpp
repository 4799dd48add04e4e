/*
 * Presents a document scanner as a camera: an XML description names a small block of registers,
 * and reads and writes of those registers carry size, format and scan choices. Once acquisition is
 * on, request_frame starts a worker thread that scans one page, and next_frame waits for that page
 * or rethrows the scan's failure. The worker and its callers meet through mutex_, with cv_
 * signalling a finished scan. stop() waits for the worker and drops whatever it left.
 */
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "scanner/scanner.hpp"

namespace rudivedava::scanner {

namespace {

using namespace std::chrono;

// GenICam names of the device's own words: "Automatic Document Feeder" is AutomaticDocumentFeeder.
std::string entry_name(std::string_view word, std::size_t index) {
  // Characters other than ASCII letters and digits are dropped. A result that is empty or starts
  // with a digit gets a prefix with the word's index: "2-sided" at index 1 becomes "Entry12sided".
  std::string out;
  for (char c : word) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out = fmt::format("Entry{}{}", index, out);
  return out;
}

std::string int_reg(std::string_view name, unsigned address, std::string_view access) {
  return fmt::format(
      "<IntReg Name='{}'><Address>{}</Address><Length>4</Length><AccessMode>{}</AccessMode>"
      "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>",
      name, address, access);
}

// Byte offsets of eight 4-byte registers, with kSize as the length of the block. The order must
// match the regs array in read_memory, which is copied out by offset.
enum Reg : unsigned { kWidth = 0, kHeight = 4, kPixelFormat = 8, kPayload = 12, kControl = 16, kResolution = 20,
                      kMode = 24, kSource = 28, kSize = 32 };

class Scanner final : public types::Backend {
 public:
  Scanner(std::string device, Options options, milliseconds page_deadline)
      : device_(std::move(device)), options_(std::move(options)), page_deadline_(page_deadline) {
    // Prefers 300 dpi: from a list it takes 300 if offered, else the first entry; from a range it
    // takes the nearest end, so 75 to 200 gives 200. With neither, resolution_ stays 0.
    if (!options_.resolutions.empty()) {
      resolution_ = options_.resolutions.front();
      for (auto r : options_.resolutions) {
        if (r == 300) resolution_ = 300;
      }
    } else if (options_.resolution_range) {
      resolution_ = std::clamp<std::uint32_t>(300, options_.resolution_range->first, options_.resolution_range->second);
    }
  }
  // The worker uses this object's members, so it must have ended before they are destroyed. A scan
  // under way is waited for.
  ~Scanner() override { join(); }

  types::Capabilities capabilities() const override { return scanner::capabilities; }

  std::string xml() override {
    std::string x =
        "<RegisterDescription><Category Name='Root'><pFeature>Width</pFeature><pFeature>Height</pFeature>"
        "<pFeature>PixelFormat</pFeature><pFeature>PayloadSize</pFeature><pFeature>ScanResolution</pFeature>"
        "<pFeature>ScanMode</pFeature><pFeature>ScanSource</pFeature><pFeature>AcquisitionStart</pFeature>"
        "<pFeature>AcquisitionStop</pFeature></Category>";
    for (auto [name, reg] : {std::pair{"Width", kWidth}, {"Height", kHeight}, {"PayloadSize", kPayload}}) {
      x += fmt::format("<Integer Name='{0}'><pValue>{0}Reg</pValue></Integer>", name) +
           int_reg(std::string(name) + "Reg", reg, "RO");
    }
    x += "<Enumeration Name='PixelFormat'><EnumEntry Name='Mono8'><Value>17301505</Value></EnumEntry>"
         "<EnumEntry Name='RGB8'><Value>35127316</Value></EnumEntry><pValue>PixelFormatReg</pValue></Enumeration>" +
         int_reg("PixelFormatReg", kPixelFormat, "RO");
    // For a list of resolutions these are just the outer ends. With 100, 300 and 600 the
    // description allows 150, but write_memory refuses it because it checks the list itself.
    std::uint32_t lo = 1, hi = 100000;
    if (!options_.resolutions.empty()) {
      lo = *std::min_element(options_.resolutions.begin(), options_.resolutions.end());
      hi = *std::max_element(options_.resolutions.begin(), options_.resolutions.end());
    } else if (options_.resolution_range) {
      std::tie(lo, hi) = *options_.resolution_range;
    }
    x += fmt::format("<Integer Name='ScanResolution'><pValue>ScanResolutionReg</pValue><Min>{}</Min><Max>{}</Max>"
                     "<Unit>dpi</Unit><pIsLocked>IsAcquiring</pIsLocked></Integer>",
                     lo, hi) +
         int_reg("ScanResolutionReg", kResolution, "RW");
    // An entry's value is the word's index, which write_memory stores and request_frame uses to
    // find the word again. The display name keeps the device's own wording, which entry_name may
    // shorten.
    auto enumeration = [&](std::string_view name, const std::vector<std::string>& words, unsigned reg) {
      std::string e = fmt::format("<Enumeration Name='{}'>", name);
      for (std::size_t i = 0; i < words.size(); ++i) {
        e += fmt::format("<EnumEntry Name='{}'><DisplayName>{}</DisplayName><Value>{}</Value></EnumEntry>",
                         entry_name(words[i], i), escape(words[i]), i);
      }
      if (words.empty()) e += "<EnumEntry Name='Default'><Value>0</Value></EnumEntry>";
      e += fmt::format("<pValue>{0}Reg</pValue><pIsLocked>IsAcquiring</pIsLocked></Enumeration>", name);
      return e + int_reg(std::string(name) + "Reg", reg, "RW");
    };
    x += enumeration("ScanMode", options_.modes, kMode);
    x += enumeration("ScanSource", options_.sources, kSource);
    // AcquiringReg and ControlReg share one address: reading it tells whether acquisition is on,
    // writing it switches acquisition.
    x += "<Integer Name='IsAcquiring'><pValue>AcquiringReg</pValue></Integer>" + int_reg("AcquiringReg", kControl, "RO");
    x += "<Command Name='AcquisitionStart'><pValue>ControlReg</pValue><CommandValue>1</CommandValue></Command>"
         "<Command Name='AcquisitionStop'><pValue>ControlReg</pValue><CommandValue>0</CommandValue></Command>" +
         int_reg("ControlReg", kControl, "WO") + "</RegisterDescription>";
    return x;
  }

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    std::lock_guard lock(mutex_);
    // Until a page tells its size, an A4 page at the chosen resolution and mode stands in.
    bool color = options_.modes.size() > mode_ && options_.modes[mode_] == "Color";
    // At 300 dpi this gives 300 * 827 / 100 = 2481 by 3507 pixels. The lower bound of 1 keeps the
    // size above zero when no resolution is set. A nonzero width_ means a page has arrived, and
    // its size and format are reported from then on.
    std::uint32_t w = width_ ? width_ : std::max<std::uint32_t>(1, resolution_ * 827 / 100);
    std::uint32_t h = height_ ? height_ : std::max<std::uint32_t>(1, resolution_ * 1169 / 100);
    std::uint32_t format = width_ ? pixel_format_ : (color ? kRgb8 : kMono8);
    // Computed in 64 bits and capped at the register's 32-bit maximum. The 2481 by 3507 page takes
    // 8,700,867 bytes in grey and 26,102,601 in color.
    std::uint64_t payload = std::uint64_t{w} * h * (format == kRgb8 ? 3u : 1u);
    std::uint32_t regs[kSize / 4] = {w, h, format, static_cast<std::uint32_t>(std::min<std::uint64_t>(payload, UINT32_MAX)),
                                     acquiring_ ? 1u : 0u, resolution_, mode_, source_};
    // Comparing length with the space left avoids a sum that could wrap around. Address 28 with
    // length 4 passes; with length 8 it is refused.
    if (address > kSize || length > kSize - address) throw Error("scanner register read out of range");
    std::vector<std::uint8_t> out(length);
    std::memcpy(out.data(), reinterpret_cast<const std::uint8_t*>(regs) + address, length);
    return out;
  }

  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override {
    if (bytes.size() != 4) throw Error("scanner registers take 4 bytes");
    std::uint32_t v;
    std::memcpy(&v, bytes.data(), 4);
    std::lock_guard lock(mutex_);
    switch (address) {
      // A value other than 1 turns acquisition off. This changes the flag alone: unlike stop(), it
      // neither waits for a scan nor drops a finished page.
      case kControl: acquiring_ = v == 1; return;
      case kResolution: {
        bool ok = options_.resolutions.empty()
                      ? (!options_.resolution_range ||
                         (v >= options_.resolution_range->first && v <= options_.resolution_range->second))
                      : std::find(options_.resolutions.begin(), options_.resolutions.end(), v) !=
                            options_.resolutions.end();
        if (!ok) throw Error(Category::unsupported, fmt::format("scanner {} offers no resolution of {} dpi", device_, v));
        resolution_ = v;
        return;
      }
      case kMode:
        // With no modes listed, index 0 is still accepted, matching the Default entry that xml()
        // offers then. Sources follow the same rule.
        if (v >= std::max<std::size_t>(options_.modes.size(), 1)) throw Error("scanner mode out of range");
        mode_ = v;
        return;
      case kSource:
        if (v >= std::max<std::size_t>(options_.sources.size(), 1)) throw Error("scanner source out of range");
        source_ = v;
        return;
      default: throw Error("scanner register is read-only");
    }
  }

  // Starting never scans: a page is scanned only when a frame is asked for.
  void start(std::uint64_t) override {
    std::lock_guard lock(mutex_);
    acquiring_ = true;
  }

  void request_frame() override {
    std::unique_lock lock(mutex_);
    if (!acquiring_) throw Error("scanner is not acquiring; start it before asking for a page");
    // At most one page is scanning or waiting to be fetched, so repeated requests do nothing until
    // next_frame has taken the result.
    if (busy_ || result_) return;
    busy_ = true;
    // The choices are copied under the lock, so register writes during the scan affect the next
    // page and not this one.
    std::string mode = options_.modes.empty() ? "" : options_.modes[mode_];
    std::string source = options_.sources.empty() ? "" : options_.sources[source_];
    std::uint32_t resolution = resolution_;
    lock.unlock();
    // The previous worker has already published its result, so this wait is short. It is needed
    // because assigning to a std::thread that is still joinable ends the process.
    join();
    worker_ = std::thread([this, mode, source, resolution] {
      std::optional<Page> page;
      std::optional<Error> failure;
      // The scan runs without the lock, so registers can be read meanwhile. Failures are kept for
      // next_frame, because an exception leaving the thread's function would end the process.
      try {
        page = scan_page(device_, resolution, mode, source, page_deadline_);
      } catch (const Error& e) {
        failure = e.context(fmt::format("scanning a page on {}", device_));
      } catch (const std::exception& e) {
        failure = Error(e.what()).context(fmt::format("scanning a page on {}", device_));
      }
      std::lock_guard l(mutex_);
      busy_ = false;
      if (page) {
        width_ = page->width;
        height_ = page->height;
        pixel_format_ = page->pixel_format;
        types::Frame f;
        f.data = std::move(page->data);
        // Numbers start at 1 and continue across stop(); a failed scan uses none.
        f.frame_id = ++frames_;
        f.timestamp_ns = static_cast<std::uint64_t>(
            duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
        f.width = page->width;
        f.height = page->height;
        f.pixel_format = page->pixel_format;
        result_ = types::FrameResult(std::move(f));
      } else {
        failure_ = std::move(failure);
        // next_frame waits on result_ alone, so a failure needs a placeholder result to wake it.
        // The placeholder is never returned, since failure_ is thrown in its place.
        result_ = types::FrameResult(types::frame_miss(types::FrameMissKind::timed_out, "scan failed"));
      }
      cv_.notify_all();
    });
  }

  types::FrameResult next_frame(types::Duration timeout) override {
    std::unique_lock lock(mutex_);
    // Running out of time leaves the scan going, and a later call can still collect the page.
    if (!cv_.wait_for(lock, timeout, [&] { return result_.has_value(); })) {
      return types::frame_miss(types::FrameMissKind::timed_out,
                               busy_ ? "the scanner is still scanning the page" : "no page was asked for");
    }
    types::FrameResult r = std::move(*result_);
    // Both slots are emptied before returning or throwing; a result left behind would make
    // request_frame ignore every later request.
    result_.reset();
    if (failure_) {
      Error e = std::move(*failure_);
      failure_.reset();
      throw e;
    }
    return r;
  }

  void stop() override {
    {
      std::lock_guard lock(mutex_);
      acquiring_ = false;
    }
    // Joined without the lock, which the worker needs to publish its result. The slots are cleared
    // afterwards because the worker may fill them during this wait.
    join();
    std::lock_guard lock(mutex_);
    result_.reset();
    failure_.reset();
  }

 private:
  // The same two numbers stand in decimal in the PixelFormat entries of xml(), so both places must
  // change together.
  static constexpr std::uint32_t kMono8 = 0x01080001, kRgb8 = 0x02180014;

  static std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else if (c == '\'') out += "&apos;";
      else out += c;
    }
    return out;
  }

  void join() {
    // Not joinable before the first scan or after an earlier join, so repeated calls are harmless.
    if (worker_.joinable()) worker_.join();
  }

  std::string device_;
  Options options_;
  milliseconds page_deadline_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread worker_;
  bool acquiring_ = false, busy_ = false;
  // A width_ of 0 means no page has arrived yet; mode_ and source_ are indexes into the option
  // lists.
  std::uint32_t width_ = 0, height_ = 0, pixel_format_ = kMono8, resolution_ = 0, mode_ = 0, source_ = 0;
  std::uint64_t frames_ = 0;
  std::optional<types::FrameResult> result_;
  // Set together with result_, under the same lock.
  std::optional<Error> failure_;
};

}  // namespace

std::unique_ptr<types::Backend> open(const types::CameraInfo& record, milliseconds page_deadline) {
  Selector s = parse_selector(record.id);
  // The options are read once, here; the description and the range checks work from this copy for
  // the backend's whole life.
  Options o = options(s.device, seconds(30));
  return std::make_unique<Scanner>(s.device, std::move(o), page_deadline);
}

}  // namespace rudivedava::scanner
