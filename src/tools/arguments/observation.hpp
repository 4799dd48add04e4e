#pragma once
// The typed arguments of the observation, setup, live-view and dataset
// query tools, and their readers. Each reader holds the arguments against
// the tool's strict schema first and returns every issue of that check;
// only conforming arguments are read. A null leaves an optional field
// without a value: what that stands for, and every range, is the tool's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "tools/arguments/reader.hpp"
#include "tools/arguments/records.hpp"
#include "tools/catalogue.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::exec {
struct Checked;
}

namespace rudivedava::tools::arguments {

// get_overview, get_storage, list_destinations, get_dataset.
struct NoArgs {
  bool operator==(const NoArgs&) const = default;
};

struct ListCamerasArgs {
  bool discover = false;  // search first (needs a running session)
  bool include_simulated = false;
  bool operator==(const ListCamerasArgs&) const = default;
};

struct ListJobsArgs {
  std::optional<std::string> camera;  // none: every camera's
  bool operator==(const ListJobsArgs&) const = default;
};

struct FeaturesArgs {
  std::string camera;
  std::optional<std::string> search;               // part of a feature name
  std::optional<std::vector<std::string>> names;   // exact names; [] is not none
  bool operator==(const FeaturesArgs&) const = default;
};

struct InspectArgs {
  std::string camera;
  std::optional<std::int64_t> fresh;          // none: 1
  std::optional<std::int64_t> max_dimension;  // none: 1,024
  std::optional<RegionArg> region;            // none: the whole frame
  std::optional<bool> include_image;          // none: true
  bool operator==(const InspectArgs&) const = default;
};

struct WaitArgs {
  std::optional<std::string> camera;
  WaitCondition until = WaitCondition::time;
  std::string timeout;  // a duration text, read by the tool
  std::optional<std::int64_t> frames;
  std::optional<std::int64_t> job_id;
  bool operator==(const WaitArgs&) const = default;
};

// list_camera_setups.
struct ListArgs {
  std::optional<std::string> camera;  // none: the setups only
  bool operator==(const ListArgs&) const = default;
};

// preview_camera_setup and apply_camera_setup.
struct SetupArgs {
  std::string camera;
  std::string name;
  bool allow_other_model = false;
  bool operator==(const SetupArgs&) const = default;
};

// start_live_view and stop_live_view.
struct CameraArgs {
  std::string camera;
  bool operator==(const CameraArgs&) const = default;
};

struct QueryArgs {
  std::string sql;
  std::optional<std::uint32_t> limit;  // none: 100
  std::string timeout;
  bool operator==(const QueryArgs&) const = default;
};

const Record<NoArgs>& argument_record(const NoArgs*);
const Record<ListCamerasArgs>& argument_record(const ListCamerasArgs*);
const Record<ListJobsArgs>& argument_record(const ListJobsArgs*);
const Record<FeaturesArgs>& argument_record(const FeaturesArgs*);
const Record<InspectArgs>& argument_record(const InspectArgs*);
const Record<WaitArgs>& argument_record(const WaitArgs*);
const Record<ListArgs>& argument_record(const ListArgs*);
const Record<SetupArgs>& argument_record(const SetupArgs*);
const Record<CameraArgs>& argument_record(const CameraArgs*);
const Record<QueryArgs>& argument_record(const QueryArgs*);

template <class R>
using Read = Result<R, std::vector<Issue>>;

// Under the given tool's entry (its name and schema).
Read<NoArgs> parse_no_args(const ToolEntry& tool, const json::Value& args);
Read<ListCamerasArgs> parse_list_cameras_args(const ToolEntry& tool, const json::Value& args);
Read<ListJobsArgs> parse_list_jobs_args(const ToolEntry& tool, const json::Value& args);
Read<FeaturesArgs> parse_features_args(const ToolEntry& tool, const json::Value& args);
Read<InspectArgs> parse_inspect_args(const ToolEntry& tool, const json::Value& args);
Read<WaitArgs> parse_wait_args(const ToolEntry& tool, const json::Value& args);
Read<SetupArgs> parse_setup_args(const ToolEntry& tool, const json::Value& args);
// Always under list_camera_setups.
Read<ListArgs> parse_list_setups_args(const json::Value& args);
// Always under query_dataset.
Read<QueryArgs> parse_query_args(const json::Value& args);
// The checked call's arguments under `tool`; on a refusal its issues are
// added to the call and nothing is returned.
std::optional<CameraArgs> parse_camera_args(exec::Checked& checked, const ToolEntry& tool);

}  // namespace rudivedava::tools::arguments
