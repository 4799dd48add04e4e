#pragma once
// The argument records that several tools share, and the choice of the wait
// tool. The dataset open mode and export format are the dataset's own
// (dataset::OpenMode, dataset::ExportFormat).

#include <optional>
#include <string>

#include "json/record.hpp"
#include "tools/arguments/reader.hpp"

namespace rudivedava::tools {

namespace capture {
// One capture context tag; its contents are checked by the tag rules.
struct Tag {
  std::string key;
  std::string value;
  bool operator==(const Tag&) const = default;
};
const arguments::Record<Tag>& argument_record(const Tag*);
}  // namespace capture

namespace control {
// One value of set_camera_features; expect, when given, is compared with
// the live value before any write.
struct Setting {
  std::string feature;
  std::string value;
  std::optional<std::string> expect;
  bool operator==(const Setting&) const = default;
};
const arguments::Record<Setting>& argument_record(const Setting*);
}  // namespace control

namespace arguments {

// A part of the frame as fractions of its size.
struct RegionArg {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const RegionArg&) const = default;
};
const Record<RegionArg>& argument_record(const RegionArg*);

enum class WaitCondition : std::uint8_t { time, frames, auto_settled, job_done, recording_stopped, activity };
json::WordSet words_of(WaitCondition);

}  // namespace arguments

}  // namespace rudivedava::tools
