#include "feed/CacheFileWriter.h"
#include "feed/WaveformCache.h"
#include "feed/WaveformRequests.h"
#include "feed/WaveformTransfers.h"
#include "feed/WireFormat.h"
#include "platform/AtomicFile.h"
#include "tests/support/Pack.h"
#include "tools/wire/DatagramWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
const std::string key = "0123456789abcdef0123456789abcdef";

std::vector<uint8_t> bytesOf (const std::string& text)
{
    return { text.begin(), text.end() };
}

class WaveformTransfersTest : public ::testing::Test
{
protected:
    juce::TemporaryFile temp;
    juce::File folder = temp.getFile().getChildFile ("cache");
    WaveformTransfers transfers { folder };
    int stored = 0;

    void SetUp() override { transfers.onStored = [this] { ++stored; }; }
    void TearDown() override { temp.getFile().deleteRecursively(); }

    void raw (const std::vector<uint8_t>& datagram) { transfers.handleRawWaveformChunk (datagram.data(), datagram.size()); }
    void packed (const std::vector<uint8_t>& datagram) { transfers.handlePackedWaveformChunk (datagram.data() + 1, datagram.size() - 1); }

    std::string fileText (const std::string& name) const
    {
        return folder.getChildFile (name).loadFileAsString().toStdString();
    }

    int filesInFolder() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); }
};

std::vector<uint8_t> rawChunk (const std::string& name, uint64_t total, uint32_t order, const std::string& data)
{
    return encodeRawChunk (name, total, order, reinterpret_cast<const uint8_t*> (data.data()), data.size());
}

std::vector<uint8_t> packedChunk (const std::string& hash, uint64_t total, uint32_t order, const std::vector<uint8_t>& data)
{
    return encodePackedChunk (hash, total, order, data.data(), data.size());
}
} // namespace

TEST_F (WaveformTransfersTest, RawChunksJoinInOrderAndDuplicatesDoNotCount)
{
    raw (rawChunk (key, 9, 2, "ghi"));
    raw (rawChunk (key, 9, 0, "abc"));
    raw (rawChunk (key, 9, 0, "XYZ")); // repeats order 0: ignored, not counted
    EXPECT_EQ (stored, 0);
    EXPECT_EQ (transfers.transfersInProgress(), 1u);
    raw (rawChunk (key, 9, 1, "def"));

    EXPECT_EQ (stored, 1);
    EXPECT_EQ (fileText (key), "abcdefghi");
    EXPECT_EQ (transfers.transfersInProgress(), 0u);
    EXPECT_EQ (transfers.bytesHeld(), 0u);
    EXPECT_EQ (filesInFolder(), 1) << "no temporary file is left beside it";
}

TEST_F (WaveformTransfersTest, PackedChunksJoinAndTheAssembledPayloadNamesTheFile)
{
    const auto chunks = encodePackedChunks ("track-name", bytesOf ("waveform file bytes"), 7);
    ASSERT_GE (chunks.size(), 3u);
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
        packed (*it);
    packed (chunks[0]); // after completion: starts a new transfer, which never completes
    EXPECT_EQ (stored, 1);
    EXPECT_EQ (fileText ("track-name"), "waveform file bytes");
}

TEST_F (WaveformTransfersTest, ExistingFileIsNotRewrittenNorNotified)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile (key).replaceWithText ("old"));
    ASSERT_TRUE (folder.getChildFile ("packed").replaceWithText ("old"));

    raw (rawChunk (key, 3, 0, "new"));
    for (const auto& chunk : encodePackedChunks ("packed", bytesOf ("new"), 100))
        packed (chunk);

    EXPECT_EQ (stored, 0);
    EXPECT_EQ (fileText (key), "old");
    EXPECT_EQ (fileText ("packed"), "old");
    EXPECT_EQ (transfers.transfersInProgress(), 0u) << "a finished raw transfer does not stay in the table";
}

