#pragma once
// Reads of an open host file served from a read-only shared mapping of it,
// so that many small reads (a page of records spread over a large file)
// cost a copy each instead of a system call. The mapping shares the page
// cache with the file's writes, so it always sees what was written.
//
// A file that another program cuts short while it is open: its size is
// looked at again before a read when the last look is more than a
// millisecond old (and whenever a read reaches beyond the mapping), so the
// read ends where the file now ends; a page that vanished in between is
// caught (SIGBUS) and the read is left to the caller.
#include <cstddef>
#include <cstdint>

namespace dos {

struct FileMap {
  const uint8_t* data = nullptr;
  size_t size = 0;            // bytes mapped: the file's size when mapped
  int64_t checked_ns = 0;     // host monotonic time of the last size check
};

// Copies up to n bytes at offset into out. Returns true with the count in
// done (fewer than n at the end of the file) when the mapping served the
// read; false when it cannot (no mapping possible): the caller reads.
bool read_mapped(FileMap& map, int fd, uint64_t offset, void* out, size_t n, size_t& done);
// count runs of size bytes, each stride bytes after the one before, from
// offset into out one after the other, with one look at the file's size.
// true with the number of whole runs in runs, false as for read_mapped.
bool read_mapped_spaced(FileMap& map, int fd, uint64_t offset, size_t size, uint64_t stride, size_t count,
                        uint8_t* out, size_t& runs);
// Drops the mapping (before the file is closed).
void release(FileMap& map);

}  // namespace dos
