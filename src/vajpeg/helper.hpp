#pragma once
// The VA-API helper process ("__vajpeg"): the backend's descriptor, the
// render-node search, the self-test that proves a driver's output decodes,
// and the request loop.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "accel/helper.hpp"
#include "vajpeg/encoder.hpp"

namespace rudivedava::vajpeg {

extern const accel::HelperBackend VAAPI;

// RUDIVEDAVA_VAAPI_DEVICE when set (exactly that path), else the readable
// /dev/dri/renderD128 ... renderD191 in order.
std::vector<std::string> devices();
bool present();

// The 128 x 96 self-test image: RGB, or its green bytes for gray.
std::vector<std::uint8_t> test_image(std::uint32_t channels);

// Whether a hardware JPEG of the self-test image is good enough: it must
// decode to 128 x 96 at 30 dB PSNR or more, and at most 3 dB below
// libjpeg-turbo at quality 90.
void verify(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> source, std::uint32_t channels);

// Picks the first variant whose output passes, then tries gray; throws
// "hardware JPEG output did not decode correctly ({})" when none passes.
void self_test(Encoder& encoder);

// The "__vajpeg" mode: greets, then serves requests until standard input
// ends. A failed greeting returns normally; a fatal request error is thrown.
void run_helper();

}  // namespace rudivedava::vajpeg
