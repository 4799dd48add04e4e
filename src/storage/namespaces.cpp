/*
 * Decides whether an output would land in a reserved task namespace, and turns namespace entries
 * into status rows. The guard makes the output absolute, resolves it through its nearest existing
 * ancestor, collects the identities of the existing directories on that path, and then compares
 * both results with the namespace entries. Apart from reading the current directory, its disk
 * questions go through the probe; the rows come from the ledger entries alone.
 */
#include "storage/namespaces.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "storage_identity/paths.hpp"

namespace rudivedava::storage::namespace_ {

namespace fs = std::filesystem;

namespace {

class SystemProbe final : public GuardProbe {
 public:
  Result<std::string> real_path(const std::string& path) const override {
    // realpath reads up to the first NUL, so a string with one inside would be answered for a
    // shorter path.
    if (path.find('\0') != std::string::npos) return unexpected(Error::os(EINVAL));
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return unexpected(Error::os(errno));
    return std::string(buf);
  }
  Result<statefile::Status> status(const fs::path& path) const override {
    return statefile::status(path, statefile::Follow::no);
  }
};

bool has_namespaces(std::span<const Entry> entries) {
  return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.namespace_.has_value(); });
}

// The output through its nearest existing ancestor: the real path of that
// ancestor followed by the names that do not exist yet.
std::string resolve(const std::string& absolute, const GuardProbe& probe) {
  std::string current = absolute;
  std::vector<std::string> missing;
  for (;;) {
    auto real = probe.real_path(current);
    if (real) {
      std::string out = *real;
      // The names were collected from the end upwards, so they are joined in reverse: for /a/b/c/d
      // with only /a/b existing and leading to /x, missing is d, c and the result is /x/c/d.
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (out.empty() || out.back() != '/') out.push_back('/');
        out += *it;
      }
      return out;
    }
    if (real.error().os_error() != ENOENT) {
      throw std::move(real).error().context("resolve output path before namespace guard");
    }
    // realpath also gives ENOENT for a link whose target is missing. Walking on would keep the
    // link's own name in the result, although a file created through it would land at the target.
    if (auto st = probe.status(current); st && st->is_symlink()) {
      throw Error("cannot resolve a dangling task namespace alias");
    }
    auto name = paths::last(current);
    auto parent = paths::parent(current);
    if (!name || !paths::is_plain(*name) || !parent || parent->empty()) {
      throw Error("output path has no existing ancestor");
    }
    missing.emplace_back(*name);
    current = *parent;
  }
}

// Identities of the deepest existing directory of the path and of every
// directory above it, up to the root.
std::vector<Identity> ancestor_identities(const std::string& resolved, const GuardProbe& probe) {
  std::vector<Identity> out;
  // Names of the missing tail fail the status call and are passed over, so the walk can start at
  // the full path.
  std::optional<std::string> current = resolved;
  // A status that cannot be read counts as not a directory.
  while (current && !current->empty()) {
    auto st = probe.status(*current);
    if (st && st->is_directory()) out.push_back(Identity::from_metadata(*st));
    current = paths::parent(*current);
  }
  return out;
}

}  // namespace

const GuardProbe& system_probe() {
  static const SystemProbe probe;
  return probe;
}

void guard_output(std::span<const Entry> entries, const fs::path& output, const GuardProbe& probe) {
  if (!has_namespaces(entries)) return;
  if (output.empty()) throw Error::os_message(EINVAL, "cannot make an empty path absolute");
  std::string absolute;
  if (output.is_absolute()) {
    absolute = output.native();
  } else {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) throw Error::os(ec.value());
    absolute = (cwd / output).native();
  }
  const std::string resolved = resolve(absolute, probe);
  const std::vector<Identity> identities = ancestor_identities(resolved, probe);
  for (const auto& e : entries) {
    if (!e.namespace_) continue;
    bool inside = paths::starts_with(resolved, e.path);
    // A pending entry is matched by path alone; its identity is left out of the comparison.
    bool same_directory = e.namespace_->phase != Phase::pending &&
                          std::find(identities.begin(), identities.end(), e.identity) != identities.end();
    if (inside || same_directory) {
      throw Error(
          "output belongs to a reserved task namespace; ordinary writable dataset and capture operations are refused");
    }
  }
}

json::Value status_rows(std::span<const Entry> entries) {
  json::Value rows = json::Value::array();
  for (const auto& e : entries) {
    if (!e.namespace_) continue;
    json::Value row = json::Value::object();
    // The amount recorded as reserved in the ledger; nothing is measured on disk.
    row["allocated_bytes"] = e.reserved;
    row["id"] = e.id;
    row["logical_extent_cap"] = e.namespace_->cap;
    row["owner_live"] = e.lease.has_value();
    row["path"] = e.path;
    row["phase"] = std::string(phase_name(e.namespace_->phase));
    row["release"] = kReleaseSentence;
    row["uncertain"] = e.namespace_->uncertain;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace rudivedava::storage::namespace_
