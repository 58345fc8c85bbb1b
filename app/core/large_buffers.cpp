#include "core/large_buffers.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnwell::core {

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
}

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // a hint: failure is harmless
    }
#endif
}

QByteArray largeBuffer(qsizetype size)
{
    QByteArray buffer;
    buffer.reserve(size);
    adviseHugePages(buffer.data(), static_cast<std::size_t>(size));
    buffer.resize(size);
    return buffer;
}

void returnLargeBuffersToTheSystem()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20); // a fixed bound: the allocator no longer moves it
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace tarnwell::core
