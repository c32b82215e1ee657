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

/** Moves the finished temporary file to the target; with keep, atomically refuses an existing target. */
bool moveIntoPlace (const char* temporary, const char* target, ExistingFile existing)
{
    if (existing == ExistingFile::replace)
        return ::rename (temporary, target) == 0;

    if (::renameat2 (AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // A file system without the no-replace rename: a hard link fails just as atomically on an existing name.
    if (::link (temporary, target) != 0)
        return false;
    ::unlink (temporary);
    return true;
}
} // namespace

bool writeFileAtomically (const juce::File& target, const void* data, size_t size, ExistingFile existing)
{
    if (target == juce::File())
        return false;

    const auto folder = target.getParentDirectory();
    // Joined as text: the temporary name must stay in the target's folder whatever the target is called.
    auto pattern = folder.getFullPathName() + juce::File::getSeparatorString() + temporaryFilePrefix
                   + target.getFileName() + ".XXXXXX";
    juce::HeapBlock<char> path (pattern.getNumBytesAsUTF8() + 1, true);
    pattern.copyToUTF8 (path, pattern.getNumBytesAsUTF8() + 1);

    const int fd = ::mkostemp (path, O_CLOEXEC);

    if (fd < 0)
        return false;

    ::fchmod (fd, 0644);
    const bool written = writeAll (fd, static_cast<const char*> (data), size) && ::fsync (fd) == 0;
    const bool closed = ::close (fd) == 0;

    if (! (written && closed) || ! moveIntoPlace (path, target.getFullPathName().toRawUTF8(), existing))
    {
        ::unlink (path);
        return false;
    }

    syncFolder (folder);
    return true;
}

int removeLeftoverTemporaryFiles (const juce::File& folder, int64_t minimumAgeMs)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return 0;

    const auto cutOff = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds ((juce::int64) minimumAgeMs);
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String (temporaryFilePrefix) + "*",
                                                            juce::File::findFiles))
        if (entry.getModificationTime() <= cutOff && entry.getFile().deleteFile())
            ++removed;
    return removed;
}

bool isTemporaryFileName (const juce::String& fileName)
{
    return fileName.startsWith (temporaryFilePrefix);
}
