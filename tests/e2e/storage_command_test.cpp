// The storage command from the shell: the quota for people and scripts,
// saving a policy with its option rules, and the workspace confirmation.

#include <gtest/gtest.h>

#include <string>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

TEST_F(Executable, StorageShowsTheQuotaAndSavesACheckedPolicy) {
  Outcome human = run({"storage"});
  ASSERT_EQ(human.status, 0) << human.err;
  EXPECT_TRUE(human.out.starts_with("Using 0 B of 10 GiB (0 of 10000 files) · when full: stop")) << human.out;
  EXPECT_TRUE(human.out.ends_with("\nUse storage --json for full details.\n")) << human.out;

  // An age limit without permission to delete is refused and nothing is saved.
  Outcome refused = run({"storage", "configure", "--max-age", "7d"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "rudivedava: --max-age requires --delete-oldest or a saved delete-oldest policy\n");

  Outcome saved = run({"storage", "configure", "--max-space", "1GiB", "--max-age", "7d", "--delete-oldest"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(saved.out.starts_with("Saved the storage policy.\nUsing 0 B of 1 GiB (0 of 10000 files) · when full: delete-oldest"))
      << saved.out;
  EXPECT_NE(saved.out.find("\nFiles older than 168h are removed.\n"), std::string::npos) << saved.out;

  // The saved age stays, so a later stop policy must drop it explicitly.
  Outcome keeps = run({"--json", "storage", "configure", "--on-full", "stop"});
  EXPECT_EQ(keeps.status, 1);
  EXPECT_EQ(json::parse(keeps.out)["error"]["message"], "--max-age requires --delete-oldest or a saved delete-oldest policy");
  Outcome dropped = run({"--json", "storage", "configure", "--on-full", "stop", "--no-max-age"});
  ASSERT_EQ(dropped.status, 0) << dropped.err;

  Outcome status = run({"--json", "storage", "status"});
  ASSERT_EQ(status.status, 0) << status.err;
  json::Value policy = json::parse(status.out)["result"]["policy"];
  EXPECT_EQ(policy["max_bytes"], 1ull << 30);
  EXPECT_EQ(policy["on_full"], "stop");
  EXPECT_TRUE(policy["max_age_seconds"].is_null());
}

TEST_F(Executable, WorkspaceRemovalNeedsConfirmationFirst) {
  Outcome r = run({"--json", "storage", "task-data", "remove", "r-1"});
  EXPECT_EQ(r.status, 2);
  json::Value error = json::parse(r.out)["error"];
  EXPECT_EQ(error["code"], "usage");
  EXPECT_EQ(error["message"], "Confirm this exact permanent workspace removal with --confirmed-by-user.");
}

}  // namespace
}  // namespace rudivedava
