#include "cli/destinations.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "match/match.hpp"
#include "utf8/utf8.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::cli {

namespace fs = std::filesystem;

json::Value destination_record(const destination::Destination& d) {
  json::Value record = json::Value::object();
  if (utf8::is_valid(d.name) && utf8::is_valid(d.path.native())) {
    record["kind"] = "folder";
    record["name"] = d.name;
    record["path"] = d.path.native();
  }
  record["location"] = utf8::lossy(d.describe());
  return record;
}

namespace {

json::Value add_folder(const DestinationCommand::AddFolder& add) {
  if (add.path.empty()) throw Error("cannot make an empty path absolute");
  std::error_code ec;
  const fs::path folder = fs::absolute(add.path, ec).lexically_normal();
  if (ec) throw Error::os(ec.value(), "cannot make " + add.path.string() + " absolute");
  const destination::Destination d{add.name, folder};
  d.validate();
  volumes::ensure_present(folder);
  fs::create_directories(folder, ec);
  if (ec) throw Error::os(ec.value()).context("cannot create " + folder.string());
  destination::save(d);
  return json::Value{{"destination", destination_record(d)}};
}

json::Value test(const std::string& name) {
  const destination::Destination d = destination::get(name);
  destination::test(d);
  json::Value free = nullptr;
  struct statvfs st{};
  if (::statvfs(d.path.c_str(), &st) == 0) free = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
  return json::Value{{"ok", true}, {"free_bytes", std::move(free)}, {"destination", destination_record(d)}};
}

}  // namespace

json::Value run_destination_command(const DestinationCommand& command) {
  using D = DestinationCommand;
  return match::match(
      command.value,
      [](const D::List&) {
        json::Value records = json::Value::array();
        for (const auto& d : destination::read().destinations) records.push_back(destination_record(d));
        return json::Value{{"destinations", std::move(records)}};
      },
      [](const D::AddFolder& add) { return add_folder(add); },
      [](const D::Remove& r) {
        return json::Value{{"removed", destination::remove(r.name).name}};
      },
      [](const D::Test& t) { return test(t.name); });
}

}  // namespace rudivedava::cli
