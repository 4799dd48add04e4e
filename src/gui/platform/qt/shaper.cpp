/*
 * Turns UTF-8 text into lines of positioned glyphs. The constructor loads each font once into a
 * list of faces and keeps, per family and weight, a chain of indices into it. `shape` answers from
 * a small cache of recent lines or goes through `shape_now`, which settles what text is shown, to
 * `shape_plain`, which does the work: ICU gives grapheme boundaries and bidi runs, each run is cut
 * where the face changes, and HarfBuzz shapes the pieces from left to right. Text positions in the
 * result are byte offsets, and the face index in a glyph run is the one `face_data` takes.
 */
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "gui/platform/qt/fonts.hpp"
#include "gui/platform/qt/qt.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::platform::qt {

// The order within a chain matters: the first face sets the line's metrics and stands in for
// characters no face of the chain has, the later ones are tried in turn.
FontFiles FontFiles::bundled() {
  const FontFace regular{"Noto Sans", fonts::noto_sans_regular()};
  const FontFace medium{"Noto Sans Medium", fonts::noto_sans_medium()};
  const FontFace bold{"Noto Sans Bold", fonts::noto_sans_bold()};
  const FontFace hebrew{"Noto Sans Hebrew", fonts::noto_hebrew_regular()};
  const FontFace hebrew_medium{"Noto Sans Hebrew Medium", fonts::noto_hebrew_medium()};
  const FontFace hebrew_bold{"Noto Sans Hebrew Bold", fonts::noto_hebrew_bold()};
  // Arrows, keyboard symbols and the like that Noto Sans lacks.
  const FontFace dejavu{"DejaVu Sans", fonts::dejavu_sans()};
  const FontFace mono{"DejaVu Sans Mono", fonts::dejavu_sans_mono()};
  FontFiles f;
  f.sans = {regular, hebrew, dejavu};
  f.sans_medium = {medium, hebrew_medium, dejavu};
  f.sans_bold = {bold, hebrew_bold, dejavu};
  f.monospace = {mono, hebrew, dejavu};
  f.icons = {{"Phosphor", fonts::phosphor_regular()}};
  f.icons_fill = {{"Phosphor-Fill", fonts::phosphor_fill()}};
  return f;
}

// Holds the HarfBuzz handles without releasing them: `Impl` does that, so a `Face` can be moved or
// copied freely. `data` is a view that the blob reads in place, so the font bytes must outlive the
// shaper.
struct Face {
  std::string name;
  std::string_view data;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;  // scaled to font units
  unsigned upem = 1000;
};

// A window shapes the same few texts several times a frame (a text field
// on a key: for the key, its layout, its drawing and its reader's text
// runs); the latest results are kept and handed out again.
class Recent {
 public:
  // The hash only spares string comparisons; the text itself is compared too, so two texts with
  // one hash are not confused. The line is copied out under the lock, since another thread may
  // replace the entry right after.
  std::optional<ShapedLine> recall(std::string_view text, const Font& font, Direction direction) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e && e->hash == hash && e->font == font && e->direction == direction && e->text == text) return e->line;
    return std::nullopt;
  }
  void keep(std::string_view text, const Font& font, Direction direction, const ShapedLine& line) {
    // Long texts are paragraphs shaped once and kept by their widget.
    if (text.size() > kLongest) return;
    // Built before the lock is taken, so the copying of text and glyphs holds up no other thread.
    auto entry = std::make_unique<Entry>(Entry{std::hash<std::string_view>{}(text), std::string(text), font, direction, line});
    std::lock_guard lock(mutex_);
    // The slots form a ring: after slot 31 comes (31 + 1) % 32 = 0, so the 33rd line kept replaces
    // the first, however recently that one was recalled.
    entries_[next_] = std::move(entry);
    next_ = (next_ + 1) % entries_.size();
  }

 private:
  // Counted in UTF-8 bytes: 200 Hebrew letters take 400 and are not kept.
  static constexpr std::size_t kLongest = 256;
  struct Entry {
    std::size_t hash;
    std::string text;
    Font font;
    Direction direction;
    ShapedLine line;
  };
  // Guards both the slots and `next_`.
  std::mutex mutex_;
  std::array<std::unique_ptr<Entry>, 32> entries_;
  std::size_t next_ = 0;
};

