#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "gui/platform/qt/qt.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::platform::qt {

FontFiles FontFiles::bundled() {
  const std::string noto = "/usr/share/fonts/truetype/noto/";
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
  FontFiles f;
  f.sans = {noto + "NotoSans-Regular.ttf", noto + "NotoSansHebrew-Regular.ttf", noto + "NotoSansSymbols2-Regular.ttf",
            dejavu + "DejaVuSans.ttf"};
  f.sans_bold = {noto + "NotoSans-Bold.ttf", noto + "NotoSansHebrew-Bold.ttf", noto + "NotoSansSymbols2-Regular.ttf",
                 dejavu + "DejaVuSans-Bold.ttf"};
  f.monospace = {dejavu + "DejaVuSansMono.ttf", noto + "NotoSansHebrew-Regular.ttf", dejavu + "DejaVuSans.ttf"};
  f.icons = {noto + "NotoSansSymbols2-Regular.ttf", noto + "NotoSansSymbols-Regular.ttf", dejavu + "DejaVuSans.ttf"};
  return f;
}

struct Face {
  std::string data;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;  // scaled in 26.6 units of 1 px per em unit later
  unsigned upem = 1000;
};

struct HarfBuzzShaper::Impl {
  std::vector<Face> faces;
  std::map<std::string, std::size_t> by_path;
  std::vector<std::size_t> sans, bold, mono, icons;

  std::size_t load(const std::string& path) {
    if (auto it = by_path.find(path); it != by_path.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the font file " + path + ": install fonts-noto-core and fonts-dejavu-core");
    std::ostringstream s;
    s << in.rdbuf();
    Face f;
    f.data = s.str();
    faces.push_back(std::move(f));
    auto& face = faces.back();
    face.blob = hb_blob_create(face.data.data(), static_cast<unsigned>(face.data.size()), HB_MEMORY_MODE_READONLY,
                               nullptr, nullptr);
    face.face = hb_face_create(face.blob, 0);
    face.upem = hb_face_get_upem(face.face);
    face.font = hb_font_create(face.face);
    hb_font_set_scale(face.font, static_cast<int>(face.upem), static_cast<int>(face.upem));
    by_path[path] = faces.size() - 1;
    return faces.size() - 1;
  }

  const std::vector<std::size_t>& chain(const Font& font) const {
    if (font.family == FontFamily::monospace) return mono;
    if (font.family == FontFamily::icons) return icons;
    return static_cast<int>(font.weight) >= static_cast<int>(FontWeight::semibold) ? bold : sans;
  }

  bool has_glyph(std::size_t face, char32_t c) const {
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(faces[face].font, c, &g) != 0;
  }

  ~Impl() {
    for (auto& f : faces) {
      hb_font_destroy(f.font);
      hb_face_destroy(f.face);
      hb_blob_destroy(f.blob);
    }
  }
};

HarfBuzzShaper::HarfBuzzShaper(const FontFiles& files) : impl_(std::make_unique<Impl>()) {
  impl_->faces.reserve(files.sans.size() + files.sans_bold.size() + files.monospace.size() + files.icons.size());
  auto load_all = [&](const std::vector<std::string>& paths, std::vector<std::size_t>& out) {
    for (const auto& p : paths) out.push_back(impl_->load(p));
  };
  load_all(files.sans, impl_->sans);
  load_all(files.sans_bold, impl_->bold);
  load_all(files.monospace, impl_->mono);
  load_all(files.icons, impl_->icons);
  if (impl_->sans.empty() || impl_->mono.empty()) throw std::runtime_error("the shaper needs a sans and a monospace font");
  if (impl_->bold.empty()) impl_->bold = impl_->sans;
  if (impl_->icons.empty()) impl_->icons = impl_->sans;
}

HarfBuzzShaper::~HarfBuzzShaper() = default;

const std::string& HarfBuzzShaper::face_data(std::size_t index) const { return impl_->faces.at(index).data; }
std::size_t HarfBuzzShaper::face_count() const { return impl_->faces.size(); }

FontMetrics HarfBuzzShaper::metrics(const Font& font) {
  auto& face = impl_->faces[impl_->chain(font).front()];
  hb_font_extents_t e{};
  hb_font_get_h_extents(face.font, &e);
  float k = font.size / static_cast<float>(face.upem);
  FontMetrics m;
  m.ascent = e.ascender * k;
  m.descent = -e.descender * k;
  m.line_height = (e.ascender - e.descender + e.line_gap) * k;
  hb_codepoint_t g = 0;
  if (hb_font_get_nominal_glyph(face.font, 'x', &g)) m.average_advance = hb_font_get_glyph_h_advance(face.font, g) * k;
  return m;
}

ShapedLine HarfBuzzShaper::shape(std::string_view utf8, const Font& font, Direction direction) {
  ShapedLine line;
  line.text = rudivedava::utf8::is_valid(utf8) ? std::string(utf8) : rudivedava::utf8::lossy(utf8);
  line.font = font;
  auto m = metrics(font);
  line.ascent = m.ascent;
  line.descent = m.descent;
  line.line_height = m.line_height;
  const std::string& text = line.text;

  // UTF-16 for ICU, with the byte offset of every UTF-16 unit.
  std::vector<UChar> u16;
  std::vector<std::uint32_t> byte_of;
  std::vector<char32_t> cps;
  std::vector<std::uint32_t> cp_at;
  for (std::size_t i = 0; i < text.size();) {
    auto at = static_cast<std::uint32_t>(i);
    char32_t c = *rudivedava::utf8::next_code_point(text, i);
    cps.push_back(c);
    cp_at.push_back(at);
    UChar units[2];
    int n = 0;
    UBool err = false;
    U16_APPEND(units, n, 2, c, err);
    for (int k = 0; k < n; ++k) {
      u16.push_back(units[k]);
      byte_of.push_back(at);
    }
  }
  byte_of.push_back(static_cast<std::uint32_t>(text.size()));

  // Grapheme boundaries.
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "", u16.data(), static_cast<int32_t>(u16.size()), &status);
  if (U_SUCCESS(status)) {
    for (int32_t p = ubrk_first(bi); p != UBRK_DONE; p = ubrk_next(bi)) line.graphemes.push_back(byte_of[p]);
    ubrk_close(bi);
  }
  if (line.graphemes.empty() || line.graphemes.front() != 0) line.graphemes.insert(line.graphemes.begin(), 0);
  if (line.graphemes.back() != text.size()) line.graphemes.push_back(static_cast<std::uint32_t>(text.size()));
  auto grapheme_start = [&](std::uint32_t byte) {
    auto it = std::upper_bound(line.graphemes.begin(), line.graphemes.end(), byte);
    return *(it - 1);
  };

