#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool isRegularAndSmallEnough (const struct stat& info, size_t maximumBytes)
{
    return S_ISREG (info.st_mode) && info.st_size >= 0 && (uint64_t) info.st_size <= (uint64_t) maximumBytes;
}

/** Reads until the end of the file or until more than maximumBytes have come; false on a read error. */
bool readAtMost (int fd, juce::MemoryBlock& bytes, size_t maximumBytes)
{
    bytes.setSize (maximumBytes + 1);
    size_t total = 0;
    while (total < bytes.getSize())
    {
        const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        total += (size_t) got;
    }
    bytes.setSize (total);
    return true;
}
} // namespace

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maximumBytes)
{
    if (file == juce::File())
        return std::nullopt;

    const auto pathName = file.getFullPathName();
    const auto* path = pathName.toRawUTF8();

    // Opening a FIFO waits for a writer and opening a device can have effects of its own: the kind is
    // checked before opening, and again on what was opened in case the path was replaced in between.
    struct stat info {};
    if (::stat (path, &info) != 0 || ! isRegularAndSmallEnough (info, maximumBytes))
        return std::nullopt;

    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    juce::MemoryBlock bytes;
    const bool read = ::fstat (fd, &info) == 0 && isRegularAndSmallEnough (info, maximumBytes) &&
                      readAtMost (fd, bytes, maximumBytes);
    ::close (fd);

    if (! read || bytes.getSize() > maximumBytes)
        return std::nullopt;
    return bytes;
}