// Opening a character break iterator costs more than shaping a short line
// with it: each thread keeps one and hands it each text in turn.
UBreakIterator* character_breaks() {
  // The iterator still points at the last text it was given, which may be gone: a caller must set
  // its own text before reading boundaries. Null when ICU could not open one.
  struct Owned {
    UBreakIterator* it = nullptr;
    Owned() {
      UErrorCode status = U_ZERO_ERROR;
      it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
      if (U_FAILURE(status)) it = nullptr;
    }
    ~Owned() {
      if (it) ubrk_close(it);
    }
  };
  thread_local const Owned owned;
  return owned.it;
}

struct HarfBuzzShaper::Impl {
  Recent recent;
  // Append-only, because the indices are handed out in glyph runs and stored in the chains below.
  std::vector<Face> faces;
  // Keyed by the address of the font bytes, not their content or name: a face listed in several
  // chains with the same bytes is loaded once.
  std::map<const char*, std::size_t> by_data;
  std::vector<std::size_t> sans, medium, bold, mono, icons, icons_fill;

  std::size_t load(const FontFace& source) {
    if (auto it = by_data.find(source.bytes.data()); it != by_data.end()) return it->second;
    if (source.bytes.empty()) throw std::runtime_error("the font " + source.name + " has no data");
    Face f;
    f.name = source.name;
    f.data = source.bytes;
    f.blob = hb_blob_create(f.data.data(), static_cast<unsigned>(f.data.size()), HB_MEMORY_MODE_READONLY, nullptr,
                            nullptr);
    f.face = hb_face_create(f.blob, 0);
    f.upem = hb_face_get_upem(f.face);
    f.font = hb_font_create(f.face);
    // With the scale equal to the units per em, HarfBuzz answers in font units, and size / upem
    // turns them into pixels later.
    hb_font_set_scale(f.font, static_cast<int>(f.upem), static_cast<int>(f.upem));
    // HarfBuzz gives an empty face rather than null for data it cannot parse, so a glyph count of
    // zero is the sign. The handles are released here because `~Impl` sees just the faces already
    // in the list.
    if (hb_face_get_glyph_count(f.face) == 0) {
      hb_font_destroy(f.font);
      hb_face_destroy(f.face);
      hb_blob_destroy(f.blob);
      throw std::runtime_error("the font " + source.name + " is not a font file HarfBuzz can read");
    }
    faces.push_back(std::move(f));
    by_data[source.bytes.data()] = faces.size() - 1;
    return faces.size() - 1;
  }

