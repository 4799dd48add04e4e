// Reading a register description into its element tree: the plain reader
// for the markup descriptions use, pugixml for everything else.

#include "genicam/xml_tree.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "error/error.hpp"
#include "genicam/value.hpp"

namespace rudivedava::genicam::detail {

void invalid_xml(std::string reason) { throw Error(std::move(reason)).context("invalid GenICam XML"); }

std::string_view TextArena::store(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (auto p : parts) size += p.size();
  if (size == 0) return {};
  if (size > left_) {
    std::size_t block = std::max<std::size_t>(16384, size);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    next_ = blocks_.back().get();
    left_ = block;
  }
  char* out = next_;
  for (auto p : parts) {
    std::memcpy(out, p.data(), p.size());
    out += p.size();
  }
  std::string_view stored(next_, size);
  next_ += size;
  left_ -= size;
  return stored;
}

const XmlAttribute* XmlTree::attribute(std::uint32_t i, std::string_view qualified) const {
  for (const auto& a : attributes(i)) {
    if (a.name == qualified) return &a;
  }
  return nullptr;
}

std::optional<std::string_view> duplicate_attribute(std::span<const XmlAttribute> attributes) {
  std::optional<std::string_view> smallest;
  if (attributes.size() <= 8) {
    for (std::size_t i = 1; i < attributes.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const std::string_view name = attributes[i].name;
        if (name == attributes[j].name && (!smallest || name < *smallest)) smallest = name;
      }
    }
    return smallest;
  }
  std::vector<std::string_view> names;
  names.reserve(attributes.size());
  for (const auto& a : attributes) names.push_back(a.name);
  std::sort(names.begin(), names.end());
  if (auto dup = std::adjacent_find(names.begin(), names.end()); dup != names.end()) smallest = *dup;
  return smallest;
}

namespace {

// ---- the plain reader ----------------------------------------------------------

enum : std::uint8_t {
  kSpace = 1,  // white space between markup
  kNameStart = 2,
  kNameChar = 4,
  kTextStop = 8,    // ends a stretch of text copied as it is
  kValueStop = 16,  // ends a stretch of attribute value copied as it is
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> c{};
  // Control characters stop both (NUL marks the end). Tab and line feed
  // pass in text and become spaces in values; a carriage return ends a line
  // in both, alone or before a line feed.
  for (int i = 0; i < 0x20; ++i) c[i] = kTextStop | kValueStop;
  c['\t'] = kSpace | kValueStop;
  c['\n'] = kSpace | kValueStop;
  c['\r'] = kSpace | kTextStop | kValueStop;
  c[' '] = kSpace;
  for (int i = 'a'; i <= 'z'; ++i) c[i] = kNameStart | kNameChar;
  for (int i = 'A'; i <= 'Z'; ++i) c[i] = kNameStart | kNameChar;
  // Names may hold any character beyond ASCII.
  for (int i = 0x80; i <= 0xFF; ++i) c[i] = kNameStart | kNameChar;
  c['_'] = kNameStart | kNameChar;
  for (int i = '0'; i <= '9'; ++i) c[i] = kNameChar;
  c['-'] = c['.'] = c[':'] = kNameChar;
  c['<'] = c['&'] = kTextStop | kValueStop;
  c[']'] = kTextStop;
  c['"'] = c['\''] = kValueStop;
  return c;
}
constexpr auto kClasses = make_classes();

bool is(char ch, std::uint8_t cls) { return (kClasses[static_cast<unsigned char>(ch)] & cls) != 0; }

// One past the name characters from p.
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

char* scan_name(char* p) { return scan_while(p, kNameChar); }

// Closing tags repeat short names: compared here a word at a time, the
// last word overlapping the one before, rather than through a library call.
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

// Thrown inside the plain reader for text it leaves to pugixml.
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

// One pass over the text, decoding texts and values in place (each decoded
// text is never longer than its source) and numbering the document's nodes
// on the way. The tree's views point into the text, or into the arena for
// runs of several text nodes.
class PlainReader {
 public:
  PlainReader(char* text, std::size_t size, XmlTree& tree, TextArena& arena)
      : p_(text), end_(text + size), tree_(tree), arena_(arena) {}

  void read();

