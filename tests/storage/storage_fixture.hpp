#pragma once
// A private storage state directory and a capture folder per test, with
// RUDIVEDAVA_SESSION_DIR pointing at the state directory, a fake disk that
// always has room unless a test says otherwise, and ledgers of its own (so
// nothing is kept from another test).
//
// The fixture's own reserve, create_writer, save_bytes, free_bytes,
// quota_status, configure_policy and open_ledger pass its ledgers and Host
// (the fake disk and any namespace hooks a test sets); inside a test they
// hide the library's. forget_cached_ledgers makes the test act as a fresh
// process.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "statefile/test_support.hpp"
#include "storage/admission.hpp"
#include "storage/manager.hpp"
#include "storage/status.hpp"
#include "storage/writer.hpp"

namespace rdv_test {

class StorageTest : public ::testing::Test {
 protected:
  StorageTest()
      : env_("RUDIVEDAVA_SESSION_DIR", (tmp_.path() / "state").string()),
        state_(tmp_.path() / "state"),
        captures_(tmp_.path() / "captures") {
    std::filesystem::create_directories(captures_);
    roomy_disk();
  }

  // A disk of 1 TiB with 900 GiB free.
  void roomy_disk() { disk(1ull << 40, 900ull << 30); }
  void disk(std::uint64_t total, std::uint64_t available) {
    host_.disk = [total, available](const std::filesystem::path&) {
      return std::optional<rudivedava::storage::DiskSpace>({total, available});
    };
  }

  rudivedava::storage::StorageWriter reserve(
      const std::filesystem::path& state_dir, const std::filesystem::path& output,
      const rudivedava::storage::StoragePolicy& policy, std::uint64_t bytes,
      const rudivedava::storage::output_directory::OutputDirectory& anchored = nullptr,
      rudivedava::storage::Sizing sizing = rudivedava::storage::Sizing::whole_file) const {
    return rudivedava::storage::reserve(ledgers_, state_dir, output, policy, bytes, anchored, sizing, host_);
  }
  rudivedava::storage::StorageWriter create_writer(const std::filesystem::path& output,
                                                   const rudivedava::storage::StoragePolicy& policy,
                                                   std::uint64_t max_bytes) const {
    return rudivedava::storage::create_writer(ledgers_, output, policy, max_bytes, host_);
  }
  rudivedava::storage::Saved save_bytes(std::string_view bytes, const std::filesystem::path& output,
                                        const rudivedava::storage::StoragePolicy& policy) const {
    return rudivedava::storage::save_bytes(ledgers_, bytes, output, policy, host_);
  }
  std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) const {
    return rudivedava::storage::free_bytes(path, host_);
  }
  rudivedava::json::Value quota_status() const { return rudivedava::storage::quota_status(ledgers_, host_); }
  rudivedava::json::Value configure_policy(const rudivedava::storage::StoragePolicy& policy) const {
    return rudivedava::storage::configure_policy(ledgers_, policy, host_);
  }

  std::filesystem::path capture(const std::string& name) const { return captures_ / name; }
  rudivedava::storage::Locked open_ledger(const std::filesystem::path& dir) const {
    return rudivedava::storage::open_ledger(ledgers_, dir);
  }
  rudivedava::storage::Locked open() const { return open_ledger(state_); }
  void forget_cached_ledgers() const { ledgers_.forget(); }
  std::size_t entry_count() const { return open().entries().size(); }

  // A finished output as the writer leaves it: a file with its ledger entry
  // (not yet pushed). `created` orders retention.
  rudivedava::storage::Entry finished(const std::string& name, const std::string& content,
                                      std::uint64_t created = 1000) const {
    auto path = capture(name);
    write_file(path, content);
    auto st = rudivedava::statefile::status(path, rudivedava::statefile::Follow::no).value();
    rudivedava::storage::Entry e;
    e.id = rudivedava::storage::reservation_nonce();
    e.path = path.native();
    e.base = std::filesystem::canonical(captures_).native();
    e.path = (std::filesystem::path(e.base) / name).native();
    e.identity = rudivedava::storage::Identity::from_metadata(st);
    e.created = created;
    e.bytes = content.size();
    e.sha256 = rudivedava::storage::file_sha256(path);
    e.modified_ns = st.modified_ns;
    return e;
  }
  // Pushes entries and journals them.
  void record(std::vector<rudivedava::storage::Entry> entries) const {
    auto held = open();
    for (auto& e : entries) held.push(std::move(e));
    rudivedava::storage::append_journal(held);
  }

  mutable rudivedava::storage::Ledgers ledgers_;
  rudivedava::storage::Host host_;
  TempDir tmp_;
  ScopedEnv env_;
  std::filesystem::path state_;
  std::filesystem::path captures_;
};

using rdv_fixtures::error_of;

inline rudivedava::storage::StoragePolicy policy_with(std::uint64_t max_bytes, std::uint32_t max_files,
                                                      const char* on_full = "stop") {
  rudivedava::storage::StoragePolicy p;
  p.max_bytes = max_bytes;
  p.max_files = max_files;
  p.on_full = on_full;
  return p;
}

}  // namespace rdv_test
