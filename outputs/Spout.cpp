#include "outputs/Spout.h"

#include "outputs/SharedFrame.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace juce::gl;

namespace
{
constexpr int bytesPerPixel = 4;

size_t headerBytes()
{
    return (sizeof (SharedFrameHeader) + 63) / 64 * 64;
}

constexpr int maximumSenderSuffix = 16;
} // namespace

struct Spout::Impl
{
    juce::String senderName;
    juce::String publishedName; // senderName, or with a suffix when another process holds that name

    // The shared picture.
    int fd = -1;
    void* mapped = nullptr;
    size_t mappedSize = 0;
    uint32_t sharedWidth = 0, sharedHeight = 0;

    // Read-back on the OpenGL side: a framebuffer to read the texture through and a pixel buffer that
    // holds a frame's read-back until the next send collects it, a frame's time later.
    GLuint readFramebuffer = 0;
    GLuint pixelBuffer = 0;
    bool pixelBufferFilled = false;
    bool pixelBufferInverted = false;
    uint32_t pixelWidth = 0, pixelHeight = 0;

    ~Impl() { closeShared (true); }

    void closeShared (bool remove)
    {
        if (mapped != nullptr)
            ::munmap (mapped, mappedSize);
        if (fd >= 0)
            ::close (fd);
        // Only our own object is ever removed, never one another process publishes under the name.
        if (remove && fd >= 0 && publishedName.isNotEmpty())
            ::shm_unlink (sharedFrameObjectName (publishedName).toRawUTF8());
        mapped = nullptr;
        mappedSize = 0;
        fd = -1;
        sharedWidth = sharedHeight = 0;
    }

    /** Creates the shared picture, or replaces it when the size changed: a new object, so that readers
        still holding the old mapping never see it shrink under them. */
    bool openShared (uint32_t width, uint32_t height)
    {
        if (mapped != nullptr && width == sharedWidth && height == sharedHeight)
            return true;

        closeShared (true);
        const size_t size = sharedFrameObjectSize (width, height);
        if (! createUnderAFreeName() || ::ftruncate (fd, (off_t) size) != 0)
        {
            closeShared (true);
            return false;
        }
        mapped = ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
        {
            mapped = nullptr;
            closeShared (true);
            return false;
        }
        mappedSize = size;
        sharedWidth = width;
        sharedHeight = height;

        auto* header = new (mapped) SharedFrameHeader();
        header->magic = SharedFrameHeader::magicValue;
        header->version = SharedFrameHeader::currentVersion;
        header->width = width;
        header->height = height;
        header->pixelFormat = SharedFrameHeader::formatRgba8;
        header->rowOrder = SharedFrameHeader::rowsTopFirst;
        std::memset (header->senderName, 0, sizeof (header->senderName));
        publishedName.copyToUTF8 (header->senderName, sizeof (header->senderName) - 1);
        header->ownerProcess = (int32_t) ::getpid();
        header->frameCounter.store (0);
        header->frontBuffer.store (0);
        header->bufferSequence[0].store (0);
        header->bufferSequence[1].store (0);
        return true;
    }

