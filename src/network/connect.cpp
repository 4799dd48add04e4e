/*
 * Resolves a host name and connects to one of its addresses, both bounded by a deadline and an
 * optional stop flag. resolve answers numeric addresses itself and hands names to glibc's
 * asynchronous getaddrinfo_a, waiting in short steps. A request that cannot be cancelled in time
 * moves to g_abandoned, which later name lookups sweep. connect_first takes the resulting
 * addresses in order and gives each its own limit within the overall deadline.
 */
#include "network/connect.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

#include "sys/bounded_io.hpp"

namespace rudivedava::network {

namespace {

// Lookups that passed their deadline and could not be cancelled: their
// blocks stay valid until the resolver has finished with them. Process-wide,
// not the owner's: the C library's resolver thread belongs to the process
// and may still write to a block after the owner that asked has gone.
struct Lookup {
  // request points into these members, so a Lookup must not move or change while the resolver
  // works; unique_ptr keeps its address fixed when ownership passes to g_abandoned.
  std::string host, service;
  addrinfo hints{};
  gaicb request{};
};
std::mutex g_lookups_mutex;
std::list<std::unique_ptr<Lookup>> g_abandoned;

void sweep_abandoned() {
  std::lock_guard lock(g_lookups_mutex);
  for (auto it = g_abandoned.begin(); it != g_abandoned.end();) {
    // Any other status means the resolver is done with the block, so it and its result may be
    // freed.
    if (::gai_error(&(*it)->request) != EAI_INPROGRESS) {
      if ((*it)->request.ar_result) ::freeaddrinfo((*it)->request.ar_result);
      it = g_abandoned.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<Address> literal(const std::string& host, std::uint16_t port) {
  // Both pointers view the same storage; the family that parses sets the length and the ss_family
  // that connect_first passes to socket.
  Address a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    a.length = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    a.length = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  a.text = host;
  return a;
}

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }
// How long one wait may last before the stop flag is looked at again.
Clock::duration slice(const std::atomic<bool>* stop) {
  return stop != nullptr ? Clock::duration(std::chrono::milliseconds(100)) : Clock::duration::max();
}

std::string numeric_host(const sockaddr* sa, socklen_t len) {
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return host;
}

}  // namespace

Result<std::vector<Address>, LookupFailure> resolve(const std::string& host, std::uint16_t port,
                                                    Clock::time_point deadline, const std::atomic<bool>* stop) {
  if (auto a = literal(host, port)) return std::vector<Address>{std::move(*a)};
  sweep_abandoned();
  auto lookup = std::make_unique<Lookup>();
  lookup->host = host;
  lookup->service = std::to_string(port);
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->service.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[1] = {&lookup->request};
  if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return unexpected(LookupFailure::not_started);
  while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
    const auto now = Clock::now();
    if (now >= deadline || stopped(stop)) break;
    // A wait of 1.5 s becomes 1 second and 500,000,000 nanoseconds. Signals and early wake-ups
    // need no handling, since the loop asks gai_error again.
    const auto left = std::chrono::ceil<std::chrono::nanoseconds>(std::min<Clock::duration>(deadline - now, slice(stop)));
    timespec ts{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
    const gaicb* wait_list[1] = {&lookup->request};
    ::gai_suspend(wait_list, 1, &ts);
  }
  const int rc = ::gai_error(&lookup->request);
  if (rc == EAI_INPROGRESS) {
    // Once cancelled, the block is free to go with lookup; in any other case the resolver may
    // still hold it, so it is parked.
    if (::gai_cancel(&lookup->request) != EAI_CANCELED) {
      std::lock_guard lock(g_lookups_mutex);
      g_abandoned.push_back(std::move(lookup));
    }
    return unexpected(LookupFailure::timed_out);
  }
  // Owns the result before rc is tested, so it is freed on each way out.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> result(lookup->request.ar_result, ::freeaddrinfo);
  if (rc != 0 || result == nullptr) return unexpected(LookupFailure::not_found);
  std::vector<Address> out;
  for (const addrinfo* ai = result.get(); ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address a;
    std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    a.text = numeric_host(ai->ai_addr, ai->ai_addrlen);
    out.push_back(std::move(a));
  }
  if (out.empty()) return unexpected(LookupFailure::not_found);
  return out;
}

Result<sys::Fd, ConnectFailure> connect_first(const std::vector<Address>& addresses, Clock::time_point deadline,
                                              Clock::duration each, const std::atomic<bool>* stop) {
  // Returned as it stands, without error or address, when the list is empty.
  ConnectFailure last;
  for (const Address& a : addresses) {
    const auto now = Clock::now();
    if (now >= deadline || stopped(stop)) return unexpected(ConnectFailure{std::nullopt, a.text});
    const auto limit = std::min<Clock::duration>(deadline - now, each);
    sys::Fd fd(::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
      last = ConnectFailure{errno, a.text};
      continue;
    }
    int err = 0;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0) {
      err = errno;
      // A connect broken off by a signal goes on in the background, so EINTR is waited for like
      // EINPROGRESS.
      if (err == EINPROGRESS || err == EINTR) {
        pollfd p{fd.get(), POLLOUT, 0};
        const auto until = Clock::now() + limit;
        int r = 0;
        for (;;) {
          const auto now_then = Clock::now();
          // Subtracting keeps the comparison in range: without a stop flag slice is the largest
          // duration, and adding it to the current time would overflow.
          r = sys::poll_until(&p, 1, until - now_then > slice(stop) ? now_then + slice(stop) : until);
          if (r != 0 || stopped(stop) || Clock::now() >= until) break;
        }
        // Time or the stop flag ended the wait; the check at the loop's top decides whether
        // another address is tried.
        if (r == 0) {
          last = ConnectFailure{std::nullopt, a.text};
          continue;
        }
        // Writable only means the attempt is over; SO_ERROR holds its result, 0 for success.
        socklen_t len = sizeof err;
        if (r < 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
    if (err == 0) return fd;
    last = ConnectFailure{err, a.text};
  }
  return unexpected(last);
}

}  // namespace rudivedava::network
