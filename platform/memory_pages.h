// Large blocks of memory taken straight from the system's pages.
#pragma once

#include <cstddef>

namespace plat {

// The size of a huge page: blocks of a multiple of it may be laid on huge
// pages where the system offers them.
inline constexpr std::size_t kHugePageSize = 2 * 1024 * 1024;

// `size` bytes of zeroed read-write memory, its pages made present at once
// (cheaper than a fault per page while it is written); nullptr when the
// system has none. A size that is a multiple of kHugePageSize is aligned to
// it and advised to be backed by huge pages.
void *map_pages(std::size_t size);

// Returns a block of map_pages of the same size.
void unmap_pages(void *block, std::size_t size);

}  // namespace plat
