/*
 * Finds a render node whose driver writes JPEGs that decode well, then answers encode requests on
 * it. run_helper tries the paths from devices() in turn, opening an encoder on each and passing it
 * to self_test, which encodes generated images and gives the bytes to verify. verify decodes them
 * with TurboJPEG and compares their PSNR with that of a software encode of the same pixels. The
 * self-test leaves its result in the encoder, as the chosen variant and the gray setting, and
 * later requests run with both. One greeting goes to standard output before any request is served.
 */
#include "vajpeg/helper.hpp"

#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "accel/serve.hpp"
#include "jpeg/jpeg.hpp"

namespace rudivedava::vajpeg {
namespace {

// Both sides are multiples of 16, so the image divides into 8 x 6 whole 4:2:0 MCUs and needs no
// edge padding.
constexpr std::uint32_t kTestWidth = 128, kTestHeight = 96;
constexpr std::size_t kTestOutput = 1'048'576;

constexpr accel::EnvPair kHelperEnv[] = {{"LIBVA_MESSAGING_LEVEL", "1"}};

// The separator depends on the text so far being non-empty, so empty leading parts add none.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// At most `limit` characters of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. A cut therefore falls
    // on a lead byte and never splits a sequence: with limit 2, "aéb" is cut before "b", keeping
    // three bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == limit) return text.substr(0, i);
  }
  return text;
}

// The pixels of a JPEG of the self-test size, nothing for another size
// (known from the header, before anything is allocated).
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> jpeg, std::uint32_t channels) {
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  if (!tj) throw Error(tjGetErrorStr2(nullptr));
  int w = 0, h = 0, subsamp = 0, colourspace = 0;
  auto* data = const_cast<unsigned char*>(jpeg.data());
  auto size = static_cast<unsigned long>(jpeg.size());
  if (tjDecompressHeader3(tj.get(), data, size, &w, &h, &subsamp, &colourspace) != 0)
    throw Error(tjGetErrorStr2(tj.get()));
  if (w <= 0 || h <= 0) throw Error("no image in the stream");  // tables only
  if (w != static_cast<int>(kTestWidth) || h != static_cast<int>(kTestHeight)) return std::nullopt;
  std::vector<std::uint8_t> pixels(std::size_t{kTestWidth} * kTestHeight * channels);
  // Pitch 0 means tightly packed rows, the layout test_image produces, so the two buffers compare
  // byte by byte.
  if (tjDecompress2(tj.get(), data, size, pixels.data(), w, 0, h, channels == 3 ? TJPF_RGB : TJPF_GRAY, 0) != 0)
    throw Error(tjGetErrorStr2(tj.get()));
  return pixels;
}

// 65025 is 255 squared, so a mean squared error of 65.025 gives 30 dB. The 1e-9 floor keeps
// identical images from dividing by zero; they score about 138 dB.
double psnr(std::span<const std::uint8_t> decoded, std::span<const std::uint8_t> source) {
  const std::size_t n = std::min(decoded.size(), source.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double d = double(decoded[i]) - double(source[i]);
    sum += d * d;
  }
  double mse = std::max(sum / double(source.size()), 1e-9);
  return 10.0 * std::log10(65025.0 / mse);
}

// The helper's encoder contract over the VA-API encoder.
class Serving : public accel::Encoder {
 public:
  explicit Serving(vajpeg::Encoder& encoder) : encoder_(encoder) {}
  std::size_t encode(const accel::Request& r, std::span<const std::uint8_t> input,
                     std::span<std::uint8_t> output) override {
    return encoder_.encode(r.width, r.height, static_cast<std::uint32_t>(r.channels), input, output);
  }

 private:
  // Not owned: the encoder must outlive this object. run_helper declares it earlier, so it is
  // destroyed later.
  vajpeg::Encoder& encoder_;
};

}  // namespace

const accel::HelperBackend VAAPI{
    .name = "VA-API JPEG",
    .mode = "__vajpeg",
    .env_switch = "RUDIVEDAVA_VAAPI_JPEG",
    .present = present,
    .helper_env = kHelperEnv,
    .supported = accel::kHelperBackendsSupported,
};

// A path from the environment is returned without looking at the file system, so present() is then
// true even if nothing exists there, and a bad path only shows when it is opened.
std::vector<std::string> devices() {
  if (const char* v = std::getenv("RUDIVEDAVA_VAAPI_DEVICE")) return {v};
  std::vector<std::string> out;
  // DRM numbers its render nodes from 128 to 191. Gaps are skipped rather than ending the search.
  for (int n = 128; n <= 191; ++n) {
    std::string path = fmt::format("/dev/dri/renderD{}", n);
    struct stat st {};
    // stat shows that the node exists, not that this process may open it; a refused open becomes
    // one of the failures run_helper collects.
    if (::stat(path.c_str(), &st) == 0) out.push_back(std::move(path));
  }
  return out;
}

bool present() { return !devices().empty(); }

