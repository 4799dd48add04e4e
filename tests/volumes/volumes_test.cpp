#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "statefile/test_support.hpp"
#include "volumes/volumes.hpp"

using namespace rudivedava;
namespace fs = std::filesystem;

namespace {

std::string user() { return ::getpwuid(::geteuid())->pw_name; }

const char* kListing =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "40 22 0:35 / /media/pat/Card rw,nosuid,nodev shared:20 - vfat /dev/sdb1 rw,fmask=0022\n"
    "41 22 0:36 / /media/pat/Old\\040Disk ro,nosuid - iso9660 /dev/sr0 ro\n"
    "42 22 0:37 / /mnt/share rw - cifs //nas/share rw,vers=3.0\n"
    "43 42 0:38 / /mnt/share ro - nfs4 nas:/x ro\n";

}  // namespace

TEST(Volumes, MountRootOfExternalPaths) {
  const std::string u = user();
  struct Case {
    std::string path;
    std::optional<std::string> root;
  };
  const Case cases[] = {
      {"/media/" + u + "/Card/DCIM/100", "/media/" + u + "/Card"},
      {"/run/media/" + u + "/Card/x", "/run/media/" + u + "/Card"},
      {"/mnt/share/a", "/mnt/share"},
      {"/mnt", std::nullopt},
      {"/media/" + u, std::nullopt},
      {"/media/someone-else-entirely/Card/x", std::nullopt},
      {"/home/x", std::nullopt},
      {"mnt/share", std::nullopt},
  };
  for (const auto& c : cases) {
    auto root = volumes::mount_root(c.path);
    EXPECT_EQ(root ? std::optional<std::string>(root->string()) : std::nullopt, c.root) << c.path;
  }
}

TEST(Volumes, AnUnpluggedVolumeIsRefusedAndOthersPassUnchecked) {
  const std::string card = "/media/" + user() + "/NoSuchCard-rdv";
  try {
    volumes::ensure_present(card + "/x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "external volume " + card + " is not mounted; reconnect it or choose another destination");
  }
  volumes::ensure_present("/home/anyone/captures");
  volumes::ensure_present("relative/path");
  EXPECT_EQ(volumes::install_location("/usr/bin/rudivedava"), volumes::InstallLocation::Elsewhere);
}

TEST(Volumes, MountTableLookups) {
  EXPECT_EQ(volumes::mount_options(kListing, "/media/pat/Card").value(), "vfat, rw, nosuid, nodev");
  EXPECT_EQ(volumes::mount_options(kListing, "/media/pat/Old Disk").value(), "iso9660, ro, nosuid");
  // The later mount at a point is the one on top.
  EXPECT_EQ(volumes::mount_options(kListing, "/mnt/share").value(), "nfs4, ro");
  EXPECT_FALSE(volumes::mount_options(kListing, "/media/pat"));
  EXPECT_TRUE(volumes::is_read_only("iso9660, ro, nosuid"));
  EXPECT_TRUE(volumes::is_read_only("hfs, local, read-only)"));
  EXPECT_FALSE(volumes::is_read_only("vfat, rw, nosuid, nodev"));
  EXPECT_FALSE(volumes::is_read_only("vfat, rw) ro"));
  EXPECT_EQ(volumes::kind_of("smbfs, rw"), "network");
  EXPECT_EQ(volumes::kind_of("fuse.sshfs, rw"), "network");
  EXPECT_EQ(volumes::kind_of("vfat, rw"), "removable");
  EXPECT_EQ(volumes::kind_of("msdos"), "removable");
}