  // Weight counts for the sans family alone. Semibold and heavier take the bold chain, medium its
  // own, and the remaining weights the regular one.
  const std::vector<std::size_t>& chain(const Font& font) const {
    switch (font.family) {
      case FontFamily::monospace: return mono;
      case FontFamily::icons: return icons;
      case FontFamily::icons_fill: return icons_fill;
      case FontFamily::sans: break;
    }
    if (static_cast<int>(font.weight) >= static_cast<int>(FontWeight::semibold)) return bold;
    if (font.weight == FontWeight::medium) return medium;
    return sans;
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

// If a font fails to load, the exception leaves with `impl_` already built, so the faces loaded
// before it are released.
HarfBuzzShaper::HarfBuzzShaper(const FontFiles& files) : impl_(std::make_unique<Impl>()) {
  auto load_all = [&](const std::vector<FontFace>& faces, std::vector<std::size_t>& out) {
    for (const auto& f : faces) out.push_back(impl_->load(f));
  };
  load_all(files.sans, impl_->sans);
  load_all(files.sans_medium, impl_->medium);
  load_all(files.sans_bold, impl_->bold);
  load_all(files.monospace, impl_->mono);
  load_all(files.icons, impl_->icons);
  load_all(files.icons_fill, impl_->icons_fill);
  if (impl_->sans.empty() || impl_->mono.empty()) throw std::runtime_error("the shaper needs a sans and a monospace font");
  // From here on no chain is empty, which `metrics` and `shape_plain` rely on when they take its
  // front. Icons are filled in before the filled icons, which fall back on them.
  if (impl_->medium.empty()) impl_->medium = impl_->sans;
  if (impl_->bold.empty()) impl_->bold = impl_->sans;
  if (impl_->icons.empty()) impl_->icons = impl_->sans;
  if (impl_->icons_fill.empty()) impl_->icons_fill = impl_->icons;
}

// Defined here, where `Impl` is a complete type, as its `unique_ptr` needs.
HarfBuzzShaper::~HarfBuzzShaper() = default;

std::string_view HarfBuzzShaper::face_data(std::size_t index) const { return impl_->faces.at(index).data; }
const std::string& HarfBuzzShaper::face_name(std::size_t index) const { return impl_->faces.at(index).name; }
std::size_t HarfBuzzShaper::face_count() const { return impl_->faces.size(); }

// Measured on the chain's first face, so a line keeps its height when some characters come from
// another face. HarfBuzz's descender is negative below the baseline, hence the sign: at size 16
// with 1000 units per em, an ascender of 1000, a descender of -300 and no gap give 16, 4.8 and a
// line height of 20.8.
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

// The cache is asked with the bytes as given, before they are checked, so invalid text is found
// again without being repaired again.
ShapedLine HarfBuzzShaper::shape(std::string_view utf8, const Font& font, Direction direction) {
  if (auto kept = impl_->recent.recall(utf8, font, direction)) return std::move(*kept);
  ShapedLine line = shape_now(utf8, font, direction);
  impl_->recent.keep(utf8, font, direction, line);
  return line;
}

// Where `shown_text` gives another text to show, that one is shaped and `onto_source` receives the
// line together with the source.
ShapedLine HarfBuzzShaper::shape_now(std::string_view utf8, const Font& font, Direction direction) {
  std::string source = rudivedava::utf8::is_valid(utf8) ? std::string(utf8) : rudivedava::utf8::lossy(utf8);
  if (auto shown = shown_text(source))
    return onto_source(shape_plain(shown->text, font, direction), *shown, std::move(source));
  return shape_plain(source, font, direction);
}

// Offsets in the result refer to `line.text`, which differs from the argument when invalid UTF-8
// had to be replaced.
ShapedLine HarfBuzzShaper::shape_plain(std::string_view utf8, const Font& font, Direction direction) {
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
  // For "a", a Hebrew letter and an emoji (1, 2 and 4 bytes) this holds 0, 1, 3, 3 and the closing
  // 7: both surrogates point at the emoji's first byte.
  std::vector<std::uint32_t> byte_of;
  std::vector<char32_t> cps;
  std::vector<std::uint32_t> cp_at;
  for (std::size_t i = 0; i < text.size();) {
    auto at = static_cast<std::uint32_t>(i);
    // Moves `i` on to the next character. The result is used untested, so the text must be valid
    // by now.
    char32_t c = *rudivedava::utf8::next_code_point(text, i);
    cps.push_back(c);
    cp_at.push_back(at);
    UChar units[2];
    int n = 0;
    UBool err = false;
    U16_APPEND(units, n, 2, c, err);
    static_cast<void>(err);  // a value UTF-16 cannot hold appends nothing (n stays 0)
    for (int k = 0; k < n; ++k) {
      u16.push_back(units[k]);
      byte_of.push_back(at);
    }
  }
  // ICU's last boundary and the end of a run can be one past the last unit; this entry answers for
  // them.
  byte_of.push_back(static_cast<std::uint32_t>(text.size()));

  // Grapheme boundaries.
  UErrorCode status = U_ZERO_ERROR;
  if (UBreakIterator* bi = character_breaks()) {
    // ICU reads `u16` in place, so it must not change while the boundaries are walked.
    ubrk_setText(bi, u16.data(), static_cast<int32_t>(u16.size()), &status);
    if (U_SUCCESS(status))
      for (int32_t p = ubrk_first(bi); p != UBRK_DONE; p = ubrk_next(bi)) line.graphemes.push_back(byte_of[p]);
  }
  // The list starts at 0 and ends at the text's size even if ICU failed, when the whole text
  // counts as one grapheme. `grapheme_start` needs the leading 0 to have an entry to step back to.
  if (line.graphemes.empty() || line.graphemes.front() != 0) line.graphemes.insert(line.graphemes.begin(), 0);
  if (line.graphemes.back() != text.size()) line.graphemes.push_back(static_cast<std::uint32_t>(text.size()));
  // With boundaries 0, 3, 5, byte 4 finds 5 and steps back to 3; byte 3 also gives 3.
  auto grapheme_start = [&](std::uint32_t byte) {
    auto it = std::upper_bound(line.graphemes.begin(), line.graphemes.end(), byte);
    return *(it - 1);
  };

  // Bidi runs in visual order.
  struct BidiRun {
    std::uint32_t start, end;  // bytes
    bool rtl;
    std::uint8_t level;
  };
  std::vector<BidiRun> bidi;
  // Stands for an empty text, which skips ICU; otherwise the paragraph level found below replaces
  // it.
  line.right_to_left = direction == Direction::right_to_left;
  if (!u16.empty()) {
    UBiDi* para = ubidi_open();
    status = U_ZERO_ERROR;
    // Automatic direction follows the first strongly directed character, and is left to right
    // without one.
    UBiDiLevel level = direction == Direction::auto_ ? UBIDI_DEFAULT_LTR : direction == Direction::right_to_left ? 1 : 0;
    ubidi_setPara(para, u16.data(), static_cast<int32_t>(u16.size()), level, nullptr, &status);
    if (U_SUCCESS(status)) {
      line.right_to_left = (ubidi_getParaLevel(para) & 1) != 0;
      int32_t count = ubidi_countRuns(para, &status);
      for (int32_t r = 0; r < count && U_SUCCESS(status); ++r) {
        int32_t start = 0, length = 0;
        auto dir = ubidi_getVisualRun(para, r, &start, &length);
        bidi.push_back({byte_of[start], byte_of[start + length], dir == UBIDI_RTL, ubidi_getLevelAt(para, start)});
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
      // A bidi run may begin inside a grapheme; its first code point must still open a piece, or
      // the run's start would not be shaped.
      if (grapheme_start(cp_at[k]) != cp_at[k] && !pieces.empty()) continue;  // marks stay with their base
      std::size_t face = chain.front();
      for (auto f : chain)
        if (impl_->has_glyph(f, cps[k])) {
          face = f;
          break;
        }
      if (!pieces.empty() && pieces.back().face == face)
        continue;
      // A piece reaches to the run's end until the next one cuts it, so the pieces cover the run
      // without gaps. In "ab→c", with the arrow from another face, 0–6 becomes 0–2, 2–5 and 5–6.
      if (!pieces.empty()) pieces.back().end = cp_at[k];
      pieces.push_back({cp_at[k], br.end, face});
    }
    // Pieces were gathered in reading order, but `x` grows from left to right: in a right-to-left
    // run the last piece stands leftmost.
    if (br.rtl) std::reverse(pieces.begin(), pieces.end());
    for (const auto& p : pieces) {
      auto& face = impl_->faces[p.face];
      hb_buffer_t* buf = hb_buffer_create();
      // The whole text goes in with the piece's range, so HarfBuzz sees the neighbouring letters
      // as context and its clusters are byte offsets into the full text.
      hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), p.start, static_cast<int>(p.end - p.start));
      hb_buffer_set_direction(buf, br.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      // Fills in the script and language; the direction set above stays.
      hb_buffer_guess_segment_properties(buf);
      hb_shape(face.font, buf, nullptr, 0);
      unsigned n = 0;
      auto* info = hb_buffer_get_glyph_infos(buf, &n);
      auto* pos = hb_buffer_get_glyph_positions(buf, &n);
      // Taken per face, as faces in one chain may differ in units per em.
      float k = font.size / static_cast<float>(face.upem);
      GlyphRun run;
      run.face = p.face;
      run.pixel_size = font.size;
      run.right_to_left = br.rtl;
      run.level = br.level;
      run.start = p.start;
      run.end = p.end;
      run.x = x;
      // Glyph positions are relative to their run; `run.x` places the run in the line.
      float pen = 0;
      for (unsigned g = 0; g < n; ++g) {
        Glyph glyph;
        glyph.id = info[g].codepoint;
        glyph.offset_x = pos[g].x_offset * k;
        glyph.x = pen + glyph.offset_x;
        // HarfBuzz's y grows upward, the line's downward.
        glyph.y = -pos[g].y_offset * k;
        glyph.advance = pos[g].x_advance * k;
        // Snapped to the grapheme's start, so a mark's glyph reports the same cluster as its base.
        glyph.cluster = grapheme_start(info[g].cluster);
        // Moves by the advance alone: an offset shifts its own glyph and not those after it.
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