std::vector<std::uint8_t> test_image(std::uint32_t channels) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{kTestWidth} * kTestHeight * channels);
  for (std::uint32_t y = 0; y < kTestHeight; ++y)
    for (std::uint32_t x = 0; x < kTestWidth; ++x) {
      // A vertical ramp with a checkerboard of 16-pixel tiles that raises every other tile by 40:
      // (0,0) gives 40, (16,0) gives 0 and (16,16) gives 72. The peak is 2 * 95 + 40 = 230, so the
      // cast never wraps.
      auto g = static_cast<std::uint8_t>(((x / 16 + y / 16) % 2 == 0) ? 2 * y + 40 : 2 * y);
      if (channels == 3) {
        out.push_back(static_cast<std::uint8_t>(2 * x));
        out.push_back(g);
        out.push_back(static_cast<std::uint8_t>(255 - x - y / 2));
      } else {
        out.push_back(g);
      }
    }
  return out;
}

// Returns normally on success and throws otherwise, so callers treat a bad picture just like a
// failed encode.
void verify(std::span<const std::uint8_t> jpeg_bytes, std::span<const std::uint8_t> source, std::uint32_t channels) {
  std::optional<std::vector<std::uint8_t>> hardware;
  try {
    hardware = decode(jpeg_bytes, channels);
  } catch (Error& e) {
    throw std::move(e).context("output does not decode");
  }
  if (!hardware) throw Error("decoded size differs");
  auto reference =
      jpeg::compress(source, kTestWidth, kTestHeight, channels == 3 ? jpeg::Layout::Rgb : jpeg::Layout::Gray, 90);
  auto software = decode(reference, channels);
  if (!software) throw Error("decoded size differs");
  double hw = psnr(*hardware, source), sw = psnr(*software, source);
  // The fixed floor and the relative limit both apply. With software at 42 dB the hardware needs
  // 39; with software at 31 dB the relative limit would allow 28, but the floor still demands 30.
  if (hw < 30.0 || hw < sw - 3.0)
    throw Error(fmt::format("decoded at {:.1f} dB PSNR against {:.1f} dB for libjpeg-turbo", hw, sw));
}

void self_test(Encoder& encoder) {
  const auto rgb = test_image(3), gray = test_image(1);
  std::vector<std::uint8_t> region(kTestOutput);
  std::vector<std::string> failures;
  bool chosen = false;
  // The order is the preference. Leaving the loop at the first pass keeps that variant set in the
  // encoder for the gray test and for later requests.
  for (Variant v : {Variant{50, false}, Variant{50, true}, Variant{90, false}}) {
    encoder.set_variant(v);
    try {
      std::size_t n = encoder.encode(kTestWidth, kTestHeight, 3, rgb, region);
      // The region is reused between attempts, so only the first n bytes belong to this image.
      verify(std::span(region).first(n), rgb, 3);
      chosen = true;
      break;
    } catch (const Error& e) {
      failures.push_back(fmt::format("{}: {}", v.text(), e.text()));
    }
  }
  if (!chosen) throw Error(fmt::format("hardware JPEG output did not decode correctly ({})", join(failures, "; ")));
  // Gray is optional: its failure turns gray off but does not reject the node, unlike a failure of
  // all RGB variants.
  if (encoder.gray()) {
    try {
      std::size_t n = encoder.encode(kTestWidth, kTestHeight, 1, gray, region);
      verify(std::span(region).first(n), gray, 1);
    } catch (const Error&) {
      encoder.disable_gray();  // gray frames then go to software
    }
  }
  encoder.drop_target();  // the first request makes a target of its own size
}

void run_helper() {
  std::FILE* out = stdout;
  std::unique_ptr<Encoder> encoder;
  std::string node;
  // Loading the libraries once up front reports a missing libva as such, not as a failure of each
  // node. The inner block unloads them again at its end.
  try {
    { Libva probe = Libva::load(); }
    const auto paths = devices();
    if (paths.empty()) throw Error("no DRM render node found");
    std::vector<std::string> failures;
    for (const auto& path : paths) {
      try {
        // The candidate is local to this attempt, so a node that fails its self-test is released
        // before the next one is opened. Only a passing encoder is moved out.
        auto candidate = Encoder::open(path);
        self_test(*candidate);
        encoder = std::move(candidate);
        node = path;
        break;
      } catch (const Error& e) {
        failures.push_back(fmt::format("{}: {}", path, e.text()));
      }
    }
    if (!encoder) throw Error(fmt::format("no VA-API JPEG encoder: {}", join(failures, "; ")));
  } catch (const Error& e) {
    // One reply line is bounded; many failing nodes must not overflow it.
    accel::write_reply(out, accel::Reply{.ok = false, .error = first_chars(e.text(), 1000)});
    return;  // the parent learns the reason from the greeting
  }
  std::string version = fmt::format("{} on {} ({}{})", encoder->text(), node, encoder->variant().text(),
                                    encoder->gray() ? ", gray" : "");
  accel::write_reply(out, accel::Reply{.ok = true, .version = first_chars(version, 400)});
  Serving serving(*encoder);
  accel::LineReader in(0);
  accel::serve(serving, in, out);
}

}  // namespace rudivedava::vajpeg
