#pragma once

#include <QByteArray>

#include <cstddef>

namespace tarnwell::core {

// Buffers of tens of megabytes (a record's body, its ciphertext, its picture) are made once, at
// their whole size where it is known, and never copied to grow. They are not backed by huge pages:
// measured on a virtual machine, a program run after a pause (the command, the desktop's first
// open) took half as long again with them, though back-to-back runs were a little faster (fresh
// huge pages there seem to come from memory the host has taken back).

// A buffer of `size` bytes, not yet touched.
QByteArray largeBuffer(qsizetype size);

// Room for `extra` more bytes in a buffer that grows as its data arrives, whose whole size is not
// known (or not to be trusted) beforehand: its capacity at least doubles each time, so that it is
// seldom moved.
void reserveGrowing(QByteArray& buffer, qsizetype extra);

// A buffer that grew as its data came is complete: the room beyond its bytes is given back (a
// buffer of a megabyte or more shrinks in place). A wipe covers a buffer's whole room, and would
// otherwise bring up to as much untouched memory again into use.
void giveBackRoom(QByteArray& buffer);

// Makes buffers of a megabyte or more come straight from the system and go straight back to it
// when freed. The allocator would otherwise raise that bound each time such a buffer is freed and
// keep the memory for reuse, so that after one large record the program stays that much larger.
// Called once, early, by a program that handles large records.
void returnLargeBuffersToTheSystem();

// Hands the memory that freed buffers left behind back to the system; the allocator would keep it
// for reuse otherwise. For the moment a screen that held a large record has gone.
void releaseFreedMemory();

} // namespace tarnwell::core
