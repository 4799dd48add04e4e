#pragma once
// An access token from Google's gcloud tool: one child, bounded by a time
// limit (at most 10 s) and a stop flag, always reaped, its output read on a
// thread of the process's set.

#include <atomic>
#include <chrono>
#include <filesystem>

#include "error/error.hpp"
#include "runtime/threads.hpp"
#include "sys/secret.hpp"

namespace rudivedava::assistant::google {

inline constexpr std::string_view kGcloudFailed = "gcloud could not print an access token.";

// The printed token, trimmed and checked (1 to 16,384 bytes of 0x21-0x7E);
// every failure is kGcloudFailed.
Result<sys::SecretBuffer> run_gcloud_bounded(const std::filesystem::path& program, std::chrono::nanoseconds limit,
                                             const std::atomic<bool>& stop, runtime::Threads& threads);

// 1 to 16,384 bytes, each from 0x21 to 0x7E.
bool valid_access_token(std::string_view token);

}  // namespace rudivedava::assistant::google
