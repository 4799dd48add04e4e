#pragma once
// The capture engine's loop around the Namer, with exclusive creation
// standing in for the storage writer: a taken name is asked again.

#include <cerrno>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "naming/namer.hpp"

namespace rudivedava::scratch {

// Creates the next name of the plan with `content`; returns its path.
inline std::filesystem::path save_next(naming::Namer& namer, std::mutex& mutex, const naming::Plan& plan,
                                       const naming::Values& values, const std::string& content,
                                       naming::OnExists on_exists = naming::OnExists::fail) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::filesystem::path path;
    {
      std::lock_guard<std::mutex> hold(mutex);
      path = namer.candidate(plan, values, on_exists);
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw Error::os(errno, path.string());
    }
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      ::close(fd);
      throw Error("short write");
    }
    ::close(fd);
    return path;
  }
  throw Error("no name after 10000 attempts");
}

}  // namespace rudivedava::scratch
