#include "core/large_buffers.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnwell::core {

QByteArray largeBuffer(qsizetype size)
{
    return QByteArray(size, Qt::Uninitialized);
}

void reserveGrowing(QByteArray& buffer, qsizetype extra)
{
    const qsizetype needed = buffer.size() + extra;
    if (needed <= buffer.capacity()) {
        return;
    }
    const qsizetype room = std::max({needed, 2 * buffer.capacity(), qsizetype{1} << 20});
    buffer.reserve(room); // a buffer of a megabyte or more is moved by the system, not copied
}

void giveBackRoom(QByteArray& buffer)
{
    buffer.squeeze();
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
