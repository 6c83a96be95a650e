// quorb-pdf-text <characters> [<file>]
//
// Prints the text of a PDF (the file, or the bytes on standard input), its pages joined by line
// breaks, read until the trimmed text is longer than <characters>, as UTF-8 of at most 8 MiB.
// Exits 1 when it is no readable PDF (one larger than 256 MiB, or one whose reading needs more
// than 512 MiB of memory, included), 2 on a wrong command line.
//
// Quorb runs it for a dropped PDF instead of reading the file itself: the PDF library may stay
// busy for good on a damaged file, and a process, unlike a thread, can be killed; nor does it
// bound what it allocates, and a process can be bounded.

#include "NoMemory.h"
#include "PdfText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most address space the reader holds, and so the most memory: a stream that inflates to a
// gigabyte grows the PDF library by a few hundred MB a second. Past it allocations fail, and the
// first that does ends the reading (NoMemory). Built without the sanitizers for this:
// AddressSanitizer reserves terabytes of address space, and has an allocator of its own.
// NoMemory::reason names it.
constexpr rlim_t maxMemoryBytes = rlim_t(512) << 20;
// A larger file is no document anyone drops to ask about.
constexpr qint64 maxInputBytes = qint64(256) << 20;

bool boundMemory() {
    quorb::lecture::NoMemory::watchNew();
    // A file that ends the reader at its bound is a damaged or hostile one: nothing to keep.
    const rlimit noCore{0, 0};
    rlimit memory{};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::getrlimit(RLIMIT_AS, &memory) != 0)
        return false;
    memory.rlim_max = std::min(memory.rlim_max, maxMemoryBytes);
    memory.rlim_cur = memory.rlim_max;
    return ::setrlimit(RLIMIT_AS, &memory) == 0;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The file as opened now, if it is a regular one within the bound: a FIFO or a device is refused
// before any read.
int openRegular(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxInputBytes) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Standard input copied into an anonymous file; -1 when it cannot be, or is too large.
int copyInput() {
    const int fd = ::memfd_create("pdf", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[65536];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (total += n) > maxInputBytes ||
            (n > 0 && !writeAll(fd, QByteArray::fromRawData(buffer, n)))) {
            ::close(fd);
            return -1;
        }
        if (n == 0)
            return fd;
    }
}

int fail(const char* why) {
    std::fprintf(stderr, "quorb-pdf-text: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long long enough = argc >= 2 ? std::strtoll(argv[1], &end, 10) : -1;
    if (argc < 2 || argc > 3 || !end || *end != '\0' || enough < 0) {
        std::fprintf(stderr, "usage: quorb-pdf-text <characters> [<file>]\n");
        return 2;
    }
    if (!boundMemory())
        return fail("could not bound its memory");
    QCoreApplication app(argc, argv);
    const int fd = argc == 3 ? openRegular(argv[2]) : copyInput();
    if (fd < 0) {
        return fail(argc == 3 ? "not a regular file of at most 256 MiB"
                              : "could not read the input, or it is larger than 256 MiB");
    }
    // Read through the descriptor: the file checked is the file read.
    const std::optional<QString> text =
        quorb::lecture::PdfText::read(QStringLiteral("/proc/self/fd/%1").arg(fd), enough);
    ::close(fd);
    if (!text)
        return fail("not a readable PDF");
    return writeAll(1, quorb::lecture::PdfText::bounded(*text)) ? 0 : 3;
}
