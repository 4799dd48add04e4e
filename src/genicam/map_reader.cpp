// Reading a register description straight into its node map, in one pass
// over its text: each element's role (a top-level node, a nested entry, an
// embedded formula, a child element of one of them) is known when its tag
// opens, so its record is made then and its node completed when it closes.
//
// The reader reads well-formed XML as descriptions write it (elements,
// attributes, character and entity references, CDATA, comments with any
// dashes inside, processing instructions, an XML declaration, a byte-order
// mark, any line ends) and reads it exactly as pugixml does. It declines
// everything else, and every document that pugixml or the node map refuses:
// the exact reading then gives the refusal with its message and position,
// so a document reads the same whichever reader takes it.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <unordered_set>

#include "genicam/node_build.hpp"
#include "genicam/value.hpp"
#include "genicam/xml_tree.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rudivedava::genicam {

namespace {

using detail::local_name;
using detail::XmlAttribute;

enum : std::uint8_t {
  kSpace = 1,  // white space between markup
  kNameStart = 2,
  kNameChar = 4,
  kTextStop = 8,    // ends a stretch of text copied as it is
  kValueStop = 16,  // ends a stretch of attribute value copied as it is
  kLocalChar = 32,  // a name character other than the colon before a local name
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> c{};
  // The text ends in a NUL (none is inside: those are declined first).
  // Tab and line feed pass in text and become spaces in values; a carriage
  // return ends a line in both, alone or before a line feed. Other control
  // characters, "]]>" in text and "<" in values are kept as written, as
  // pugixml keeps them.
  c[0] = kTextStop | kValueStop;
  c['\t'] = kSpace | kValueStop;
  c['\n'] = kSpace | kValueStop;
  c['\r'] = kSpace | kTextStop | kValueStop;
  c[' '] = kSpace;
  for (int i = 'a'; i <= 'z'; ++i) c[i] = kNameStart | kNameChar | kLocalChar;
  for (int i = 'A'; i <= 'Z'; ++i) c[i] = kNameStart | kNameChar | kLocalChar;
  // Names may hold any character beyond ASCII. Texts and values hold it
  // only as UTF-8, as the exact reading requires of them: each is looked at.
  for (int i = 0x80; i <= 0xFF; ++i) c[i] = kNameStart | kNameChar | kLocalChar | kTextStop | kValueStop;
  c['_'] = kNameStart | kNameChar | kLocalChar;
  for (int i = '0'; i <= '9'; ++i) c[i] = kNameChar | kLocalChar;
  c['-'] = c['.'] = kNameChar | kLocalChar;
  c[':'] = kNameChar;
  c['<'] = kTextStop;
  c['&'] = kTextStop | kValueStop;
  c['"'] = c['\''] = kValueStop;
  return c;
}
constexpr auto kClasses = make_classes();

inline bool is(char ch, std::uint8_t cls) { return (kClasses[static_cast<unsigned char>(ch)] & cls) != 0; }

// The first character at or after p outside class `cls` (or inside it, for
// scan_until), four at a time, as runs are mostly a few characters to a few
// dozen long; the text ends in a NUL, which is in no class but the stops.
template <bool kWhile>
inline char* scan(char* p, std::uint8_t cls) {
  auto stops = [cls](char ch) { return is(ch, cls) != kWhile; };
  for (;;) {
    if (stops(p[0])) return p;
    if (stops(p[1])) return p + 1;
    if (stops(p[2])) return p + 2;
    if (stops(p[3])) return p + 3;
    p += 4;
  }
}
inline char* scan_while(char* p, std::uint8_t cls) { return scan<true>(p, cls); }
inline char* scan_until(char* p, std::uint8_t cls) { return scan<false>(p, cls); }

// The end of a run of text: the first character at or after p of class
// kTextStop ("<", "&", a carriage return, a byte beyond ASCII or the
// text's NUL). Sixteen at a time where the processor has 16-byte vectors:
// the NUL is followed by that much padding, so no load passes the text.
inline char* text_stop(char* p) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  for (;; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nul)));
    // The sign bit marks a byte beyond ASCII.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hit, v)));
    if (mask != 0) return p + std::countr_zero(mask);
  }
