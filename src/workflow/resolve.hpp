#pragma once
// What a command names relative to the terminal it was typed in, made
// absolute before it reaches a session that may run in another folder:
// replay and file selectors, bare media paths, and the files an operation
// writes.

#include <filesystem>
#include <string>

#include "session_protocol/command.hpp"

namespace rudivedava::workflow {

// Rewrites a relative "file:" or "sim:replay:" selector, and a bare media
// path that exists, against `base`; every other selector stays as it is.
// Throws when the absolute form would not be valid UTF-8.
void resolve_selector(std::string& selector, const std::filesystem::path& base);

// Makes the relative output paths of the operation absolute against `dir`:
// capture and schedule outputs (not "-", not below a destination),
// recording files of forward, dataset files and export folders. Network
// targets stay untouched.
void resolve_outputs(session::SessionCommand& command, const std::filesystem::path& dir);

}  // namespace rudivedava::workflow
