#include "outputs/SharedFrame.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

juce::String sharedFrameObjectName (const juce::String& senderName)
{
    juce::String safe;
    for (auto c : senderName)
        safe << (juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '_' ? juce::String::charToString (c) : "_");
    return "/" + juce::String (sharedFramePrefix) + safe;
}

size_t sharedFrameObjectSize (uint32_t width, uint32_t height)
{
    const size_t header = (sizeof (SharedFrameHeader) + 63) / 64 * 64;
    return header + 2 * (size_t) width * height * 4;
}

int32_t sharedFrameOwner (const juce::String& objectName)
{
    const int fd = ::shm_open (objectName.toRawUTF8(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return 0;

    int32_t owner = 0;
    SharedFrameHeader header;
    // Read, not mapped: only the fixed fields before the atomics are needed.
    if (::pread (fd, &header, offsetof (SharedFrameHeader, frameCounter), 0) == (ssize_t) offsetof (SharedFrameHeader, frameCounter)
        && header.magic == SharedFrameHeader::magicValue && header.version == SharedFrameHeader::currentVersion)
        owner = header.ownerProcess;
    ::close (fd);
    return owner;
}

bool isProcessAlive (int32_t process)
{
    return process > 0 && (::kill (process, 0) == 0 || errno == EPERM);
}

int removeStaleSharedFrames()
{
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (sharedMemoryFolder), false,
                                                            juce::String (sharedFramePrefix) + "*", juce::File::findFiles))
    {
        const auto objectName = "/" + entry.getFile().getFileName();
        const auto owner = sharedFrameOwner (objectName);
        // An object that is not (yet) a complete sender may be one being created: it is left alone.
        if (owner > 0 && ! isProcessAlive (owner) && ::shm_unlink (objectName.toRawUTF8()) == 0)
            ++removed;
    }
    return removed;
}
