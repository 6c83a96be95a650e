// The reader allocates in three ways, and each one stops it where an allocation fails:
// - operator new, for the C++ objects of the PDF library and of Qt: the new-handler.
// - The PDF library's own allocator, which holds most of a document's data, takes its pages
//   straight from mmap and aborts when one is refused: no new-handler and no malloc sees that.
//   This program's mmap, to which the library's calls are bound (the dynamic linker takes the
//   executable's definition first), stops the reader when the kernel refuses the memory.
// - malloc, calloc and realloc, for the libraries that the PDF library and Qt use (zlib, FreeType,
//   the image decoders, OpenMP's runtime) and for Qt's containers (which throw std::bad_alloc on a
//   null): this program's, around the C library's own, whose memory and free() they share. As
//   operator new takes its memory from malloc, its failures stop the reader here already.
// The C library's own use of mmap (malloc's large blocks, thread stacks) does not come through
// here: malloc's failures are seen by its caller's malloc, above.
//
// No system header that declares these functions is included here: under a 64-bit file offset
// setting they would name other symbols.

#include "NoMemory.h"

#include <cerrno>
#include <cstddef>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorb::lecture::NoMemory {

void stop() {
    [[maybe_unused]] const ssize_t written = ::write(2, reason, sizeof reason - 1);
    ::_exit(1);
}

void watchNew() {
    std::set_new_handler([] { stop(); });
}

} // namespace quorb::lecture::NoMemory

extern "C" {

void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;

void* malloc(std::size_t size) noexcept {
    void* block = __libc_malloc(size);
    if (!block && size != 0)
        quorb::lecture::NoMemory::stop();
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    void* block = __libc_calloc(count, size);
    if (!block && count != 0 && size != 0)
        quorb::lecture::NoMemory::stop();
    return block;
}

// realloc to size 0 frees the block and gives null.
void* realloc(void* block, std::size_t size) noexcept {
    void* moved = __libc_realloc(block, size);
    if (!moved && size != 0)
        quorb::lecture::NoMemory::stop();
    return moved;
}

void* mmap64(void* address, std::size_t length, int protection, int flags, int fd,
             long offset) noexcept {
    const long mapped = ::syscall(SYS_mmap, address, length, protection, flags, fd, offset);
    if (mapped == -1 && errno == ENOMEM)
        quorb::lecture::NoMemory::stop();
    return reinterpret_cast<void*>(mapped);
}

void* mmap(void* address, std::size_t length, int protection, int flags, int fd,
           long offset) noexcept {
    return mmap64(address, length, protection, flags, fd, offset);
}

} // extern "C"
