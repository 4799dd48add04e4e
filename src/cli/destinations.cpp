/*
 * Runs the parsed destination subcommands (list, add folder, remove, test) and describes their
 * results as JSON records. run_destination_command picks a handler by the variant held in the
 * command, and the handlers leave stored destinations to the destination module. Destinations
 * shown to the user pass through destination_entry, while record_of links each result type to its
 * constexpr field table. Failures detected here are thrown as Error rather than returned.
 */
#include "cli/destinations.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "json/fields.hpp"
#include "match/match.hpp"
#include "utf8/utf8.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::cli {

namespace fs = std::filesystem;

namespace {

constexpr auto kOptional = json::Presence::optional;
// Shared by kind, name and path, which destination_entry leaves unset together when the text is
// not valid UTF-8.
constexpr auto kOmitted = json::Omit::when_empty;

constexpr json::Field<DestinationEntry> kEntryFields[] = {
    json::field<&DestinationEntry::kind>("kind", kOptional, kOmitted),
    json::field<&DestinationEntry::name>("name", kOptional, kOmitted),
    json::field<&DestinationEntry::path>("path", kOptional, kOmitted),
    json::field<&DestinationEntry::location>("location"),
};
constexpr json::Record<DestinationEntry> kEntry{"struct DestinationEntry", kEntryFields};

constexpr json::Field<DestinationList> kListFields[] = {json::field<&DestinationList::destinations>("destinations")};
constexpr json::Record<DestinationList> kList{"struct DestinationList", kListFields};

constexpr json::Field<DestinationAdded> kAddedFields[] = {json::field<&DestinationAdded::destination>("destination")};
constexpr json::Record<DestinationAdded> kAdded{"struct DestinationAdded", kAddedFields};

constexpr json::Field<DestinationRemoved> kRemovedFields[] = {json::field<&DestinationRemoved::removed>("removed")};
constexpr json::Record<DestinationRemoved> kRemoved{"struct DestinationRemoved", kRemovedFields};

constexpr json::Field<DestinationTested> kTestedFields[] = {
    json::field<&DestinationTested::destination>("destination"),
    json::field<&DestinationTested::free_bytes>("free_bytes"),
    json::field<&DestinationTested::ok>("ok"),
};
constexpr json::Record<DestinationTested> kTested{"struct DestinationTested", kTestedFields};

DestinationAdded add_folder(const DestinationCommand::AddFolder& add) {
  if (add.path.empty()) throw Error("cannot make an empty path absolute");
  std::error_code ec;
  // Relative input is resolved against the current working directory, then dots are folded
  // textually without following symlinks: /a/b/../c becomes /a/c.
  const fs::path folder = fs::absolute(add.path, ec).lexically_normal();
  if (ec) throw Error::os(ec.value(), "cannot make " + add.path.string() + " absolute");
  const destination::Destination d{add.name, folder};
  d.validate();
  // Must precede create_directories, which creates every missing parent as well.
  volumes::ensure_present(folder);
  // A folder that already exists is not an error here; ec is set only on real failures.
  fs::create_directories(folder, ec);
  if (ec) throw Error::os(ec.value()).context("cannot create " + folder.string());
  // Saving comes last, so a failure in any earlier step leaves no new entry stored.
  destination::save(d);
  return DestinationAdded{destination_entry(d)};
}

DestinationTested test(const std::string& name) {
  const destination::Destination d = destination::get(name);
  destination::test(d);
  std::optional<std::uint64_t> free;
  struct statvfs st{};
  // Free space is best effort: if statvfs fails, free stays empty and the test still returns a
  // result. Both factors are widened before multiplying, so 1000 blocks of 4096 bytes give 4096000
  // without 32-bit overflow.
  if (::statvfs(d.path.c_str(), &st) == 0) free = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
  return DestinationTested{destination_entry(d), free};
}

}  // namespace

// The pointer only selects the overload and is never read; the returned tables have static
// storage, so the references stay valid.
const json::Record<DestinationEntry>& record_of(const DestinationEntry*) { return kEntry; }
const json::Record<DestinationList>& record_of(const DestinationList*) { return kList; }
const json::Record<DestinationAdded>& record_of(const DestinationAdded*) { return kAdded; }
const json::Record<DestinationRemoved>& record_of(const DestinationRemoved*) { return kRemoved; }
const json::Record<DestinationTested>& record_of(const DestinationTested*) { return kTested; }

DestinationEntry destination_entry(const destination::Destination& d) {
  DestinationEntry entry;
  // One invalid string drops all three fields, leaving location, in lossy form, as the only
  // description.
  if (utf8::is_valid(d.name) && utf8::is_valid(d.path.native())) {
    entry.kind = "folder";
    entry.name = d.name;
    entry.path = d.path.native();
  }
  entry.location = utf8::lossy(d.describe());
  return entry;
}

DestinationResult run_destination_command(const DestinationCommand& command) {
  using D = DestinationCommand;
  return match::match<DestinationResult>(
      command.value,
      [](const D::List&) {
        DestinationList list;
        for (const auto& d : destination::read().destinations) list.destinations.push_back(destination_entry(d));
        return list;
      },
      [](const D::AddFolder& add) { return add_folder(add); },
      [](const D::Remove& r) { return DestinationRemoved{destination::remove(r.name).name}; },
      [](const D::Test& t) { return test(t.name); });
}

}  // namespace rudivedava::cli