TEST_F (WaveformTransfersTest, DroppedChunksAndPayloads)
{
    const auto payload = encodePackedPayload ("name", bytesOf ("data"));
    struct Case
    {
        const char* name;
        std::vector<std::vector<uint8_t>> packedDatagrams;
        std::vector<std::vector<uint8_t>> rawDatagrams;
        size_t transfersLeft;
    };
    const auto chunkOf = [] (std::vector<uint8_t> payloadBytes) { return packedChunk ("h", payloadBytes.size(), 0, payloadBytes); };
    const Case cases[] = {
        { "packed total 0 never completes", { packedChunk ("h", 0, 0, {}) }, {}, 1 },
        { "not of type waveform", { [&] { auto d = packedChunk ("h", payload.size(), 0, payload); d[8] = 'W'; return d; }() }, {}, 0 },
        { "empty hash", { packedChunk ("", payload.size(), 0, payload) }, {}, 0 },
        { "payload that does not parse", { std::vector<uint8_t> { 5, 0x85, 0xa4 } }, {}, 0 },
        { "assembled payload that does not parse", { chunkOf ({ 0xdd, 0xff, 0xff, 0xff, 0xff }) }, {}, 0 },
        { "assembled payload without Data", { chunkOf (pack::mapOf ({ { "Hash", pack::bin ("n") } })) }, {}, 0 },
        { "assembled payload without Hash", { chunkOf (pack::mapOf ({ { "Data", pack::bin ("d") } })) }, {}, 0 },
        { "assembled Data as str", { chunkOf (pack::mapOf ({ { "Data", pack::str ("d") }, { "Hash", pack::bin ("n") } })) }, {}, 0 },
        { "assembled name leaving the folder", { chunkOf (encodePackedPayload ("../escape", bytesOf ("d"))) }, {}, 0 },
        { "assembled name with a separator", { chunkOf (encodePackedPayload ("a/b", bytesOf ("d"))) }, {}, 0 },
        { "raw shorter than its header", {}, { std::vector<uint8_t> (44, 3) }, 0 },
        { "raw name dot-dot", {}, { rawChunk ("..", 1, 0, "x") }, 0 },
        { "raw empty name", {}, { rawChunk ("", 1, 0, "x") }, 0 },
        { "raw name with a separator", {}, { rawChunk ("a/b", 1, 0, "x") }, 0 },
        { "raw name not UTF-8", {}, { rawChunk ("\xff\xfe", 1, 0, "x") }, 0 },
        { "raw total 0 stores no empty file", {}, { rawChunk (key, 0, 0, "") }, 0 },
        { "raw overshooting total", {}, { rawChunk (key, 4, 0, "abc"), rawChunk (key, 4, 1, "de") }, 0 },
        { "raw total beyond any waveform", {}, { rawChunk (key, WaveformTransfers::Limits().waveformSize + 1, 0, "x") }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WaveformTransfers fresh (folder);
        fresh.onStored = [this] { ++stored; };
        for (const auto& d : c.packedDatagrams)
            fresh.handlePackedWaveformChunk (d.data() + 1, d.size() - 1);
        for (const auto& d : c.rawDatagrams)
            fresh.handleRawWaveformChunk (d.data(), d.size());
        EXPECT_EQ (fresh.transfersInProgress(), c.transfersLeft);
        EXPECT_EQ (stored, 0);
        EXPECT_FALSE (folder.getParentDirectory().getChildFile ("escape").exists());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    }
}

TEST_F (WaveformTransfersTest, MemoryStaysBoundedAndTheOldestTransferGoesFirst)
{
    WaveformTransfers::Limits limits;
    limits.transfers = 4;
    limits.bytesHeld = 4 * (1000 + WaveformTransfers::chunkOverhead);
    WaveformTransfers bounded (folder, limits);
    auto send = [&] (const std::vector<uint8_t>& d) { bounded.handleRawWaveformChunk (d.data(), d.size()); };
    const std::string kilobyte (1000, 'x');

    // Fresh keys: at most the cap is held, and the least recently touched go.
    for (int i = 0; i < 10; ++i)
        send (rawChunk (std::to_string (i), 3000, 0, "x"));
    EXPECT_EQ (bounded.transfersInProgress(), limits.transfers);
    send (rawChunk ("6", 3000, 1, "y")); // touched: 7 is now the oldest
    send (rawChunk ("new", 3000, 0, "x"));
    send (rawChunk ("7", 2, 1, "y"));    // 7 was evicted: this starts afresh and does not complete
    send (rawChunk ("6", 3, 2, "z"));    // 6 survived and completes
    EXPECT_EQ (fileText ("6"), "xyz");
    EXPECT_FALSE (folder.getChildFile ("7").exists());

    // Bytes: held data plus per-chunk overhead stay within the cap; a transfer alone too large goes.
    for (uint32_t order = 0; order < 20; ++order)
    {
        send (rawChunk ("big", 100000, order, kilobyte));
        EXPECT_LE (bounded.bytesHeld(), limits.bytesHeld);
    }
    EXPECT_LE (bounded.transfersInProgress(), 1u);
}

TEST_F (WaveformTransfersTest, LargeLegitimateTransferCompletes)
{
    std::vector<uint8_t> file (24u << 20);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = (uint8_t) (i * 7 + (i >> 13));
    const std::string name (key);
    for (const auto& chunk : encodeRawChunks (name, file, WireFormat::maximumRawChunkData))
        raw (chunk);

    ASSERT_EQ (stored, 1);
    juce::MemoryBlock written;
    ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (written));
    ASSERT_EQ (written.getSize(), file.size());
    EXPECT_EQ (std::memcmp (written.getData(), file.data(), file.size()), 0);
}

