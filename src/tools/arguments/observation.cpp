/*
 * Binds the argument structs of the observing tools to the JSON keys they are read from. Each
 * field table pairs a key with a member, each record names its table, and the argument_record
 * overloads let the generic reader find the record from the struct's type alone. The parse
 * functions then only choose the struct and the tool entry; checking, reading and the wording of
 * issues happen in parse. The tables are constants, so calls share no changing state.
 */
#include "tools/arguments/observation.hpp"

#include "tools/exec/plan.hpp"

namespace rudivedava::tools::arguments {

namespace {

// With an empty field list, read_record refuses whatever key it meets, and an empty object reads
// as a default NoArgs.
constexpr Record<NoArgs> kNoArgs{"NoArgs", {}};
// Whether a key may be absent follows from the member's type, not from its initializer: both
// members are plain bool, so read_record needs both keys in the conformed arguments. The table's
// order is also the order of the keys listed in an unknown-field message.
constexpr Field<ListCamerasArgs> kListCamerasFields[] = {field<&ListCamerasArgs::discover>("discover"),
                                                         field<&ListCamerasArgs::include_simulated>("include_simulated")};
constexpr Record<ListCamerasArgs> kListCameras{"ListCamerasArgs", kListCamerasFields};
constexpr Field<ListJobsArgs> kListJobsFields[] = {field<&ListJobsArgs::camera>("camera")};
constexpr Record<ListJobsArgs> kListJobs{"ListJobsArgs", kListJobsFields};
// An empty "names" list is read as a present but empty vector, while null or a missing key leaves
// the member without a value.
constexpr Field<FeaturesArgs> kFeaturesFields[] = {field<&FeaturesArgs::camera>("camera"), field<&FeaturesArgs::search>("search"),
                                                   field<&FeaturesArgs::names>("names")};
constexpr Record<FeaturesArgs> kFeatures{"FeaturesArgs", kFeaturesFields};
// "region" is read through RegionArg's own record, so a fault inside it is reported on a path such
// as "region.x".
constexpr Field<InspectArgs> kInspectFields[] = {field<&InspectArgs::camera>("camera"), field<&InspectArgs::fresh>("fresh"),
                                                 field<&InspectArgs::max_dimension>("max_dimension"),
                                                 field<&InspectArgs::region>("region"),
                                                 field<&InspectArgs::include_image>("include_image")};
constexpr Record<InspectArgs> kInspect{"InspectArgs", kInspectFields};
// "until" is matched against the words of WaitCondition, and like "timeout" it must be present;
// the other three may be absent or null.
constexpr Field<WaitArgs> kWaitFields[] = {field<&WaitArgs::camera>("camera"), field<&WaitArgs::until>("until"),
                                           field<&WaitArgs::timeout>("timeout"), field<&WaitArgs::frames>("frames"),
                                           field<&WaitArgs::job_id>("job_id")};
constexpr Record<WaitArgs> kWait{"WaitArgs", kWaitFields};
constexpr Field<ListArgs> kListFields[] = {field<&ListArgs::camera>("camera")};
constexpr Record<ListArgs> kList{"ListArgs", kListFields};
constexpr Field<SetupArgs> kSetupFields[] = {field<&SetupArgs::camera>("camera"), field<&SetupArgs::name>("name"),
                                             field<&SetupArgs::allow_other_model>("allow_other_model")};
constexpr Record<SetupArgs> kSetup{"SetupArgs", kSetupFields};
constexpr Field<CameraArgs> kCameraFields[] = {field<&CameraArgs::camera>("camera")};
constexpr Record<CameraArgs> kCamera{"CameraArgs", kCameraFields};
// "limit" is held as 32 unsigned bits, so a whole number beyond 4294967295 fails in the reading
// even if the schema let it through.
constexpr Field<QueryArgs> kQueryFields[] = {field<&QueryArgs::sql>("sql"), field<&QueryArgs::limit>("limit"),
                                             field<&QueryArgs::timeout>("timeout")};
constexpr Record<QueryArgs> kQuery{"QueryArgs", kQueryFields};

// The name must be in the catalogue, because the lookup's result is dereferenced without a check;
// callers here pass fixed names.
const ToolEntry& known_tool(std::string_view name) { return *tools::entry(name); }

}  // namespace

// The pointer only selects the overload. read_value passes a null one, so none of these functions
// may dereference it.
const Record<NoArgs>& argument_record(const NoArgs*) { return kNoArgs; }
const Record<ListCamerasArgs>& argument_record(const ListCamerasArgs*) { return kListCameras; }
const Record<ListJobsArgs>& argument_record(const ListJobsArgs*) { return kListJobs; }
const Record<FeaturesArgs>& argument_record(const FeaturesArgs*) { return kFeatures; }
const Record<InspectArgs>& argument_record(const InspectArgs*) { return kInspect; }
const Record<WaitArgs>& argument_record(const WaitArgs*) { return kWait; }
const Record<ListArgs>& argument_record(const ListArgs*) { return kList; }
const Record<SetupArgs>& argument_record(const SetupArgs*) { return kSetup; }
const Record<CameraArgs>& argument_record(const CameraArgs*) { return kCamera; }
const Record<QueryArgs>& argument_record(const QueryArgs*) { return kQuery; }

Read<NoArgs> parse_no_args(const ToolEntry& tool, const json::Value& args) { return parse<NoArgs>(tool, args); }
Read<ListCamerasArgs> parse_list_cameras_args(const ToolEntry& tool, const json::Value& args) {
  return parse<ListCamerasArgs>(tool, args);
}
Read<ListJobsArgs> parse_list_jobs_args(const ToolEntry& tool, const json::Value& args) { return parse<ListJobsArgs>(tool, args); }
Read<FeaturesArgs> parse_features_args(const ToolEntry& tool, const json::Value& args) { return parse<FeaturesArgs>(tool, args); }
Read<InspectArgs> parse_inspect_args(const ToolEntry& tool, const json::Value& args) { return parse<InspectArgs>(tool, args); }
Read<WaitArgs> parse_wait_args(const ToolEntry& tool, const json::Value& args) { return parse<WaitArgs>(tool, args); }
Read<SetupArgs> parse_setup_args(const ToolEntry& tool, const json::Value& args) { return parse<SetupArgs>(tool, args); }
// The entry is fixed here, so both the schema applied and the tool name in a reading issue are
// those of list_camera_setups whatever the caller is doing.
Read<ListArgs> parse_list_setups_args(const json::Value& args) { return parse<ListArgs>(known_tool("list_camera_setups"), args); }
Read<QueryArgs> parse_query_args(const json::Value& args) { return parse<QueryArgs>(known_tool("query_dataset"), args); }

std::optional<CameraArgs> parse_camera_args(exec::Checked& checked, const ToolEntry& tool) {
  auto read = parse<CameraArgs>(tool, checked.call.args);
  if (read) return std::move(*read);
  // The issues are moved out one by one, which is fine because the failed result is dropped right
  // after.
  for (auto& issue : read.error()) checked.issue(std::move(issue));
  return std::nullopt;
}

}  // namespace rudivedava::tools::arguments
