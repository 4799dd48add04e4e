/*
 * Reduces a status reading to the three fields that identities compare.
 */
#include "storage_identity/identity.hpp"

namespace rudivedava::storage {

Identity Identity::from_metadata(const statefile::Status& status) {
  return Identity{status.device, status.inode, status.created_ns};
}

}  // namespace rudivedava::storage
