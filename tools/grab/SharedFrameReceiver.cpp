#include "tools/grab/SharedFrameReceiver.h"

#include "outputs/SharedFrame.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int readAttempts = 50;
constexpr uint32_t largestSide = 16384;

/** A read-only mapping of one shared picture, closed when it goes. */
struct Mapping
{
    int fd = -1;
    void* data = nullptr;
    size_t size = 0;

    explicit Mapping (const juce::String& objectName)
    {
        fd = ::shm_open (objectName.toRawUTF8(), O_RDONLY | O_CLOEXEC, 0);
        struct stat info {};
        if (fd < 0 || ::fstat (fd, &info) != 0 || (size_t) info.st_size < sizeof (SharedFrameHeader))
            return;
        size = (size_t) info.st_size;
        data = ::mmap (nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED)
            data = nullptr;
    }

    ~Mapping()
    {
        if (data != nullptr)
            ::munmap (data, size);
        if (fd >= 0)
            ::close (fd);
    }

    /** The header when the object is one of ours and its size matches what it says. */
    const SharedFrameHeader* header() const
    {
        const auto* h = static_cast<const SharedFrameHeader*> (data);
        if (h == nullptr || h->magic != SharedFrameHeader::magicValue || h->version != SharedFrameHeader::currentVersion
            || h->pixelFormat != SharedFrameHeader::formatRgba8 || h->width == 0 || h->height == 0
            || h->width > largestSide || h->height > largestSide || size < sharedFrameObjectSize (h->width, h->height))
            return nullptr;
        return h;
    }
};
} // namespace

juce::StringArray SharedFrameReceiver::listSenders()
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (sharedMemoryFolder), false,
                                                            juce::String (sharedFramePrefix) + "*", juce::File::findFiles))
    {
        Mapping mapping ("/" + entry.getFile().getFileName());
        // A sender whose process ended without releasing it (a crash) is not listed.
        if (const auto* h = mapping.header(); h != nullptr && isProcessAlive (h->ownerProcess))
            names.add (juce::String::fromUTF8 (h->senderName, (int) strnlen (h->senderName, sizeof (h->senderName))));
    }
    names.sort (true);
    return names;
}

juce::Image SharedFrameReceiver::readLatestFrame (const juce::String& senderName, uint64_t* frameNumber)
{
    Mapping mapping (sharedFrameObjectName (senderName));
    const auto* h = mapping.header();
    // A sender whose process is gone shows a frame that will never change: not a live picture.
    if (h == nullptr || ! isProcessAlive (h->ownerProcess) || h->frameCounter.load (std::memory_order_acquire) == 0)
        return {};

    const size_t bytes = (size_t) h->width * h->height * 4;
    const auto* buffers = static_cast<const uint8_t*> (mapping.data) + (sizeof (SharedFrameHeader) + 63) / 64 * 64;
    std::vector<uint8_t> copy (bytes);

    // Copy the front buffer; a sequence number that was odd or moved means the writer touched it: again.
    for (int attempt = 0; attempt < readAttempts; ++attempt)
    {
        const uint32_t front = h->frontBuffer.load (std::memory_order_acquire) & 1u;
        const uint64_t before = h->bufferSequence[front].load (std::memory_order_acquire);
        const uint64_t frame = h->frameCounter.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        std::memcpy (copy.data(), buffers + front * bytes, bytes);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (h->bufferSequence[front].load (std::memory_order_acquire) != before)
            continue;

        juce::Image image (juce::Image::ARGB, (int) h->width, (int) h->height, true);
        for (int y = 0; y < (int) h->height; ++y)
            for (int x = 0; x < (int) h->width; ++x)
            {
                const auto* p = copy.data() + ((size_t) y * h->width + (size_t) x) * 4;
                image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2], p[3]));
            }
        if (frameNumber != nullptr)
            *frameNumber = frame;
        return image;
    }
    return {};
}
