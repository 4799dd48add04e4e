#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "statefile/test_support.hpp"
#include "volumes/volumes.hpp"

using namespace rudivedava;
namespace fs = std::filesystem;

TEST(VolumeMounts, ListsMountedWritableVolumesSortedByName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a private mount namespace (root)";
  rdv_test::TempDir tmp;
  fs::path root = fs::canonical(tmp.path());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Everything happens in a mount namespace of the child's own.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
    for (const char* name : {"beta", "Alpha", "alpha", "ro", "plain"}) fs::create_directory(root / name);
    for (const char* name : {"beta", "Alpha", "alpha", "ro"}) {
      if (::mount("tmpfs", (root / name).c_str(), "tmpfs", name == std::string("ro") ? MS_RDONLY : 0, "size=1m") != 0) _exit(3);
    }
    auto list = volumes::list_in({root}, volumes::mount_listing());
    std::vector<std::string> names;
    for (const auto& v : list) {
      names.push_back(v.name);
      if (v.kind != "removable" || v.total_bytes == 0 || v.path != root / v.name) _exit(4);
    }
    // "plain" is not a mount and "ro" is read-only; alpha and Alpha keep directory order.
    if (names.size() != 3 || names[2] != "beta") _exit(5);
    std::sort(names.begin(), names.begin() + 2);
    if (names[0] != "Alpha" || names[1] != "alpha") _exit(6);
    // Without a mount table every mount counts as removable and none as read-only.
    if (volumes::list_in({root}, "").size() != 4) _exit(7);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "mount namespaces unavailable here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

TEST(VolumeMounts, ABindMountOfTheSameFileSystemCountsAsMounted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a private mount namespace (root)";
  rdv_test::TempDir tmp;
  fs::path root = fs::canonical(tmp.path());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
    fs::create_directory(root / "source");
    fs::create_directory(root / "disk");
    fs::create_directory(root / "plain");
    // Same file system, so the device number does not change.
    if (::mount((root / "source").c_str(), (root / "disk").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(3);
    if (!volumes::is_mounted(root / "disk")) _exit(4);
    if (volumes::is_mounted(root / "plain")) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "mount namespaces unavailable here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}
