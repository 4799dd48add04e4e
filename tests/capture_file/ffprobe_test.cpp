// Capture files as FFmpeg's own decoders read them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "fixtures/run.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/software_jpeg.hpp"
#include "frame/convert.hpp"
#include "capture_file/capture_file.hpp"
#include "frame/frames.hpp"

using namespace rudivedava;
using namespace rudivedava::frame;
using test::make_frame;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

using rdv_fixtures::Output;
using rdv_fixtures::run;

class Ffprobe : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // "codec,width,height,pix_fmt" of the only stream.
  std::string probe(const std::string& path) {
    Output o = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,width,height,pix_fmt", "-of", "csv=p=0", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    while (!o.out.empty() && (o.out.back() == '\n' || o.out.back() == '\r')) o.out.pop_back();
    return o.out;
  }
  std::string decode(const std::string& path, const char* pix_fmt) {
    Output o = run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }
  rdv_fixtures::TempDir tmp{"rdv-ffprobe"};
  fs::path dir = tmp.path();
};

const json::Value kMeta = json::parse(R"({"camera":"sim:0","context":{"operator":"ann","site":"lab"},"frame_id":7})");

}  // namespace

TEST_F(Ffprobe, PngFilesDecodeToTheConvertedPixels) {
  auto bayer = make_frame(pfnc::BayerRG8, 97, 33, test::noise(97 * 33));
  const std::string colour = write("bayer.png", encode_with_meta(bayer, "png", kMeta));
  EXPECT_EQ(probe(colour), "png,97,33,rgb24");
  const Bytes expected = rgb(bayer, Work{});
  EXPECT_EQ(decode(colour, "rgb24"), std::string(expected.begin(), expected.end()));

  auto mono = make_frame(pfnc::Mono12p, 5, 3, test::noise(8 * 3));
  const std::string gray = write("mono.png", encode_with_meta(mono, "png", kMeta));
  EXPECT_EQ(probe(gray), "png,5,3,gray");
  const Bytes shifted = *gray8(mono, Work{});
  EXPECT_EQ(decode(gray, "gray"), std::string(shifted.begin(), shifted.end()));
}

TEST_F(Ffprobe, JpegFilesWithCommentsDecode) {
  auto rgb8 = make_frame(pfnc::RGB8, 640, 480, Bytes(640 * 480 * 3, 90));
  EXPECT_EQ(probe(write("rgb.jpeg", encode_with_meta(rgb8, "jpeg", kMeta))), "mjpeg,640,480,yuvj420p");
  auto mono = make_frame(pfnc::Mono16, 31, 17, Bytes(31 * 17 * 2, 0x40));
  EXPECT_EQ(probe(write("mono.jpeg", encode_with_meta(mono, "jpeg", kMeta))), "mjpeg,31,17,gray");
}

TEST_F(Ffprobe, NetpbmFiles) {
  auto mono = make_frame(pfnc::Mono8, 3, 2, {1, 2, 3, 4, 5, 6});
  const std::string pgm = write("mono.pgm", encode_with_meta(mono, "pgm", std::nullopt));
  EXPECT_EQ(probe(pgm), "pgm,3,2,gray");
  EXPECT_EQ(decode(pgm, "gray"), std::string("\x01\x02\x03\x04\x05\x06"));
  EXPECT_EQ(probe(write("mono.ppm", encode_with_meta(mono, "ppm", std::nullopt))), "ppm,3,2,rgb24");
}
