#pragma once
// Output texts turned into file names that never overwrite: the plan made
// once per request, and the allocator that proposes the next free name.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error/error.hpp"
#include "json/record.hpp"
#include "naming/naming.hpp"

namespace rudivedava::naming {

// What a capture does when its single output name is taken.
struct OnExists {
  enum Value : std::uint8_t { fail, number };
  Value value = fail;

  constexpr OnExists() = default;
  constexpr OnExists(Value v) : value(v) {}
  // "fail" or "number"; any other word is refused naming both.
  static OnExists from_name(std::string_view word);
  // The word, or an object with that single key and no value.
  static OnExists deserialize(const json::In& in);
  std::string_view word() const;
  // The choice's help text on the command line.
  std::string_view help() const;
  constexpr bool operator==(const OnExists&) const = default;
};

// What an output text means for one request.
class Plan {
 public:
  enum class Kind : std::uint8_t { standard_output, single_file, folder, template_text };

  // Reads the output's status (links followed) only to see whether a text
  // without placeholders names an existing directory.
  Plan(std::string_view output, std::uint32_t frame_count, std::string_view extension);
  // A plan of the numbered-template form for a template text as it stands.
  static Plan numbered_template(std::string text);

  Kind kind() const { return kind_; }
  // The file path, the folder path or the template text.
  const std::string& text() const { return text_; }
  const std::string& extension() const { return extension_; }
  // For messages: "-", the path, the folder or the template.
  std::string describe() const;
  // True for a single file and for a template of literals and {frame} only.
  bool is_static() const;
  // True when the text holds the {seq} placeholder, which numbers past
  // names already taken.
  bool has_seq() const { return text_.find("{seq}") != std::string::npos; }

 private:
  Plan() = default;
  Kind kind_ = Kind::standard_output;
  std::string text_;
  std::string extension_;
};

// Proposes names; its owner shares it between threads behind a mutex. It
// remembers per folder and pattern the last number it gave, so a folder is
// listed once per pattern, not once per frame.
class Namer {
 public:
  static constexpr std::size_t kMaxPatterns = 256;

  // The next name for the plan that nothing exists under. The name is only
  // a proposal: exclusive creation decides, and a numbered plan asked again
  // after losing a race proposes a later number.
  std::filesystem::path candidate(const Plan& plan, const Values& values, OnExists on_exists);

  std::size_t patterns() const { return last_.size(); }

 private:
  friend std::optional<std::uint32_t> peek_next(std::string_view, std::string_view, const NamingTime&);
  struct Proposal {
    std::string path;
    std::optional<std::uint32_t> number;
  };
  Proposal propose(const Plan& plan, const Values& values, OnExists on_exists);

  std::map<std::pair<std::string, std::string>, std::uint32_t> last_;
};

// Nothing exists under the path (a dangling link counts as something):
// success; taken: storage's output-exists error; otherwise a message asking
// to check directory permissions.
void check_free(const std::filesystem::path& path);
// True when the error or any of its causes is storage's output-exists error.
bool is_exists(const Error& error);

// The {seq} number the next capture with this template would take, for a
// template that parses, holds {seq} and no tag; otherwise nothing.
std::optional<std::uint32_t> peek_next(std::string_view text, std::string_view camera_label,
                                       const NamingTime& time);

}  // namespace rudivedava::naming