TEST (WaveformTransfersWithoutFolder, NothingIsHeldOrStored)
{
    WaveformTransfers transfers { juce::File() };
    const auto chunk = encodeRawChunk (key, 10, 0, reinterpret_cast<const uint8_t*> ("abc"), 3);
    transfers.handleRawWaveformChunk (chunk.data(), chunk.size());
    EXPECT_EQ (transfers.transfersInProgress(), 0u);
}

// The server's empty raw transfer means "no waveform for this track": the key is left out of the request
// pass for this run, so the shared back-off stays at its start for the other decks' new tracks.
TEST_F (WaveformTransfersTest, EmptyRawTransferStopsTheRequestsForThatKeyOnly)
{
    const std::string missingTitle = "Track without a waveform";
    const auto missingKey = waveformKey (missingTitle).toStdString();
    WaveformRequests requests (folder);
    requests.isUnavailable = [this] (const juce::String& k) { return transfers.isUnavailable (k); };
    DeckTable<Meta> metas;
    Meta loaded { 1, missingTitle, "", "", "" };
    metas.write (0, loaded);

    std::vector<int> asked;
    const auto pass = [&] (uint32_t now)
    {
        return requests.requestMissingWaveforms (now, metas, [&] (const uint8_t* d, int) { asked.push_back (d[1]); });
    };

    EXPECT_EQ (pass (1001), 1);
    raw (rawChunk (missingKey, 0, 0, "")); // the server's answer
    EXPECT_TRUE (transfers.isUnavailable (missingKey));
    EXPECT_FALSE (folder.getChildFile (missingKey).exists());

    uint32_t now = 1001;
    for (int i = 0; i < 10; ++i)
        pass (now += 1100);
    EXPECT_EQ (asked, std::vector<int> { 1 }) << "asked again for a track the server has no waveform for";
    EXPECT_EQ (requests.getRequestInterval(), WaveformRequests::minimumIntervalMs);

    Meta another { 2, "Another track", "", "", "" };
    metas.write (1, another);
    EXPECT_EQ (pass (now += 1100), 1) << "another deck's new track is asked for at the next pass";
    EXPECT_EQ (asked.back(), 2);
}

