#include "core/large_buffers.h"

#include <algorithm>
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
constexpr std::uintptr_t kPage = 4096;
} // namespace

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < kHugePage) {
        return;
    }
    // The whole pages the buffer lies in: a buffer this large is a mapping of its own, and advice on
    // all of it leaves it one piece, which the system can still move in one go when it grows
    // (advice on a part would cut it in pieces, and growing it would then copy it).
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size + kPage - 1) & ~(kPage - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // a hint: failure is harmless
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

void reserveGrowing(QByteArray& buffer, qsizetype extra)
{
    const qsizetype needed = buffer.size() + extra;
    if (needed <= buffer.capacity()) {
        return;
    }
    const qsizetype room = std::max({needed, 2 * buffer.capacity(), qsizetype{1} << 20});
    buffer.reserve(room); // a buffer of a megabyte or more is moved by the system, not copied
    adviseHugePages(buffer.data(), static_cast<std::size_t>(room));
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
