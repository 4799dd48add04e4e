#pragma once
// Random names: nonces for temporary files, reservations and shared buffers.

#include <cstddef>
#include <string>

namespace rudivedava::sys {

// Lower-case hexadecimal digits of `bytes` bytes (at most 256) from the
// system's entropy (getentropy), two digits per byte. A failure is thrown as
// Error::os(errno).
std::string random_hex(std::size_t bytes = 16);

// Fills `size` bytes from the system's entropy; false when it cannot.
bool fill_random(void* out, std::size_t size);

}  // namespace rudivedava::sys
