#pragma once
// Admission: no byte of a capture, recording or export reaches the disk
// before its output is admitted against the requested and the saved policy
// and the free-space floor, under the storage manager lock, and recorded as
// a reservation in the ledger. The admitted output comes back as a
// StorageWriter that may write at most the reserved number of bytes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/free_space/free_space.hpp"
#include "storage/manager.hpp"
#include "storage/host.hpp"
#include "storage/namespaces.hpp"
#include "storage/output_directory/output_directory.hpp"
#include "storage/policy.hpp"
#include "storage/writer.hpp"

namespace rudivedava::storage {

// How an output's reserved bytes were sized: the whole file's length, or a
// streamed output's maximum file size. It only chooses the wording of
// messages.
enum class Sizing : std::uint8_t { whole_file, streamed };

// Admits one new output file and returns its writer, positioned at the start
// of the new, empty file. `anchored` is set for exports and workspace copies
// (the file is created inside that folder through its descriptor). `host`
// gives the disk figures and the task namespace guard.
StorageWriter reserve(Ledgers& ledgers, const std::filesystem::path& state_dir, const std::filesystem::path& output,
                      const StoragePolicy& policy, std::uint64_t bytes,
                      const output_directory::OutputDirectory& anchored = nullptr, Sizing sizing = Sizing::whole_file,
                      const Host& host = {});

// A streaming writer of at most max_bytes in the storage state directory.
StorageWriter create_writer(Ledgers& ledgers, const std::filesystem::path& output, const StoragePolicy& policy,
                            std::uint64_t max_bytes, const Host& host = {});

struct Saved {
  std::string sha256;
  std::uint64_t bytes = 0;
  std::vector<Removal> removed;  // older outputs retention deleted to admit this one
};
// Saves a whole file as a new output (never over an existing one).
Saved save_bytes(Ledgers& ledgers, std::string_view bytes, const std::filesystem::path& output,
                 const StoragePolicy& policy, const Host& host = {});

// The admission loop: returns when the output fits, with the owned files it
// deleted on the way (delete-oldest); may change the stalled list.
std::vector<Removal> make_room(Locked& held, const StoragePolicy& policy, std::uint64_t bytes,
               const std::filesystem::path& parent, std::optional<std::uint64_t> device, bool streaming,
               const Host& host = {});

struct PreparedOutput {
  std::filesystem::path parent;  // canonical
  std::filesystem::path target;  // canonical parent joined with the name
};
// Checks the name, the volume, creates missing directories and resolves the
// parent.
PreparedOutput prepare_output(const std::filesystem::path& output);

// Creates a new 0600 file named by one ordinary component inside an anchored
// directory (no final link, close-on-exec). Returns the fd.
int create_anchored_file(int directory_fd, std::string_view name);

// Bytes available to the user on the file system holding the path or its
// nearest existing ancestor, or nothing.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path, const Host& host = {});

// The host's disk figures for a path: its probe, or statvfs.
std::optional<DiskSpace> disk_space(const std::filesystem::path& path, const Host& host = {});

}  // namespace rudivedava::storage
