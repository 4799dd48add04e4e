#pragma once
// The transport-neutral description of one camera feature.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genicam/node_kind.hpp"
#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::genicam {

struct FeatureInfo {
  std::string name;
  std::string display_name;
  FeatureKind kind;  // the node's GenICam element name
  std::optional<json::Value> value;
  bool writable = false;
  std::string description;
  std::optional<std::string> unit;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> inc;
  std::vector<std::string> choices;
  std::optional<std::string> error;

  bool is_command() const { return kind.is_command(); }
  // Whether the feature holds a setting that can be saved and put back.
  bool is_value() const { return kind.is_value(); }

  // Checks typed text before it is sent as a set; throws Error naming the feature.
  void validate_input(std::string_view text) const;

  json::Value to_value() const;
  void write(json::Writer& w) const;
  static FeatureInfo read(const json::In& in);
  static FeatureInfo from_value(const json::Value& v);
  static FeatureInfo from_slice(std::string_view text);
  // Feature lists: a JSON array of records.
  static std::vector<FeatureInfo> list_from_value(const json::Value& v);
  static std::vector<FeatureInfo> list_from_slice(std::string_view text);

  bool operator==(const FeatureInfo&) const = default;
};

}  // namespace rudivedava::genicam
