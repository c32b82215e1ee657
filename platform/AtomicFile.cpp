#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }

        data += written;
        size -= (size_t) written;
    }
    return true;
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

bool writeFileAtomically (const juce::File& target, const void* data, size_t size)
{
    if (target == juce::File())
        return false;

    const auto folder = target.getParentDirectory();
    auto pattern = folder.getChildFile (temporaryFilePrefix + target.getFileName() + ".XXXXXX").getFullPathName();
    juce::HeapBlock<char> path (pattern.getNumBytesAsUTF8() + 1, true);
    pattern.copyToUTF8 (path, pattern.getNumBytesAsUTF8() + 1);

    const int fd = ::mkostemp (path, O_CLOEXEC);

    if (fd < 0)
        return false;

    ::fchmod (fd, 0644);
    const bool written = writeAll (fd, static_cast<const char*> (data), size) && ::fsync (fd) == 0;
    const bool closed = ::close (fd) == 0;

    if (! (written && closed) || ::rename (path, target.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (path);
        return false;
    }

    syncFolder (folder);
    return true;
}

bool isTemporaryFileName (const juce::String& fileName)
{
    return fileName.startsWith (temporaryFilePrefix);
}
