#include "media/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "sys/random.hpp"
#include "sys/text.hpp"

namespace rudivedava::media {

Error loopback_refusal(std::string_view purpose, int err) {
  const char* hint = err == EADDRINUSE      ? "; no local port is free for it"
                     : err == EADDRNOTAVAIL ? "; this computer has no loopback address 127.0.0.1"
                                            : "";
  return Error(fmt::format("cannot start {}: {}{}", purpose, std::strerror(err), hint));
}

LoopbackDoor open_loopback_door(std::string_view purpose) {
  LoopbackDoor door;
  door.listener = sys::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!door.listener) throw loopback_refusal(purpose, errno);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(door.listener.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(door.listener.get(), 8) != 0 ||
      ::getsockname(door.listener.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    throw loopback_refusal(purpose, errno);
  }
  door.port = ntohs(sa.sin_port);
  door.wake = sys::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!door.wake) throw loopback_refusal(purpose, errno);
  unsigned char token[16];
  if (!sys::fill_random(token, sizeof token)) throw loopback_refusal(purpose, errno != 0 ? errno : EIO);
  door.token = sys::hex(token, sizeof token);
  return door;
}

void stop_door_thread(std::atomic<bool>& stopping, const sys::Fd& wake, std::thread& thread) {
  stopping = true;
  const std::uint64_t one = 1;
  (void)!::write(wake.get(), &one, sizeof one);
  if (thread.joinable()) thread.join();
}

}  // namespace rudivedava::media
