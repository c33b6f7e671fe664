// Page blocks from VirtualAlloc. Large pages need a privilege a service
// rarely holds, so huge-page blocks are ordinary committed pages here.
#include <windows.h>

#include "platform/memory_pages.h"

namespace plat {

void *map_pages(std::size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void unmap_pages(void *block, std::size_t) { VirtualFree(block, 0, MEM_RELEASE); }

}  // namespace plat
