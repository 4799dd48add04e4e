// Exporting one run's action log to a file a person chose: the records in
// log order as JSON Lines, in a new private file forced to storage.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "assistant/log/export.hpp"
#include "assistant/log/reader.hpp"
#include "scrub/scrub.hpp"
#include "sys/fd.hpp"

namespace rudivedava::assistant::log {
namespace {

void write_all(int fd, std::string_view bytes) {
  int err = 0;
  if (sys::try_write_all(fd, bytes.data(), bytes.size(), &err)) return;
  if (err != 0) throw Error::os(err);
  throw Error("failed to write whole buffer");
}

// Removes the file this export created, and only that one: a name someone
// replaced meanwhile is left alone.
void remove_created(const std::filesystem::path& path, const struct stat& created) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == created.st_dev && now.st_ino == created.st_ino)
    ::unlink(path.c_str());
}

}  // namespace

std::filesystem::path export_log(std::string_view run_id, const std::filesystem::path& path) {
  const std::vector<json::Value> records = read_log(run_id);
  const std::string& name = path.native();
  if (name.find('\0') != std::string::npos) throw Error("file name contained an unexpected NUL byte");

  sys::Fd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) throw Error::os(errno, name);
  struct stat created {};
  if (::fstat(file.get(), &created) != 0) {
    const int err = errno;
    ::unlink(name.c_str());
    throw Error::os(err, name);
  }
  try {
    // The creation mask may have taken the owner's bits too.
    if (::fchmod(file.get(), 0600) != 0) throw Error::os(errno);
    std::string line;
    for (const json::Value& record : records) {
      line.clear();
      json::write(line, record);
      line = scrub::scrubbed(line);
      line += '\n';
      write_all(file.get(), line);
    }
    sys::full_sync(file.get());
    if (::close(file.release()) != 0) throw Error::os(errno);
  } catch (const Error& e) {
    file.reset();
    remove_created(path, created);
    throw Error(e).context(name);
  }
  return path;
}

}  // namespace rudivedava::assistant::log
