// The parent's shared file on a file system that cannot hold it: creation
// must fail, not leave a mapping whose first write faults the process.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "accel/helper.hpp"
#include "support.hpp"

using namespace rudivedava;
using namespace rudivedava::testing_support;

TEST(JpegHelperSharedFile, AFullFileSystemFailsCreationInsteadOfFaultingLater) {
  TempDir dir;
  const fs::path small = dir.path() / "small";
  fs::create_directory(small);
  // Exit codes of the child: 0 creation refused, 2 setup impossible here,
  // 3 created and written; a signal means the write faulted.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
      ::_exit(2);
    ::setenv("RUDIVEDAVA_SESSION_DIR", small.c_str(), 1);
    try {
      // Twice a 2 MiB image and 1 MiB: the image alone is more than the file system holds.
      accel::SharedBuffer buf = accel::SharedBuffer::create("__nvjpeg", 5 << 20, 2 << 20);
      std::memset(buf.bytes().data(), 0x5A, 2 << 20);
      ::_exit(3);
    } catch (const Error&) {
      ::_exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_FALSE(WIFSIGNALED(status)) << "the write into the mapping faulted with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a file the file system cannot hold was handed out";
}
