#pragma once
// The check that a directory holding private state (session descriptors,
// bookkeeping, saved stores) is really ours and closed to everyone else.

#include <filesystem>

namespace rudivedava::ipc {

// Reads the directory's own status without following a final symbolic link.
// A status failure is thrown as that operating-system error; a non-directory
// (a symbolic link included), a directory owned by another user, or one with
// any group or other permission bit is refused with a message naming the fix.
void check_private_dir(const std::filesystem::path& dir);

}  // namespace rudivedava::ipc
