#include "capture_file/png.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The row filters as libpng's adaptive choice weighs them: each filtered
// byte counts as its distance from zero when read as a signed byte, and
// the smallest sum wins, the earlier filter (None, Sub, Up, Average,
// Paeth) on a tie. libpng works out every filter of a row in full, one
// after the other, which took most of a capture's encoding time; here the
// five sums come from one pass, and libpng is handed the winner alone.
struct FilterSums {
  std::uint64_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
};

inline unsigned filter_cost(unsigned v) { return v < 128 ? v : 256 - v; }

inline unsigned paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<unsigned>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Bytes [from, to) of a row whose left neighbours lie bpp bytes back.
void add_filter_sums(const std::uint8_t* row, const std::uint8_t* prev, std::size_t from, std::size_t to,
                     std::size_t bpp, FilterSums& s) {
  for (std::size_t i = from; i < to; ++i) {
    const int x = row[i], b = prev[i];
    const int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? prev[i - bpp] : 0;
    s.none += filter_cost(static_cast<unsigned>(x));
    s.sub += filter_cost(static_cast<unsigned>(x - a) & 0xff);
    s.up += filter_cost(static_cast<unsigned>(x - b) & 0xff);
    s.avg += filter_cost(static_cast<unsigned>(x - ((a + b) >> 1)) & 0xff);
    s.paeth += filter_cost((static_cast<unsigned>(x) - paeth_predictor(a, b, c)) & 0xff);
  }
}

#if defined(__SSE2__)
// Each lane's distance from zero as a signed byte, summed into two 64-bit halves.
inline __m128i cost_sums(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The Paeth predictor of eight 16-bit lanes.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
  const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
  // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
  const __m128i take_a =
      _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
  const __m128i take_b = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
  const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
  return _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, b_or_c));
}

inline std::uint64_t halves(__m128i v) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}
#endif

FilterSums filter_sums(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
  FilterSums s;
  const std::size_t head = std::min(bpp, n);
  add_filter_sums(row, prev, 0, head, bpp, s);
  std::size_t i = head;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  __m128i none = zero, sub = zero, up = zero, avg = zero, paeth = zero;
  // 16 bytes a step; their sums stay far below 2^64 for any row libpng takes.
  for (; i + 16 <= n; i += 16) {
    const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i x = load(row + i), b = load(prev + i), a = load(row + i - bpp), c = load(prev + i - bpp);
    none = _mm_add_epi64(none, cost_sums(x));
    sub = _mm_add_epi64(sub, cost_sums(_mm_sub_epi8(x, a)));
    up = _mm_add_epi64(up, cost_sums(_mm_sub_epi8(x, b)));
    // (a + b) >> 1: the rounded-up mean less the bit it rounded up by.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    avg = _mm_add_epi64(avg, cost_sums(_mm_sub_epi8(x, mean)));
    const __m128i lo = paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    paeth = _mm_add_epi64(paeth, cost_sums(_mm_sub_epi8(x, _mm_packus_epi16(lo, hi))));
  }
  s.none += halves(none);
  s.sub += halves(sub);
  s.up += halves(up);
  s.avg += halves(avg);
  s.paeth += halves(paeth);
#endif
  add_filter_sums(row, prev, i, n, bpp, s);
  return s;
}

// The filter libpng's adaptive choice takes for a row above `prev`.
int chosen_filter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
  const FilterSums s = filter_sums(row, prev, n, bpp);
  int best = PNG_FILTER_NONE;
  std::uint64_t least = s.none;
  for (const auto& [sum, filter] : {std::pair{s.sub, PNG_FILTER_SUB}, std::pair{s.up, PNG_FILTER_UP},
                                    std::pair{s.avg, PNG_FILTER_AVG}, std::pair{s.paeth, PNG_FILTER_PAETH}}) {
    if (sum < least) {
      least = sum;
      best = filter;
    }
  }
  return best;
}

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
  // libpng weighs the first row itself, which sets up every filter's
  // buffers; from then on each row gets the one filter its weighing would
  // pick. Images one pixel wide or high, which libpng limits to fewer
  // filters, are left to it.
  const bool choose = job->width > 1 && job->height > 1;
  for (std::uint32_t y = 0; y < job->height; ++y) {
    const std::uint8_t* row = job->pixels + y * row_bytes;
    if (choose && y > 0)
      png_set_filter(png, PNG_FILTER_TYPE_BASE,
                     chosen_filter(row, row - row_bytes, row_bytes, static_cast<std::size_t>(job->channels)));
    png_write_row(png, const_cast<png_bytep>(row));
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