#else
  return scan_until(p, kTextStop);
#endif
}

// The first character at or after p outside class kLocalChar (letters,
// digits, "_", "-", "." and bytes beyond ASCII), sixteen at a time as
// text_stop.
inline char* local_name_end(char* p) {
#if defined(__SSE2__)
  auto bytes = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  for (;; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Shifted to the lowest signed bytes, letters (either case) and digits
    // are each one comparison.
    const __m128i letter =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, bytes(0x20)), bytes(0x80 - 'a')), bytes(0x80 + 26));
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, bytes(0x80 - '0')), bytes(0x80 + 10));
    const __m128i mark = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bytes('_')), _mm_cmpeq_epi8(v, bytes('-'))),
                                      _mm_cmpeq_epi8(v, bytes('.')));
    const __m128i in = _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(mark, v));
    const auto out = ~static_cast<unsigned>(_mm_movemask_epi8(in)) & 0xFFFFu;
    if (out != 0) return p + std::countr_zero(out);
  }
#else
  return scan_while(p, kLocalChar);
#endif
}

// Closing tags repeat short names: compared a word at a time, the last word
// overlapping the one before, rather than through a library call.
template <class Word>
inline bool same_word(const char* a, const char* b) {
  Word x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (!same_word<std::uint64_t>(a + i, b + i)) return false;
    }
    return same_word<std::uint64_t>(a + n - 8, b + n - 8);
  }
  if (n >= 4) return same_word<std::uint32_t>(a, b) && same_word<std::uint32_t>(a + n - 4, b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// trim, answering inline for the common text with no space around it.
inline std::string_view trimmed(std::string_view text) {
  auto plain = [](char ch) { return static_cast<unsigned char>(ch) - 0x21u < 0x5Fu; };
  if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
  return trim(text);
}

// Thrown inside the reader for a text it leaves to the exact reading.
struct Decline {};
[[noreturn]] void decline() { throw Decline{}; }

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

char* put_utf8(std::uint32_t cp, char* w) {
  auto b = [](std::uint32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
  if (cp < 0x80) {
    *w++ = b(cp);
  } else if (cp < 0x800) {
    *w++ = b(0xC0 | (cp >> 6));
    *w++ = b(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = b(0xE0 | (cp >> 12));
    *w++ = b(0x80 | ((cp >> 6) & 0x3F));
    *w++ = b(0x80 | (cp & 0x3F));
  } else {
    *w++ = b(0xF0 | (cp >> 18));
    *w++ = b(0x80 | ((cp >> 12) & 0x3F));
    *w++ = b(0x80 | ((cp >> 6) & 0x3F));
    *w++ = b(0x80 | (cp & 0x3F));
  }
  return w;
}

// Bytes past the text's NUL that the reader may look at.
constexpr std::size_t kPadding = 16;

class Reader {
 public:
  Reader(char* text, std::size_t size, Evaluator& map, std::vector<Element>& elements,
         std::vector<std::unique_ptr<char[]>>& text_blocks,
         std::vector<std::unique_ptr<Attribute[]>>& attribute_blocks)
      : p_(text),
        end_(text + size),
        elements_(elements),
        arena_(text_blocks),
        attributes_(attribute_blocks),
        map_(map) {}

  void read();

 private:
  enum class Role : std::uint8_t { other, top_level, enum_entry, struct_entry, formula };

  // One open element.
  struct Frame {
    const char* name;  // qualified, for its closing tag
    // The first run of text, decoded in place into [run, run_end).
    char* run;
    char* run_end;
    std::string_view node;  // the Name of a top-level node, entry or formula
    std::uint32_t name_size;
    std::uint32_t local;  // where the local name starts within the name
    // Where the records of its children start in list_ (collecting
    // frames), and its own record there (recorded frames).
    std::uint32_t list;
    std::uint32_t record;
    // Its slot in formulas_ (formulas), or where its struct entries start
    // in structs_ (top-level elements).
    std::uint32_t slot;
    std::uint8_t word;  // its WordClass
    Role role;
    std::uint8_t text;  // 0: no child yet; 1: in the first run of text; 2: past it
    bool collects;      // its children are the elements of a node
    bool recorded;      // it is one of its parent's elements
    bool named;
    bool renamed;  // a nested EnumEntry among its elements carries its node's name

    std::string_view local_name() const { return {name + local, name_size - local}; }
  };
  // A struct entry's own elements, waiting for its register's last one.
  struct PendingStruct {
    std::string_view name;
    std::uint32_t own;  // in own_
    std::uint32_t count;
  };
  // An embedded formula, made a node once every top-level node is known.
  struct Formula {
    std::string_view name;  // its Name, if it has one
    std::string_view embedded;
    std::uint32_t offset;
    std::uint32_t count;
    bool named;
  };

  bool at(std::string_view s) const {
    return static_cast<std::size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
  }
  // Scans keep the position in a local: stores through char pointers could
  // otherwise alias the member and force it to memory at every byte.
  void skip_space() { p_ = scan_while(p_, kSpace); }
  // A node other than text takes the next place.
  void place() {
    ++position_;
    in_text_ = false;
  }
  // Adjacent text and CDATA share one place.
  void text_place() {
    if (!in_text_) ++position_;
    in_text_ = true;
  }
  void declaration();
  void misc();
  void comment();
  void instruction();
  void equals();
  void open_element();
  void read_attributes(bool& empty);
  void open_frame(const char* name, std::uint32_t name_size, std::uint32_t local);
  void plain_leaf();
  void close_element();
  void close_frame();
  void text();
  void cdata();
  // Where the next fragment of the innermost element's text goes: after
  // its first run while that lasts, else where it stands.
  char* text_start(char* fragment);
  // Moves the characters before the next one of class `stop` to w;
  // returns the new end of the output.
  char* move_plain(std::uint8_t stop, char* w);
  char* reference(char* w);
  // Moves the UTF-8 character at p_ to w.
  char* character(char* w);
  void other_child();
  void end_run(Frame& f);
  std::span<const Attribute> keep_attributes(const std::string_view* rename_of, bool& renamed);
  void collected(Frame& f);
  std::uint32_t append(std::span<const Element> elements);
  void inherit(const Frame& reg, std::span<const Element> reg_elements);
  void charge_inherit_look();
  void add_node(std::string_view key, std::string_view kind, std::uint32_t offset);
  void finish();

  std::size_t budget() const { return std::min(kMaxElements, 16 * elements_read_ + 65536); }

  char* p_;
  char* const end_;
  std::vector<Element>& elements_;  // the map's
  detail::TextArena arena_;
  AttributeArena attributes_;
  Evaluator& map_;
  NodeTable table_;
  std::vector<Frame> frames_;
  std::vector<XmlAttribute> attrs_;  // of the tag being read
  std::vector<Element> list_;        // records of open collecting elements' children
  std::vector<Element> own_;         // own elements of pending struct entries
  std::vector<PendingStruct> structs_;
  std::vector<Formula> formulas_;
  std::unordered_set<std::string_view> own_names_;
  std::uint32_t position_ = 0;  // the place of the last node read
  bool in_text_ = false;
  std::size_t elements_read_ = 0;
  std::size_t inherit_looks_ = 0;
};

void Reader::read() {
  const auto size = static_cast<std::size_t>(end_ - p_);
  // A NUL ends pugixml's reading early: that is the exact reading's to read.
  if (std::memchr(p_, '\0', size)) decline();
  // Room for a node every 96 bytes: dense descriptions come close.
  table_.reserve(size / 96 + 16);
  elements_.reserve(size / 24 + 16);
  frames_.reserve(32);
  list_.reserve(256);
  if (at("\xEF\xBB\xBF")) p_ += 3;
  if (at("<?xml") && is(p_[5], kSpace)) declaration();
  misc();
  if (*p_ != '<' || !is(p_[1], kNameStart)) decline();
  open_element();
  while (!frames_.empty()) {
    char* start = p_;
    skip_space();
    if (*p_ != '<') {
      p_ = start;
      text();
      continue;
    }
    // Text that is white space only takes a place but is dropped, as
    // pugixml does.
    if (p_ != start) text_place();
    if (p_[1] == '/') {
      close_element();
    } else if (p_[1] == '!') {
      if (at("<!--")) {
        other_child();
        comment();
      } else if (at("<![CDATA[")) {
        cdata();
      } else {
        decline();
      }
    } else if (p_[1] == '?') {
      other_child();
      instruction();
    } else if (is(p_[1], kNameStart)) {
      other_child();
      open_element();
    } else {
      decline();
    }
  }
  misc();
  if (p_ != end_) decline();
  finish();
}

// `<?xml` with plain pseudo-attributes; pugixml keeps no node for it.
void Reader::declaration() {
  p_ += 5;
  for (;;) {
    const bool space = is(*p_, kSpace);
    skip_space();
    if (p_[0] == '?' && p_[1] == '>') {
      p_ += 2;
      return;
    }
    if (!space || !is(*p_, kNameStart)) decline();
    while (is(*p_, kNameChar)) ++p_;
    equals();
    const char quote = *p_;
    if (quote != '"' && quote != '\'') decline();
    for (++p_; *p_ != quote; ++p_) {
      if (!is(*p_, kNameChar)) decline();
    }
    ++p_;
  }
}

// White space, comments and processing instructions outside the root.
void Reader::misc() {
  for (;;) {
    skip_space();
    if (at("<!--")) {
      comment();
    } else if (p_[0] == '<' && p_[1] == '?') {
      instruction();
    } else {
      return;
    }
  }
}

// A comment ends at the first "-->", whatever dashes come before it.
void Reader::comment() {
  place();
  for (char* q = p_ + 4;;) {
    auto* dash = static_cast<char*>(std::memchr(q, '-', static_cast<std::size_t>(end_ - q)));
    if (!dash) decline();
    if (dash[1] == '-' && dash[2] == '>') {
      p_ = dash + 3;
      return;
    }
    q = dash + 1;
  }
}

// `<?target ...?>`; a target spelled like "xml" in any letter case is left
// to the exact reading.
void Reader::instruction() {
  place();
  p_ += 2;
  const char* target = p_;
  if (!is(*p_, kNameStart)) decline();
  while (is(*p_, kNameChar)) ++p_;
  if (p_ - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
    decline();
  }
  // Right after the target, "?" must end the instruction.
  if (*p_ == '?') {
    if (p_[1] != '>') decline();
    p_ += 2;
    return;
  }
  if (!is(*p_, kSpace)) decline();
  for (;;) {
    auto* mark = static_cast<char*>(std::memchr(p_, '?', static_cast<std::size_t>(end_ - p_)));
    if (!mark) decline();
    if (mark[1] == '>') {
      p_ = mark + 2;
      return;
    }
    p_ = mark + 1;
  }
}

// `=` between an attribute's name and value, white space allowed around it.
void Reader::equals() {
  skip_space();
  if (*p_ != '=') decline();
  ++p_;
  skip_space();
}

// The attributes of the tag at p_ and its end, which p_ then passes;
// `empty` tells a tag that closes itself.
void Reader::read_attributes(bool& empty) {
  for (;;) {
    const bool space = is(*p_, kSpace);
    skip_space();
    if (*p_ == '>') {
      ++p_;
      break;
    }
    if (*p_ == '/') {
      if (p_[1] != '>') decline();
      p_ += 2;
      empty = true;
      break;
    }
    if (!space || !is(*p_, kNameStart)) decline();
    const char* attribute = p_;
    p_ = scan_while(p_, kNameChar);
    const std::string_view attribute_name(attribute, static_cast<std::size_t>(p_ - attribute));
    equals();
    const char quote = *p_;
    if (quote != '"' && quote != '\'') decline();
    char* value = ++p_;
    char* w = value;
    for (;;) {
      w = move_plain(kValueStop, w);
      const char ch = *p_;
      if (ch == quote) break;
      if (ch == '&') {
        w = reference(w);
      } else if (ch == '"' || ch == '\'') {
        *w++ = *p_++;
      } else if (ch == '\t' || ch == '\n') {
        *w++ = ' ';
        ++p_;
      } else if (ch == '\r') {
        *w++ = ' ';
        p_ += p_[1] == '\n' ? 2 : 1;
      } else if (ch != '\0') {
        w = character(w);
      } else {
        decline();  // the end inside a value
      }
    }
    ++p_;
    attrs_.push_back(XmlAttribute{attribute_name, {value, static_cast<std::size_t>(w - value)}});
  }
}

void Reader::open_element() {
  place();
  char* name = ++p_;
  // The local name follows the last colon, found on the way.
  char* local_start = name;
  char* q = local_name_end(name);
  while (*q == ':') {
    local_start = q + 1;
    q = local_name_end(local_start);
  }
  p_ = q;
  const auto name_size = static_cast<std::uint32_t>(p_ - name);
  const auto local = static_cast<std::uint32_t>(local_start - name);
  attrs_.clear();
  bool empty = false;
  // Most tags end right after their name.
  if (*p_ == '>') {
    ++p_;
  } else {
    read_attributes(empty);
  }
  // pugixml keeps an attribute given twice; the node map refuses it.
  if (attrs_.size() > 1 && detail::duplicate_attribute(attrs_)) decline();
  ++elements_read_;
  open_frame(name, name_size, local);
  if (empty) {
    close_frame();
  } else {
    plain_leaf();
  }
}

// Most elements of a description hold a short plain text and nothing else:
// such an element is read to its closing tag at once, as the general path
// would read it. Anything else is left to the general path.
void Reader::plain_leaf() {
  const Frame& f = frames_.back();
  if (f.collects || f.role != Role::other) return;
  char* const run = p_;
  char* const stop = text_stop(run);
  if (stop[0] != '<' || stop[1] != '/') return;
  char* const n = stop + 2;
  if (static_cast<std::size_t>(end_ - n) < f.name_size || !same_bytes(n, f.name, f.name_size)) return;
  if (n[f.name_size] != '>') return;
  // The text, white space only or not, takes a place.
  if (stop != run) ++position_;
  in_text_ = false;
  if (f.recorded && stop != run) list_[f.record].text = trimmed({run, static_cast<std::size_t>(stop - run)});
  p_ = n + f.name_size + 1;
  frames_.pop_back();
}

void Reader::open_frame(const char* name, std::uint32_t name_size, std::uint32_t local) {
  Frame& f = frames_.emplace_back();
  f.name = name;
  f.name_size = name_size;
  f.local = local;
  const std::string_view kind = f.local_name();
  f.word = word_class(kind);
  if (frames_.size() == 1) {
    if (!(f.word & kRoot)) decline();
    return;
  }
  Frame& parent = frames_[frames_.size() - 2];
  auto name_attribute = [&]() -> const XmlAttribute* {
    for (const auto& a : attrs_) {
      if (a.name == "Name") return &a;
    }
    return nullptr;
  };
  const XmlAttribute* named_by = nullptr;
  if (parent.role == Role::top_level && (f.word & (kEnumEntry | kStructEntry)) && (named_by = name_attribute())) {
    // An entry of a group would also be a top-level node of its own, and
    // one of an unnamed element has no node to belong to: both are refused
    // or read in an order of their own by the exact reading.
    if ((parent.word & kGroups) || ((f.word & kEnumEntry) && !parent.named)) decline();
    f.role = (f.word & kEnumEntry) ? Role::enum_entry : Role::struct_entry;
    f.node = named_by->value;
    f.collects = true;
  } else if (parent.word & kGroups) {
    f.role = Role::top_level;
    named_by = name_attribute();
    f.named = named_by != nullptr;
    if (f.named) f.node = named_by->value;
    // An unnamed register keeps its elements for the struct entries that
    // inherit them; an unnamed group has none to keep.
    f.collects = f.named || !(f.word & kGroups);
    f.slot = static_cast<std::uint32_t>(structs_.size());
  } else if ((parent.word & kEmbeds) && (f.word & kSwissKnife)) {
    f.role = Role::formula;
    f.collects = true;
    f.slot = static_cast<std::uint32_t>(formulas_.size());
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, position_).ptr;
    Formula formula{};
    formula.embedded = arena_.store({kEmbeddedPrefix, std::string_view(digits, static_cast<std::size_t>(end - digits))});
    if ((named_by = name_attribute())) {
      formula.name = named_by->value;
      formula.named = true;
    }
    formulas_.push_back(formula);
  }
  if (parent.collects) {
    f.recorded = true;
    f.record = static_cast<std::uint32_t>(list_.size());
    Element& e = list_.emplace_back();
    e.name = kind;
    if (f.role == Role::formula) e.text = formulas_.back().embedded;
    if (!attrs_.empty()) {
      const bool rename = parent.role == Role::top_level && parent.named && (f.word & kEnumEntry);
      e.attributes = keep_attributes(rename ? &parent.node : nullptr, parent.renamed);
    }
  }
  if (f.collects) f.list = static_cast<std::uint32_t>(list_.size());
}

// The tag's attributes as an element keeps them; a nested EnumEntry's Name
// becomes the name of its node.
std::span<const Attribute> Reader::keep_attributes(const std::string_view* rename_of, bool& renamed) {
  std::span<Attribute> room = attributes_.room(attrs_.size());
  std::size_t used = 0;
  for (const auto& a : attrs_) {
    if (is_namespace_declaration(a.name)) continue;
    std::string_view value = a.value;
    if (rename_of && a.name == "Name") {
      value = arena_.store({"__enum::", *rename_of, "::", value});
      renamed = true;
    }
    room[used++] = Attribute{local_name(a.name), value};
  }
  return attributes_.keep(sort_attributes(room.first(used)));
}

void Reader::close_element() {
  const Frame& f = frames_.back();
  char* n = p_ + 2;
  if (static_cast<std::size_t>(end_ - n) < f.name_size || !same_bytes(n, f.name, f.name_size)) decline();
  p_ = n + f.name_size;
  if (is(*p_, kNameChar)) decline();
  skip_space();
  if (*p_ != '>') decline();
  ++p_;
  in_text_ = false;
  close_frame();
}

void Reader::close_frame() {
  Frame& f = frames_.back();
  if (f.text == 1) end_run(f);
  if (f.collects) collected(f);
  frames_.pop_back();
}

// The element's children are all read: its node (or its entry's, or its
// formula's) gets its elements.
void Reader::collected(Frame& f) {
  const std::span<const Element> children(list_.data() + f.list, list_.size() - f.list);
  switch (f.role) {
    case Role::top_level:
      if (f.named) add_node(f.node, f.local_name(), append(children));
      if (structs_.size() > f.slot) {
        // The entries inherit the elements as the register gives them,
        // without the names its nested enumeration entries were given.
        if (f.renamed) decline();
        inherit(f, children);
      }
      break;
    case Role::enum_entry: {
      const std::uint32_t offset = append(children);
      const bool has_symbolic =
          std::any_of(children.begin(), children.end(), [](const Element& e) { return e.name == "Symbolic"; });
      if (!has_symbolic) {
        const Element symbolic{"Symbolic", f.node, {}};
        append(std::span<const Element>(&symbolic, 1));
      }
      const Frame& parent = frames_[frames_.size() - 2];
      add_node(arena_.store({"__enum::", parent.node, "::", f.node}), "EnumEntry", offset);
      break;
    }
    case Role::struct_entry:
      structs_.push_back(PendingStruct{f.node, static_cast<std::uint32_t>(own_.size()),
                                       static_cast<std::uint32_t>(children.size())});
      own_.insert(own_.end(), children.begin(), children.end());
      break;
    case Role::formula:
      formulas_[f.slot].offset = append(children);
      formulas_[f.slot].count = static_cast<std::uint32_t>(elements_.size()) - formulas_[f.slot].offset;
      break;
    case Role::other: break;
  }
  list_.resize(f.list);
}

std::uint32_t Reader::append(std::span<const Element> elements) {
  const auto offset = static_cast<std::uint32_t>(elements_.size());
  // Struct entries copy their register's elements; a description may hold
  // 16 times as many elements as it has tags, which every real one stays
  // far below. Counted against the elements read so far, which the exact
  // reading's budget never falls below.
  if (offset + elements.size() > budget()) decline();
  elements_.insert(elements_.end(), elements.begin(), elements.end());
  return offset;
}

void Reader::charge_inherit_look() {
  if (++inherit_looks_ >= budget()) decline();
}

// Each struct entry of a register: its own elements, then every element of
// the register that it does not define itself.
void Reader::inherit(const Frame& reg, std::span<const Element> reg_elements) {
  for (std::size_t s = reg.slot; s < structs_.size(); ++s) {
    const PendingStruct entry = structs_[s];
    const std::span<const Element> own(own_.data() + entry.own, entry.count);
    const std::uint32_t offset = append(own);
    const bool many_own = own.size() > 16;
    if (many_own) {
      own_names_.clear();
      for (const auto& e : own) own_names_.insert(e.name);
    }
    for (const Element& r : reg_elements) {
      if (r.name == "StructEntry") continue;
      // Shadowed elements are looked at too, so every look counts against
      // the element budget: entries that shadow a huge register must not
      // take unbounded time while appending nothing.
      charge_inherit_look();
      const bool shadowed = many_own ? own_names_.contains(r.name)
                                     : std::any_of(own.begin(), own.end(), [&](const Element& e) {
                                         return e.name == r.name;
                                       });
      if (!shadowed) append(std::span<const Element>(&r, 1));
    }
    add_node(entry.name, "MaskedIntReg", offset);
  }
  own_.resize(structs_[reg.slot].own);
  structs_.resize(reg.slot);
}

// Checked for duplicate names once every node but the formulas is read.
void Reader::add_node(std::string_view key, std::string_view kind, std::uint32_t offset) {
  table_.add_later(key, kind, offset, static_cast<std::uint32_t>(elements_.size()) - offset);
}

// Formulas embedded in register nodes become nodes of their own, after
// every other node: a Name of their own only where no node took it, and
// their embedded name in any case.
void Reader::finish() {
  if (!table_.index_later()) decline();  // a duplicate name
  for (const Formula& f : formulas_) {
    if (f.named && !table_.contains(f.name)) table_.add(f.name, "IntSwissKnife", f.offset, f.count);
    table_.put(f.embedded, "IntSwissKnife", f.offset, f.count);
  }
  if (table_.empty()) decline();
  table_.install(map_);
}

void Reader::other_child() {
  Frame& f = frames_.back();
  if (f.text == 1) end_run(f);
  f.text = 2;
}

void Reader::end_run(Frame& f) {
  if (f.recorded && f.role != Role::formula) {
    list_[f.record].text = trimmed({f.run, static_cast<std::size_t>(f.run_end - f.run)});
  }
}

char* Reader::text_start(char* fragment) {
  Frame& f = frames_.back();
  if (f.text == 0) {
    f.text = 1;
    f.run = fragment;
    return fragment;
  }
  return f.text == 1 ? f.run_end : fragment;
}

void Reader::text() {
  text_place();
  char* w = text_start(p_);
  for (;;) {
    w = move_plain(kTextStop, w);
    const char ch = *p_;
    if (ch == '<') break;
    if (ch == '&') {
      w = reference(w);
    } else if (ch == '\r') {
      *w++ = '\n';
      p_ += p_[1] == '\n' ? 2 : 1;
    } else if (ch != '\0') {
      w = character(w);
    } else {
      decline();  // the end inside an element
    }
  }
  frames_.back().run_end = w;
}

void Reader::cdata() {
  text_place();
  char* const start = p_ + 9;
  for (char* q = start;;) {
    auto* bracket = static_cast<char*>(std::memchr(q, ']', static_cast<std::size_t>(end_ - q)));
    if (!bracket) decline();
    if (bracket[1] == ']' && bracket[2] == '>') {
      p_ = bracket + 3;
      if (!valid_utf8({start, static_cast<std::size_t>(bracket - start)})) decline();
      // Joined to the text before it in place; line ends inside become
      // line feeds, as in text.
      char* w = text_start(start);
      if (std::memchr(start, '\r', static_cast<std::size_t>(bracket - start))) {
        for (const char* r = start; r < bracket; ++r) {
          if (*r != '\r') {
            *w++ = *r;
          } else {
            *w++ = '\n';
            if (r + 1 < bracket && r[1] == '\n') ++r;
          }
        }
      } else {
        const auto n = static_cast<std::size_t>(bracket - start);
        if (w != start) std::memmove(w, start, n);
        w += n;
      }
      frames_.back().run_end = w;
      return;
    }
    q = bracket + 1;
  }
}

char* Reader::move_plain(std::uint8_t stop, char* w) {
  char* const s = p_;
  const char* q = stop == kTextStop ? text_stop(s) : scan_until(s, stop);
  const auto n = static_cast<std::size_t>(q - s);
  p_ = s + n;
  if (w != s) std::memmove(w, s, n);
  return w + n;
}

char* Reader::character(char* w) {
  const std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_), static_cast<std::size_t>(end_ - p_));
  if (n == 0) decline();
  for (std::size_t i = 0; i < n; ++i) w[i] = p_[i];
  p_ += n;
  return w + n;
}

