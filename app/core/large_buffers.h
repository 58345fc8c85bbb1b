#pragma once

#include <QByteArray>

#include <cstddef>

namespace tarnwell::core {

// Buffers of tens of megabytes (a record's body, its ciphertext, its picture) are cheap to fill
// but dear to touch for the first time: on a virtual machine every fresh 4 KiB page costs a fault
// of its own, several milliseconds per megabyte. Backing such buffers with huge pages, where the
// system offers them on request, cuts that cost by a factor of ten.

// Asks for huge pages behind the whole 2 MiB blocks of a buffer that has not been touched yet.
// Does nothing where the system has no such request, and for small buffers.
void adviseHugePages(void* data, std::size_t size);

// A buffer of `size` bytes, not yet touched, with huge pages asked for behind it.
QByteArray largeBuffer(qsizetype size);

// Room for `extra` more bytes in a buffer that grows as its data arrives, whose whole size is not
// known (or not to be trusted) beforehand: its capacity at least doubles each time, with huge
// pages asked for behind it, so that it is neither copied nor faulted in a small page at a time.
void reserveGrowing(QByteArray& buffer, qsizetype extra);

// Makes buffers of a megabyte or more come straight from the system and go straight back to it
// when freed. The allocator would otherwise raise that bound each time such a buffer is freed and
// keep the memory for reuse, so that after one large record the program stays that much larger.
// Called once, early, by a program that handles large records.
void returnLargeBuffersToTheSystem();

// Hands the memory that freed buffers left behind back to the system; the allocator would keep it
// for reuse otherwise. For the moment a screen that held a large record has gone.
void releaseFreedMemory();

} // namespace tarnwell::core