    /** Creates the shared object under the sender name, or under the first of "name 2", "name 3" ...
        that no running process holds. Objects left by ended processes are removed first; a live
        sender of another process is never removed or overwritten. */
    bool createUnderAFreeName()
    {
        removeStaleSharedFrames();
        for (int suffix = 1; suffix <= maximumSenderSuffix; ++suffix)
        {
            const auto candidate = suffix == 1 ? senderName : senderName + " " + juce::String (suffix);
            fd = ::shm_open (sharedFrameObjectName (candidate).toRawUTF8(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
            if (fd >= 0)
            {
                publishedName = candidate;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    /** Copies a read-back frame (OpenGL rows, bottom first) into the buffer readers are not using. */
    void publish (const uint8_t* pixels, bool invert)
    {
        auto* header = static_cast<SharedFrameHeader*> (mapped);
        const uint32_t back = 1 - header->frontBuffer.load (std::memory_order_acquire);
        auto* target = static_cast<uint8_t*> (mapped) + headerBytes() + (size_t) back * sharedWidth * sharedHeight * bytesPerPixel;
        const size_t rowBytes = (size_t) sharedWidth * bytesPerPixel;

        header->bufferSequence[back].fetch_add (1, std::memory_order_acq_rel); // odd: being written
        std::atomic_thread_fence (std::memory_order_release);
        for (uint32_t row = 0; row < sharedHeight; ++row)
        {
            const uint32_t source = invert ? sharedHeight - 1 - row : row;
            std::memcpy (target + row * rowBytes, pixels + source * rowBytes, rowBytes);
        }
        header->bufferSequence[back].fetch_add (1, std::memory_order_release); // even: complete
        header->frontBuffer.store (back, std::memory_order_release);
        header->frameCounter.fetch_add (1, std::memory_order_release);
    }

    void deleteGlObjects()
    {
        if (readFramebuffer != 0)
            glDeleteFramebuffers (1, &readFramebuffer);
        if (pixelBuffer != 0)
            glDeleteBuffers (1, &pixelBuffer);
        readFramebuffer = 0;
        pixelBuffer = 0;
        pixelBufferFilled = false;
        pixelWidth = pixelHeight = 0;
    }

    void prepareGl (uint32_t width, uint32_t height)
    {
        if (readFramebuffer == 0)
            glGenFramebuffers (1, &readFramebuffer);
        if (pixelBuffer == 0 || width != pixelWidth || height != pixelHeight)
        {
            if (pixelBuffer == 0)
                glGenBuffers (1, &pixelBuffer);
            glBindBuffer (GL_PIXEL_PACK_BUFFER, pixelBuffer);
            glBufferData (GL_PIXEL_PACK_BUFFER, (GLsizeiptr) width * height * bytesPerPixel, nullptr, GL_STREAM_READ);
            glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
            pixelBufferFilled = false;
            pixelWidth = width;
            pixelHeight = height;
        }
    }
};

Spout::Spout() : impl (std::make_unique<Impl>())
{
}

Spout::~Spout() = default;

void Spout::SetSenderName (const char* name)
{
    impl->closeShared (true);
    impl->senderName = juce::String::fromUTF8 (name != nullptr ? name : "");
    impl->publishedName = {};
}

juce::String Spout::getPublishedName() const
{
    return impl->fd >= 0 ? impl->publishedName : juce::String();
}

bool Spout::SendTexture (juce::uint32 texture, juce::uint32 target, unsigned int width, unsigned int height, bool invert,
                         juce::uint32 hostFramebuffer)
{
    if (width == 0 || height == 0 || impl->senderName.isEmpty())
        return false;

    impl->prepareGl (width, height);

    // Publish the previous frame's read-back, which has had a frame's time to arrive ...
    bool published = false;
    glBindBuffer (GL_PIXEL_PACK_BUFFER, impl->pixelBuffer);
    if (impl->pixelBufferFilled && impl->openShared (width, height))
    {
        if (const auto* pixels = static_cast<const uint8_t*> (
                glMapBufferRange (GL_PIXEL_PACK_BUFFER, 0, (GLsizeiptr) width * height * bytesPerPixel, GL_MAP_READ_BIT)))
        {
            impl->publish (pixels, impl->pixelBufferInverted);
            published = true;
        }
        glUnmapBuffer (GL_PIXEL_PACK_BUFFER);
    }

    // ... then start this frame's into the same buffer.
    glBindFramebuffer (GL_FRAMEBUFFER, impl->readFramebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, (GLsizei) width, (GLsizei) height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    impl->pixelBufferFilled = true;
    impl->pixelBufferInverted = invert;

    glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, hostFramebuffer);
    return published;
}

void Spout::ReleaseSender()
{
    impl->closeShared (true);
    impl->deleteGlObjects();
}