// Decodes the reference at p_ into w; returns the new end of the output.
// A decoded character is never read again as markup or as a line end. An
// ampersand that starts no reference pugixml knows is kept as written.
char* Reader::reference(char* w) {
  const char* r = p_ + 1;
  if (*r == '#') {
    std::uint32_t cp = 0;
    std::size_t digits = 0;
    if (*++r == 'x') {
      for (++r; hex_digit(*r) >= 0; ++r, ++digits) {
        cp = cp * 16 + static_cast<std::uint32_t>(hex_digit(*r));
        if (cp > 0x10FFFF) decline();
      }
    } else {
      for (; *r >= '0' && *r <= '9'; ++r, ++digits) {
        cp = cp * 10 + static_cast<std::uint32_t>(*r - '0');
        if (cp > 0x10FFFF) decline();
      }
    }
    // A reference pugixml reads in a way of its own, or one that names no
    // character, which the exact reading refuses.
    if (digits == 0 || *r != ';') decline();
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) decline();
    p_ += r + 1 - p_;
    return put_utf8(cp, w);
  }
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
  const auto left = static_cast<std::size_t>(end_ - r);
  for (const auto& [entity, ch] : kNamed) {
    if (left >= entity.size() && std::memcmp(r, entity.data(), entity.size()) == 0) {
      p_ += 1 + entity.size();
      *w++ = ch;
      return w;
    }
  }
  ++p_;
  *w++ = '&';
  return w;
}

}  // namespace

bool MapReader::read(std::string_view xml, Evaluator& map) {
  // The map's own copy of the text is read in place; the names and texts
  // the map keeps point into it.
  auto buffer = std::make_unique_for_overwrite<char[]>(xml.size() + 1 + kPadding);
  char* text = buffer.get();
  std::memcpy(text, xml.data(), xml.size());
  std::memset(text + xml.size(), 0, 1 + kPadding);
  map.text_blocks_.push_back(std::move(buffer));
  try {
    Reader(text, xml.size(), map, map.elements_, map.text_blocks_, map.attribute_blocks_).read();
    return true;
  } catch (const Decline&) {
    return false;
  }
}

}  // namespace rudivedava::genicam
