#include "capture_file/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "error/error.hpp"

namespace rudivedava::frame {

namespace {

// Everything the libpng calls touch; plain data only, because libpng
// reports errors with longjmp across this code.
struct Job {
  const std::uint8_t* pixels;
  std::uint32_t width, height;
  int channels;
  png_text* texts;
  int text_count;
  bool fast;
  std::vector<std::uint8_t>* out;
  char error[256];
};

void on_error(png_structp png, png_const_charp message) {
  Job* job = static_cast<Job*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof job->error, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  Job* job = static_cast<Job*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    job->out->insert(job->out->end(), data, data + length);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory while writing PNG");
}

void on_flush(png_structp) {}

bool run(Job* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, on_error, on_warning);
  if (!png) {
    std::snprintf(job->error, sizeof job->error, "cannot create PNG writer");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(job->error, sizeof job->error, "cannot create PNG writer");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Tall line-scan images are valid PNGs; libpng's default cap is lower.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_write_fn(png, job, on_write, on_flush);
  // Captures are saved while the camera runs: favour speed over size.
  if (job->fast) png_set_compression_level(png, 1);
  const int colour = job->channels == 1 ? PNG_COLOR_TYPE_GRAY
                     : job->channels == 4 ? PNG_COLOR_TYPE_RGBA
                                          : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, job->width, job->height, 8, colour,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (job->text_count > 0) png_set_text(png, info, job->texts, job->text_count);
  png_write_info(png, info);
  const std::size_t row_bytes = std::size_t{job->width} * static_cast<std::size_t>(job->channels);
  for (std::uint32_t y = 0; y < job->height; ++y) {
    png_write_row(png, const_cast<png_bytep>(job->pixels + y * row_bytes));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     int channels, const std::vector<PngText>& texts, bool fast) {
  std::vector<png_text> chunks(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    png_text& t = chunks[i];
    std::memset(&t, 0, sizeof t);
    t.compression = PNG_ITXT_COMPRESSION_NONE;
    t.key = const_cast<char*>(texts[i].keyword.c_str());
    t.text = const_cast<char*>(texts[i].text.c_str());
    t.itxt_length = texts[i].text.size();
    t.lang = const_cast<char*>("");
    t.lang_key = const_cast<char*>("");
  }
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{width} * height * static_cast<std::size_t>(channels) / 2 + 4096);
  Job job{pixels, width, height, channels, chunks.data(), static_cast<int>(chunks.size()), fast, &out, {}};
  if (!run(&job)) throw Error(std::string("PNG encoding failed: ") + job.error);
  return out;
}

}  // namespace rudivedava::frame
