#pragma once
// The peer lookup lives in sys (sys/peer.hpp), below every server that
// needs it; these names keep it reachable as the request interface's.

#include "sys/peer.hpp"

namespace rudivedava::ipc {

using sys::loopback_peer_uid;
using sys::owner_in_socket_table;

}  // namespace rudivedava::ipc
