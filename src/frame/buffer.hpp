#pragma once
// Memory for converted images. A conversion streams tens of megabytes into
// its buffer, and on 4 KiB pages the processor walks the page tables anew
// for every 4 KiB it writes, and a fresh buffer faults in every 4 KiB: a
// 20 MP demosaic on one thread takes a fifth longer, and frame::rgb of one
// into a fresh output seven times as long. So a large buffer asks for
// 2 MiB pages before its first byte is written. The buffers stay plain
// byte vectors, as everything downstream takes them: their start is
// wherever the allocator puts it, and only the whole 2 MiB pages inside
// them are asked for, all but the partial first and last. Those get a
// fresh mapping of their own first: pages the heap hands out again were
// touched before and would stay small, so a long session would lose the
// gain to whatever it allocated and freed earlier.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rudivedava::frame {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// From here on a buffer holds at least one whole huge page wherever it
// starts.
inline constexpr std::size_t kLargeBufferBytes = std::size_t{4} << 20;

// n zero bytes; from kLargeBufferBytes on, the whole 2 MiB pages inside
// mapped afresh and asked for huge pages before the zeros are written.
Bytes output_bytes(std::size_t n);

// Asks for huge pages over the whole 2 MiB pages within [data, data + n).
// A hint: a kernel without them refuses, and nothing else notices. Pages
// already touched stay as they are.
void advise_huge_pages(std::uint8_t* data, std::size_t n);

}  // namespace rudivedava::frame