TEST_F (WaveformTransfersTest, LeftoverTemporaryFilesGoAtStartAndNoWriteReplacesAFile)
{
    ASSERT_TRUE (folder.createDirectory());
    const auto old = folder.getChildFile (juce::String (temporaryFilePrefix) + key + ".AbC123");
    const auto young = folder.getChildFile (juce::String (temporaryFilePrefix) + "other.XyZ789");
    ASSERT_TRUE (old.replaceWithText ("cut short by a crash"));
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    ASSERT_TRUE (young.replaceWithText ("a write still running elsewhere"));
    ASSERT_TRUE (folder.getChildFile ("waveform").replaceWithText ("kept"));

    WaveformTransfers fresh (folder);
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (young.exists());
    EXPECT_EQ (folder.getChildFile ("waveform").loadFileAsString(), "kept");

    // A file that appeared while the new one was being written is never replaced by the rename.
    const auto target = folder.getChildFile ("appeared");
    ASSERT_TRUE (target.replaceWithText ("first"));
    EXPECT_FALSE (writeFileAtomically (target, "second", 6, ExistingFile::keep));
    EXPECT_EQ (target.loadFileAsString(), "first");
    EXPECT_TRUE (writeFileAtomically (target, "second", 6, ExistingFile::replace));
    EXPECT_EQ (target.loadFileAsString(), "second");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, juce::String (temporaryFilePrefix) + "*"), 1)
        << "only the young leftover";
}

// The receiver hands files to the writer and goes on; the queue is bounded, and what it took is written
// before the writer goes.
TEST (CacheFileWriter, WritesOffTheCallersThreadWithinItsBounds)
{
    juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    std::atomic<int> written { 0 };
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> onCaller { false };
    const auto notify = [&]
    {
        onCaller = onCaller || std::this_thread::get_id() == caller;
        ++written;
    };

    int taken = 0;
    {
        CacheFileWriter writer;
        for (int i = 0; i < 64; ++i)
            taken += writer.write (folder.getChildFile ("file" + juce::String (i)), std::vector<uint8_t> (4096, (uint8_t) i), notify) ? 1 : 0;
        EXPECT_GE (taken, (int) CacheFileWriter::maximumQueuedFiles);

        EXPECT_FALSE (writer.write (folder.getChildFile ("huge"), std::vector<uint8_t> (CacheFileWriter::maximumQueuedBytes + 1), notify));
        writer.waitUntilIdle();
        EXPECT_EQ (written.load(), taken);

        EXPECT_FALSE (onCaller.load());
        ASSERT_TRUE (writer.write (folder.getChildFile ("last"), { 1, 2, 3 }, notify));
    } // the writer goes with "last" still queued or being written

    EXPECT_EQ (written.load(), taken + 1);
    EXPECT_EQ (folder.getChildFile ("last").getSize(), 3);
    EXPECT_EQ (folder.getChildFile ("file0").getSize(), 4096);
    temp.getFile().deleteRecursively();
}

// A hostile host sending one chunk under a new name after another keeps the table full; a real waveform
// that lost a chunk must survive it until the re-request fills the gap.
TEST_F (WaveformTransfersTest, AFloodOfNewNamesLeavesARealTransferInProgress)
{
    raw (rawChunk (key, 9, 0, "abc"));
    raw (rawChunk (key, 9, 2, "ghi")); // chunk 1 was lost on the way
    for (int i = 0; i < 1000; ++i)
        raw (rawChunk ("flood" + std::to_string (i), 1u << 20, 0, "x"));
    EXPECT_EQ (transfers.transfersInProgress(), WaveformTransfers::Limits().transfers);

    raw (rawChunk (key, 9, 1, "def")); // the re-request's copy
    EXPECT_EQ (fileText (key), "abcdefghi");
}
