/*
 * Does the pickers' slow work on files, volumes and the destination store. start_job runs a body
 * on a worker thread, and the functions below it are such bodies: they take plain values, touch no
 * picker, and turn store errors into an empty list, a text or a flag. The pickers' tick later
 * takes the answers through the Job handles.
 */
#include "gui/features/destinations/picker_jobs.hpp"

#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fmt/format.h>

#include "error/error.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::destinations {

namespace fs = std::filesystem;

void start_job(runtime::Threads* workers, std::function<void()> body, const std::function<void()>& ended) {
  // Without threads the end is reported before this returns, so the caller already holds an ended
  // job.
  if (!workers) return ended();
  try {
    // Both callables are owned by the lambda, since it outlives this call; `ended` is copied
    // because the catch below may still need it.
    workers->start("rudivedava-destination", [body = std::move(body), ended](std::stop_token) {
      try {
        body();
      } catch (...) {
        ended();  // the caller's case of a job that ended without answering
      }
    });
  } catch (const std::exception&) {
    ended();
  }
}

FileStamp file_stamp(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Stamp{std::pair<std::int64_t, std::int64_t>{st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
               static_cast<std::uint64_t>(st.st_size)};
}

std::vector<destination::Destination> read_list() {
  try {
    return destination::list();
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<ListAnswer> poll_list(const std::optional<FileStamp>& previous) {
  // The stamp is taken before the read: a write in between leaves an older stamp, so the next poll
  // sees a change and reads again.
  FileStamp now = file_stamp(destination::file_path());
  // A file that stays missing is reported once: `previous` then holds an empty stamp, which equals
  // the new empty one.
  if (previous && *previous == now) return std::nullopt;
  return ListAnswer{now, read_list()};
}

std::vector<volumes::Volume> poll_volumes() {
  if (std::getenv("RUDIVEDAVA_SCREENSHOT_SCENE")) return {};
  return volumes::list();
}

TestAnswer write_test(const destination::Destination& destination) {
  try {
    // This comes before the folder is made, or an unmounted drive's path would be created as an
    // ordinary folder.
    volumes::ensure_present(destination.path);
    std::error_code ec;
    // A folder the test had to make is said to be new: the person may have
    // mistyped its name.
    const bool created = fs::create_directories(destination.path, ec);
    if (ec) throw Error::os(ec.value(), fmt::format("create {}", destination.describe()));
    destination::test(destination);
    if (created) return {fmt::format("Created the folder, which is writable: {}", destination.describe()), false};
    return {fmt::format("Folder is writable: {}", destination.describe()), false};
  } catch (const Error& e) {
    return {e.text(), true};
  }
}

FolderStatus check_folder(const fs::path& folder) {
  FolderStatus status{folder, std::nullopt, true};
  struct statvfs sv {};
  // Widened before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000, too many for 32
  // bits.
  if (::statvfs(folder.c_str(), &sv) == 0) status.free = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
  try {
    volumes::ensure_present(folder);
  } catch (const Error&) {
    status.present = false;
  }
  return status;
}

std::optional<std::string> save_change(const destination::ChangedDestination& change) {
  try {
    destination::restore_selection(change);
    return std::nullopt;
  } catch (const Error& e) {
    return e.text();
  }
}

std::optional<std::string> remove_entry(const destination::Destination& entry) {
  try {
    destination::replace(entry, std::nullopt);
    return std::nullopt;
  } catch (const Error& e) {
    return e.text();
  }
}

Reverted revert_entry(const destination::RecordedChange& change, bool follow_preferred,
                      destination::Direction direction) {
  // A scratch state, so the worker shares nothing with the picker.
  destination::PickerState state;
  state.follow_preferred = follow_preferred;
  Reverted out;
  out.failure = destination::revert_change(state, change, direction);
  out.list = std::move(state.destinations);
  return out;
}

}  // namespace rudivedava::gui::features::destinations
