/*
 * Judges one request to create a folder destination and, if it holds, turns it into a command and
 * a new entry in the plan's state. Name, uniqueness and folder are judged together, so a single
 * check can report trouble with each. The record is built and validated only once those pass, and
 * the call, its summary and the state change only after that, so a refused call leaves the state
 * as it was.
 */
#include <cstdlib>

#include <fmt/format.h>

#include "destination/destination.hpp"
#include "storage/state.hpp"
#include "sys/text.hpp"
#include "tools/arguments/reader.hpp"
#include "tools/check/check.hpp"
#include "tools/text.hpp"
#include "tools/values/values.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools::destinations {

namespace {

struct FolderArgs {
  std::string name;
  std::string path;
};
constexpr arguments::Field<FolderArgs> kFolderFields[] = {
    arguments::field<&FolderArgs::name>("name"),
    arguments::field<&FolderArgs::path>("path"),
};
constexpr arguments::Record<FolderArgs> kFolderArgs{"FolderArgs", kFolderFields};
const arguments::Record<FolderArgs>& argument_record(const FolderArgs*) { return kFolderArgs; }

constexpr std::string_view kNameRule = "destination names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'";

// Plain ASCII ranges, not the locale, decide what a letter is, so "é" is refused at its first
// byte. The size counts bytes: 64 pass, 65 do not. Refusing a leading dot also rules out "." and
// "..".
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

// A variable set to nothing counts as unset and gives the fallback.
std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::move(fallback);
}

}  // namespace

void check_folder(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked) {
  (void)ctx;
  auto args = arguments::parse<FolderArgs>(*tools::entry("create_folder_destination"), checked.call.args);
  if (!args) {
    for (auto& i : args.error()) checked.issue(std::move(i));
    return;
  }
  if (!valid_name(args->name)) checked.issue(issue_for_field("name", sentence(kNameRule)));
  // The state also holds destinations added by earlier steps of the plan. ASCII case is ignored,
  // so "Backup" collides with "backup", and one match is enough for the issue.
  for (const auto& d : state.destinations) {
    if (sys::iequals_ascii(d.name, args->name)) {
      checked.issue(issue_for_field("name", "Choose a new destination name; this name is already in use."));
      break;
    }
  }
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env != nullptr ? std::string(home_env) : std::string("/");
  const std::string runtime = env_or("RUDIVEDAVA_SESSION_DIR", storage::default_state_dir().string());
  const std::string persistent = storage::state_dir().string();
  auto folder = values::folder_path(args->path, home, runtime, persistent);
  if (!folder) checked.issue(std::move(folder.error()));
  // The lines below dereference the folder unchecked, relying on its error having made the call
  // fail here.
  if (!checked.passes()) return;

  destination::Destination record{args->name, *folder};
  try {
    record.validate();
  } catch (const Error& refused) {
    checked.issue(issue_for_field("path", sentence(refused.text())));
    return;
  }
  checked.call.args["path"] = *folder;
  const std::string shown = redact::home_path(*folder);
  checked.summary = fmt::format("Create destination {} at {}.", args->name, shown);
  checked.folder = std::filesystem::path(*folder);
  context::DestinationInfo info;
  info.name = args->name;
  info.kind = "folder";
  info.location = shown;
  // The digest needs the record whole, so it is taken before the record moves into the command;
  // likewise the info is copied to the checked call before it moves into the state.
  info.digest = context::destination_digest(record);
  checked.destination = info;
  state.destinations.push_back(std::move(info));
  checked.commands.emplace_back(exec::Op::CreateDestination{std::move(record)});
}

}  // namespace rudivedava::tools::destinations
