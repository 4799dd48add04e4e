#pragma once
// The fixed list of the 32 agent tools through which the assistant, the
// `tools` command and the workbench's plan cards act on cameras, captures,
// storage and datasets. Nothing outside it can be proposed or run as a tool
// step. The table is data compiled into the program, in a fixed order; its
// users refer to entries and never copy them.

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <variant>

#include "json/json.hpp"

namespace rudivedava::tools {

// How far a tool's effect reaches. JSON: the word.
enum class Risk : std::uint8_t { observe, reversible, bounded, disruptive, human_only };
std::string_view risk_word(Risk r);

// The group of a tool, which chooses its checks. JSON: the word.
enum class ToolKind : std::uint8_t { read, control, capture, configure };
std::string_view tool_kind_word(ToolKind k);

struct ChoiceOption {
  std::string_view value;
  std::string_view label;  // shown only
};

// What a plan-card field holds; the alternatives stand in this order.
struct FieldKind {
  struct Camera {};       // a camera ID, selector or name
  struct Destination {};  // a saved destination's name; null: the capture folder
  struct Setup {};        // a saved camera setup's name
  struct Duration {};     // text with units, such as "90s" or "1h30m"
  struct Time {};         // "HH:MM" locally or RFC 3339 with its offset
  struct Integer {
    std::int64_t min;
    std::int64_t max;
  };
  struct Number {
    double min;
    double max;
  };
  struct Text {};
  struct FileName {};  // a file name, template or relative folder name
  struct Choice {
    std::span<const ChoiceOption> options;
  };
  struct Boolean {};
  struct Url {};       // a stream URL without credentials
  struct Folder {};    // an absolute folder, "~/" for the home folder
  struct Tags {};      // [{key, value}]
  struct TextList {};  // [text]
  struct Secret {};    // held apart from the arguments
  struct Settings {};  // [{feature, value, expect}]
  struct Region {};    // {x, y, width, height}

  using Variant = std::variant<Camera, Destination, Setup, Duration, Time, Integer, Number, Text, FileName, Choice, Boolean, Url,
                               Folder, Tags, TextList, Secret, Settings, Region>;
  Variant variant;

  template <class T>
  constexpr FieldKind(T kind) : variant(kind) {}
  template <class T>
  const T* as() const {
    return std::get_if<T>(&variant);
  }
};

// One argument as a person edits it in a plan card.
struct FieldSpec {
  FieldKind kind;
  std::string_view key;    // the key in the tool's arguments
  std::string_view label;  // caption
  std::string_view help;   // one line under the field
  bool optional = false;   // empty stands for null, the tool's default
  bool secret = false;     // entered in a secure field and sent apart, never an argument
};

struct ToolEntry {
  std::string_view name;         // lower-case words joined by "_"; the only key calls use
  std::string_view title;        // for cards, lists and approvals
  std::string_view description;  // shown to people and sent to models as written
  std::span<const FieldSpec> fields;
  json::Value (*schema)();  // builds the strict argument schema afresh
  Risk risk;
  ToolKind kind;
  bool needs_session;
  bool needs_vision;

  // {"kind","name","needs_session","needs_vision","risk","title"}
  json::Value index_json() const;
  // The compact form with "description" and "input_schema".
  json::Value description_json() const;
  // The strict argument schema, built once per process: checking a plan
  // holds every call against it, and the builders always give the same.
  const json::Value& argument_schema() const;
};

// The 32 entries in table order.
std::span<const ToolEntry> catalogue();

// The entry named exactly `name` (no trimming, no case folding), or null.
const ToolEntry* entry(std::string_view name);

inline constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

}  // namespace rudivedava::tools
