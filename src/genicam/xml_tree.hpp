#pragma once
// The element tree the exact reading builds a node map from: elements in
// document order with their attributes and the first run of text inside
// each, every text a view into the map's own copy of the description
// (decoded in place by pugixml) or into its text blocks. pugixml reads the
// text and gives the exact error for a bad document; the one-pass reader
// (map_reader.cpp) leaves it every text it does not read as pugixml does.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::genicam::detail {

// The part of a qualified name after its last colon.
inline std::string_view local_name(std::string_view qualified) {
  // Names are short: a plain loop beats a library call.
  for (std::size_t i = qualified.size(); i > 0; --i) {
    if (qualified[i - 1] == ':') return qualified.substr(i);
  }
  return qualified;
}

// Throws the reason wrapped as "invalid GenICam XML".
[[noreturn]] void invalid_xml(std::string reason);

// Appends texts to blocks that never move; `blocks` owns them.
class TextArena {
 public:
  explicit TextArena(std::vector<std::unique_ptr<char[]>>& blocks) : blocks_(blocks) {}
  // The parts joined; empty texts take no room.
  std::string_view store(std::initializer_list<std::string_view> parts);

 private:
  std::vector<std::unique_ptr<char[]>>& blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

struct XmlAttribute {
  std::string_view name;  // qualified
  std::string_view value;
};

struct XmlElement {
  const char* name;  // qualified
  const char* text;
  std::uint32_t name_size;
  std::uint32_t text_size;
  std::uint32_t attributes;  // the first, in XmlTree::attributes
  std::uint32_t attribute_count;
  std::uint32_t end;  // one past the last element inside
  // The element's place among the document's nodes: the document is 0;
  // comments and processing instructions before the root, the root, and
  // every element, run of text (white space included), comment and
  // processing instruction inside it take one place each.
  std::uint32_t position;
  std::uint32_t local;  // where the local name starts within the name (past the last colon)
  bool simple;          // holds nothing but text
};

struct XmlTree {
  // In document order: the root is 0 and the elements inside element i
  // are i + 1 up to its end.
  std::vector<XmlElement> elements;
  std::vector<XmlAttribute> attribute_list;

  std::string_view name(std::uint32_t i) const { return {elements[i].name, elements[i].name_size}; }
  // The name's part after its last colon, found once by the reader.
  std::string_view local_name(std::uint32_t i) const {
    const XmlElement& e = elements[i];
    return {e.name + e.local, e.name_size - e.local};
  }
  // The first run of text children (text and CDATA), trimmed; empty when the
  // first child is not text.
  std::string_view text(std::uint32_t i) const { return {elements[i].text, elements[i].text_size}; }
  std::span<const XmlAttribute> attributes(std::uint32_t i) const {
    return {attribute_list.data() + elements[i].attributes, elements[i].attribute_count};
  }
  // The first attribute with that qualified name.
  const XmlAttribute* attribute(std::uint32_t i, std::string_view qualified) const;
  // Child elements: for (c = first_child(i); c != end(i); c = next_sibling(c)).
  static std::uint32_t first_child(std::uint32_t i) { return i + 1; }
  std::uint32_t next_sibling(std::uint32_t c) const { return elements[c].end; }
  std::uint32_t end(std::uint32_t i) const { return elements[i].end; }
};

// The smallest attribute name given twice, if any (pugixml accepts
// duplicates; the node map does not).
std::optional<std::string_view> duplicate_attribute(std::span<const XmlAttribute> attributes);

// Reads `text[0, size)` with pugixml, in place, refusing what the node map
// refuses: reader errors, document type declarations, several roots, text
// outside the root, a root other than RegisterDescription.
void read_with_pugixml(char* text, std::size_t size, XmlTree& tree, TextArena& arena);

}  // namespace rudivedava::genicam::detail