 private:
  struct Open {
    std::uint32_t element;
    std::uint8_t state;  // 0: no child yet; 1: in the first run of text; 2: past it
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
  void close_element();
  void text();
  void cdata();
  // Moves the characters before the next one of class `stop` to w;
  // returns the new end of the output.
  char* move_plain(std::uint8_t stop, char* w);
  char* reference(char* w);
  void text_child(std::string_view fragment);
  void other_child();
  void end_first_run(std::uint32_t element);

  char* p_;
  char* const end_;
  XmlTree& tree_;
  TextArena& arena_;
  std::vector<Open> open_;
  std::vector<std::string_view> run_;  // the first run of text of the innermost open element
  std::string joined_;
  std::uint32_t position_ = 0;  // the place of the last node read
  bool in_text_ = false;
};

void PlainReader::read() {
  const auto size = static_cast<std::size_t>(end_ - p_);
  // A NUL ends pugixml's reading early: that is pugixml's to read.
  if (std::memchr(p_, '\0', size)) decline();
  if (at("<?xml") && is(p_[5], kSpace)) declaration();
  misc();
  if (*p_ != '<' || !is(p_[1], kNameStart)) decline();
  open_element();
  while (!open_.empty()) {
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
  if (tree_.local_name(0) != "RegisterDescription") decline();
  tree_.attributes_unique = true;  // open_element declined every duplicate
}

// `<?xml` with plain pseudo-attributes; pugixml keeps no node for it.
void PlainReader::declaration() {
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
void PlainReader::misc() {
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

void PlainReader::comment() {
  place();
  p_ += 4;
  for (;;) {
    auto* dash = static_cast<char*>(std::memchr(p_, '-', static_cast<std::size_t>(end_ - p_)));
    if (!dash) decline();
    if (dash[1] == '-') {
      if (dash[2] != '>') decline();  // "--" inside a comment
      p_ = dash + 3;
      return;
    }
    p_ = dash + 1;
  }
}

// `<?target ...?>`; a target spelled like "xml" in any letter case is left
// to pugixml.
void PlainReader::instruction() {
  place();
  p_ += 2;
  const char* target = p_;
  if (!is(*p_, kNameStart)) decline();
  while (is(*p_, kNameChar)) ++p_;
  if (p_ - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
    decline();
  }
  if (!is(*p_, kSpace) && *p_ != '?') decline();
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
void PlainReader::equals() {
  skip_space();
  if (*p_ != '=') decline();
  ++p_;
  skip_space();
}

void PlainReader::open_element() {
  place();
  char* name = ++p_;
  p_ = scan_name(name);
  const auto index = static_cast<std::uint32_t>(tree_.elements.size());
  const auto first = static_cast<std::uint32_t>(tree_.attribute_list.size());
  const auto name_size = static_cast<std::uint32_t>(p_ - name);
  const auto local = static_cast<std::uint32_t>(local_name({name, name_size}).data() - name);
  tree_.elements.push_back(XmlElement{name, nullptr, name_size, 0, first, 0, index + 1, position_, local, true});
  auto finish_attributes = [&] {
    const auto count = static_cast<std::uint32_t>(tree_.attribute_list.size()) - first;
    tree_.elements[index].attribute_count = count;
    if (count > 1 && duplicate_attribute(tree_.attributes(index))) decline();
  };
  for (;;) {
    const bool space = is(*p_, kSpace);
    skip_space();
    if (*p_ == '>') {
      ++p_;
      finish_attributes();
      open_.push_back(Open{index, 0});
      return;
    }
    if (*p_ == '/') {
      if (p_[1] != '>') decline();
      p_ += 2;
      finish_attributes();
      return;
    }
    if (!space || !is(*p_, kNameStart)) decline();
    const char* attribute = p_;
    p_ = scan_name(p_);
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
      } else {
        decline();
      }
    }
    ++p_;
    tree_.attribute_list.push_back(XmlAttribute{attribute_name, {value, static_cast<std::size_t>(w - value)}});
  }
}

void PlainReader::close_element() {
  const Open open = open_.back();
  const std::string_view name = tree_.name(open.element);
  char* n = p_ + 2;
  if (static_cast<std::size_t>(end_ - n) < name.size() || !same_bytes(n, name.data(), name.size())) decline();
  p_ = n + name.size();
  if (is(*p_, kNameChar)) decline();
  skip_space();
  if (*p_ != '>') decline();
  ++p_;
  in_text_ = false;
  if (open.state == 1) end_first_run(open.element);
  tree_.elements[open.element].end = static_cast<std::uint32_t>(tree_.elements.size());
  open_.pop_back();
}

void PlainReader::text() {
  text_place();
  char* start = p_;
  char* w = p_;
  for (;;) {
    w = move_plain(kTextStop, w);
    const char ch = *p_;
    if (ch == '<') break;
    if (ch == '&') {
      w = reference(w);
    } else if (ch == '\r') {
      *w++ = '\n';
      p_ += p_[1] == '\n' ? 2 : 1;
    } else if (ch == ']') {
      if (p_[1] == ']' && p_[2] == '>') decline();
      *w++ = *p_++;
    } else {
      decline();  // a control character, or the end inside an element
    }
  }
  text_child({start, static_cast<std::size_t>(w - start)});
}

void PlainReader::cdata() {
  text_place();
  char* start = p_ + 9;
  for (char* q = start;;) {
    auto* bracket = static_cast<char*>(std::memchr(q, ']', static_cast<std::size_t>(end_ - q)));
    if (!bracket) decline();
    if (bracket[1] == ']' && bracket[2] == '>') {
      p_ = bracket + 3;
      // Line ends inside become line feeds, as in text.
      char* w = start;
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
        w = bracket;
      }
      text_child({start, static_cast<std::size_t>(w - start)});
      return;
    }
    q = bracket + 1;
  }
}

char* PlainReader::move_plain(std::uint8_t stop, char* w) {
  char* const s = p_;
  const char* q = scan_until(s, stop);
  const auto n = static_cast<std::size_t>(q - s);
  p_ = s + n;
  if (w != s) std::memmove(w, s, n);
  return w + n;
}

// Decodes the reference at p_ into w; returns the new end of the output.
// A decoded character is never read again as markup or as a line end.
char* PlainReader::reference(char* w) {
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
    if (digits == 0 || *r != ';') decline();
    // No character: pugixml's reading gives the error.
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
  decline();
}

void PlainReader::text_child(std::string_view fragment) {
  Open& open = open_.back();
  if (open.state == 0) {
    open.state = 1;
    run_.clear();
  }
  if (open.state == 1) run_.push_back(fragment);
}

void PlainReader::other_child() {
  Open& open = open_.back();
  if (open.state == 1) end_first_run(open.element);
  open.state = 2;
  tree_.elements[open.element].simple = false;
}

void PlainReader::end_first_run(std::uint32_t element) {
  std::string_view text;
  if (run_.size() == 1) {
    text = trim(run_[0]);
  } else {
    joined_.clear();
    for (auto fragment : run_) joined_ += fragment;
    text = arena_.store({trim(joined_)});
  }
  tree_.elements[element].text = text.data();
  tree_.elements[element].text_size = static_cast<std::uint32_t>(text.size());
}

// ---- pugixml ----------------------------------------------------------------------

constexpr unsigned kParseFlags =
    // Fragment mode keeps text outside the root, so that it can be refused.
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype | pugi::parse_fragment;

bool is_text(const pugi::xml_node& n) {
  auto t = n.type();
  return t == pugi::node_pcdata || t == pugi::node_cdata;
}

std::string_view pugixml_local_name(const pugi::xml_node& n) { return local_name(n.name()); }

// The first run of text children, trimmed; `simple` tells whether the
// element holds nothing but text.
std::string_view pugixml_text(const pugi::xml_node& n, bool& simple, TextArena& arena) {
  simple = true;
  auto child = n.first_child();
  if (!child) return {};
  if (!is_text(child)) {
    simple = false;
    return {};
  }
  auto next = child.next_sibling();
  if (!next) return trim(child.value());
  if (!is_text(next)) {
    simple = false;
    return trim(child.value());
  }
  std::string run;
  for (; child && is_text(child); child = child.next_sibling()) run += child.value();
  simple = !child;
  return arena.store({trim(run)});
}

std::uint32_t add_pugixml_element(const pugi::xml_node& n, std::uint32_t position, XmlTree& tree,
                                  TextArena& arena) {
  const auto index = static_cast<std::uint32_t>(tree.elements.size());
  const auto first = static_cast<std::uint32_t>(tree.attribute_list.size());
  // pugixml encodes a character reference beyond U+10FFFF or to a surrogate
  // as bytes that are not UTF-8; such a reference names no character.
  for (auto a = n.first_attribute(); a; a = a.next_attribute()) {
    if (!valid_utf8(a.value())) invalid_xml("character reference to an invalid code point");
    tree.attribute_list.push_back(XmlAttribute{a.name(), a.value()});
  }
  bool simple = true;
  const std::string_view text = pugixml_text(n, simple, arena);
  if (!valid_utf8(text)) invalid_xml("character reference to an invalid code point");
  const std::string_view name = n.name();
  tree.elements.push_back(XmlElement{name.data(), text.data(), static_cast<std::uint32_t>(name.size()),
                                     static_cast<std::uint32_t>(text.size()), first,
                                     static_cast<std::uint32_t>(tree.attribute_list.size()) - first, index + 1,
                                     position, static_cast<std::uint32_t>(local_name(name).data() - name.data()),
                                     simple});
  return index;
}

// The places of the elements of `text` in document order (see XmlElement),
// from a reading that keeps white-space text; a text pugixml refuses gives
// whatever it read before the error, which the caller then reports.
std::vector<std::uint32_t> element_places(std::string text) {
  pugi::xml_document doc;
  doc.load_buffer_inplace(text.data(), text.size(), kParseFlags | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  std::vector<std::uint32_t> places;
  std::uint32_t place = 0;
  const pugi::xml_node root = doc.document_element();
  for (auto n = doc.first_child(); n && n != root; n = n.next_sibling()) {
    if (n.type() == pugi::node_comment || n.type() == pugi::node_pi) ++place;
  }
  // Pre-order over every node inside the root; adjacent texts share a place.
  pugi::xml_node n = root;
  while (n) {
    if (is_text(n)) {
      if (!is_text(n.previous_sibling())) ++place;
    } else {
      ++place;
      if (n.type() == pugi::node_element) places.push_back(place);
      if (auto child = n.first_child()) {
        n = child;
        continue;
      }
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return places;
}

}  // namespace

bool read_plain(char* text, std::size_t size, XmlTree& tree, TextArena& arena) {
  try {
    PlainReader(text, size, tree, arena).read();
    return true;
  } catch (const Decline&) {
    tree.clear();
    return false;
  }
}

void read_with_pugixml(char* text, std::size_t size, XmlTree& tree, TextArena& arena) {
  pugi::xml_document doc;
  // Places count white space between markup, which element texts drop, so
  // a second reading that keeps it numbers the elements. Only documents the
  // plain reader declines come here.
  std::vector<std::uint32_t> places = element_places(std::string(text, size));
  pugi::xml_parse_result r = doc.load_buffer_inplace(text, size, kParseFlags, pugi::encoding_utf8);
  if (!r) invalid_xml(fmt::format("{} at byte {}", r.description(), r.offset));
  std::size_t roots = 0;
  for (auto n = doc.first_child(); n; n = n.next_sibling()) {
    switch (n.type()) {
      case pugi::node_doctype: invalid_xml("document type declarations are not allowed");
      case pugi::node_element: ++roots; break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (!trim(n.value()).empty()) invalid_xml("text outside the root element");
        break;
      default: break;
    }
  }
  if (roots != 1) invalid_xml("the document must have exactly one root element");
  const pugi::xml_node root = doc.document_element();
  if (pugixml_local_name(root) != "RegisterDescription") throw Error("expected GenICam RegisterDescription root");

  // Pre-order, each open element with the next of its children to look at.
  struct Open {
    pugi::xml_node next;
    std::uint32_t element;
  };
  auto place = [&](std::uint32_t element) { return element < places.size() ? places[element] : 0; };
  std::vector<Open> open;
  open.push_back(Open{root.first_child(), add_pugixml_element(root, place(0), tree, arena)});
  while (!open.empty()) {
    Open& top = open.back();
    while (top.next && top.next.type() != pugi::node_element) top.next = top.next.next_sibling();
    if (!top.next) {
      tree.elements[top.element].end = static_cast<std::uint32_t>(tree.elements.size());
      open.pop_back();
      continue;
    }
    const pugi::xml_node child = top.next;
    top.next = child.next_sibling();
    const auto index = static_cast<std::uint32_t>(tree.elements.size());
    add_pugixml_element(child, place(index), tree, arena);
    open.push_back(Open{child.first_child(), index});
  }
}

}  // namespace rudivedava::genicam::detail
