#include "capture_file/decoders.hpp"

#include <png.h>
#include <stdio.h>

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

namespace rudivedava::test {

namespace {

struct PngSource {
  const std::vector<std::uint8_t>* file;
  std::size_t at;
  char error[256];
};

void png_fail(png_structp png, png_const_charp msg) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->error, sizeof src->error, "%s", msg);
  png_longjmp(png, 1);
}

void png_source(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->at + n > src->file->size()) png_error(png, "read past the end");
  std::memcpy(out, src->file->data() + src->at, n);
  src->at += n;
}

bool png_run(PngSource* src, PngRead* out, std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, src, png_fail, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, src, png_source);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  out->width = w, out->height = h, out->bit_depth = depth, out->color_type = colour, out->interlace = interlace;
  png_textp texts = nullptr;
  int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    out->texts.push_back({texts[i].key, std::string(texts[i].text, texts[i].itxt_length ? texts[i].itxt_length : texts[i].text_length),
                          texts[i].lang ? texts[i].lang : "", texts[i].lang_key ? texts[i].lang_key : "",
                          texts[i].compression});
  }
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  out->pixels.resize(row_bytes * h);
  rows->resize(h);
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = out->pixels.data() + y * row_bytes;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

bool jpeg_run(const std::vector<std::uint8_t>* file, JpegRead* out, JpegError* err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err->mgr);
  err->mgr.error_exit = jpeg_fail;
  if (setjmp(err->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file->data(), static_cast<unsigned long>(file->size()));
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  out->width = cinfo.image_width, out->height = cinfo.image_height, out->components = cinfo.num_components;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_COM) out->comments.emplace_back(reinterpret_cast<const char*>(m->data), m->data_length);
  }
  jpeg_start_decompress(&cinfo);
  // The decoder's own pool: nothing to destroy if it jumps out.
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.output_width * cinfo.output_components, 1);
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

PngRead read_png(const std::vector<std::uint8_t>& file) {
  PngSource src{&file, 0, {}};
  PngRead out;
  std::vector<png_bytep> rows;
  out.ok = png_run(&src, &out, &rows);
  if (!out.ok) out.error = src.error;
  return out;
}

JpegRead read_jpeg(const std::vector<std::uint8_t>& file) {
  JpegError err{};
  JpegRead out;
  out.ok = jpeg_run(&file, &out, &err);
  if (!out.ok) out.error = err.message;
  return out;
}

}  // namespace rudivedava::test
