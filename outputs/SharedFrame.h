#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>

/** The layout of a shared picture in POSIX shared memory, as our texture sharing publishes it: a header,
    then two pixel buffers. The writer fills the buffer readers are not pointed at and then points them
    at it; each buffer carries a sequence number that is odd while it is written, so a reader can tell a
    torn copy and read again. Pixels are RGBA8, rows stored top row first. */
struct SharedFrameHeader
{
    static constexpr uint32_t magicValue = 0x4b535446; // "KSTF"
    static constexpr uint32_t currentVersion = 1;
    static constexpr uint32_t formatRgba8 = 1;
    static constexpr uint32_t rowsTopFirst = 0;
    static constexpr size_t maximumNameBytes = 256;

    uint32_t magic;
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint32_t pixelFormat;
    uint32_t rowOrder;
    char senderName[maximumNameBytes];
    int32_t ownerProcess;                // the sender's process: a sender whose process is gone is stale
    std::atomic<uint64_t> frameCounter;  // frames published so far
    std::atomic<uint32_t> frontBuffer;   // 0 or 1: the buffer holding the latest complete frame
    std::atomic<uint64_t> bufferSequence[2];
};

static_assert (std::atomic<uint64_t>::is_always_lock_free, "shared counters must work across processes");

/** Prefix of the shared-memory objects of senders; the rest of the name is derived from the sender name. */
inline constexpr const char* sharedFramePrefix = "kestrin-share.";

/** The shared-memory object name ("/kestrin-share.<name with unsafe characters replaced>"). */
juce::String sharedFrameObjectName (const juce::String& senderName);

/** Bytes of the whole object for a picture of this size. */
size_t sharedFrameObjectSize (uint32_t width, uint32_t height);

/** The process that publishes the shared-memory object (given by its object name), or 0 when the object
    is missing or not a sender of ours. */
int32_t sharedFrameOwner (const juce::String& objectName);

/** True while the process runs (also when it belongs to another user). */
bool isProcessAlive (int32_t process);

/** Removes every sender object whose process has ended without removing it (a crash, a kill).
    Returns how many were removed. */
int removeStaleSharedFrames();

/** Where the system keeps POSIX shared-memory objects. */
inline constexpr const char* sharedMemoryFolder = "/dev/shm";