  // Bidi runs in visual order.
  struct BidiRun {
    std::uint32_t start, end;  // bytes
    bool rtl;
  };
  std::vector<BidiRun> bidi;
  line.right_to_left = direction == Direction::right_to_left;
  if (!u16.empty()) {
    UBiDi* para = ubidi_open();
    status = U_ZERO_ERROR;
    UBiDiLevel level = direction == Direction::auto_ ? UBIDI_DEFAULT_LTR : direction == Direction::right_to_left ? 1 : 0;
    ubidi_setPara(para, u16.data(), static_cast<int32_t>(u16.size()), level, nullptr, &status);
    if (U_SUCCESS(status)) {
      line.right_to_left = (ubidi_getParaLevel(para) & 1) != 0;
      int32_t count = ubidi_countRuns(para, &status);
      for (int32_t r = 0; r < count && U_SUCCESS(status); ++r) {
        int32_t start = 0, length = 0;
        auto dir = ubidi_getVisualRun(para, r, &start, &length);
        bidi.push_back({byte_of[start], byte_of[start + length], dir == UBIDI_RTL});
      }
    }
    ubidi_close(para);
  }

  const auto& chain = impl_->chain(font);
  float x = 0;
  for (const auto& br : bidi) {
    // Split the run where the face changes: each grapheme takes the first face
    // of the chain that has its base character.
    struct Piece {
      std::uint32_t start, end;
      std::size_t face;
    };
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < cps.size(); ++k) {
      if (cp_at[k] < br.start || cp_at[k] >= br.end) continue;
      if (grapheme_start(cp_at[k]) != cp_at[k] && !pieces.empty()) continue;  // marks stay with their base
      std::size_t face = chain.front();
      for (auto f : chain)
        if (impl_->has_glyph(f, cps[k])) {
          face = f;
          break;
        }
      if (!pieces.empty() && pieces.back().face == face)
        continue;
      if (!pieces.empty()) pieces.back().end = cp_at[k];
      pieces.push_back({cp_at[k], br.end, face});
    }
    if (br.rtl) std::reverse(pieces.begin(), pieces.end());
    for (const auto& p : pieces) {
      auto& face = impl_->faces[p.face];
      hb_buffer_t* buf = hb_buffer_create();
      hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), p.start, static_cast<int>(p.end - p.start));
      hb_buffer_set_direction(buf, br.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_guess_segment_properties(buf);
      hb_shape(face.font, buf, nullptr, 0);
      unsigned n = 0;
      auto* info = hb_buffer_get_glyph_infos(buf, &n);
      auto* pos = hb_buffer_get_glyph_positions(buf, &n);
      float k = font.size / static_cast<float>(face.upem);
      GlyphRun run;
      run.face = p.face;
      run.pixel_size = font.size;
      run.right_to_left = br.rtl;
      run.start = p.start;
      run.end = p.end;
      run.x = x;
      float pen = 0;
      for (unsigned g = 0; g < n; ++g) {
        Glyph glyph;
        glyph.id = info[g].codepoint;
        glyph.x = pen + pos[g].x_offset * k;
        glyph.y = -pos[g].y_offset * k;
        glyph.advance = pos[g].x_advance * k;
        glyph.cluster = grapheme_start(info[g].cluster);
        pen += glyph.advance;
        run.glyphs.push_back(glyph);
      }
      hb_buffer_destroy(buf);
      run.width = pen;
      x += pen;
      line.runs.push_back(std::move(run));
    }
  }
  line.width = x;
  return line;
}

}  // namespace rudivedava::gui::platform::qt
