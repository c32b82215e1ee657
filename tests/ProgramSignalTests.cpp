// The real program ended by signals, and its shared picture beside a stale one and a second viewer's.
#include "app/SettingsFile.h"
#include "outputs/SharedFrame.h"
#include "tools/grab/SharedFrameReceiver.h"
#include "tests/support/SkipOrFail.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
const juce::String senderName = "Kestrin Viewer Lite";

/** One running viewer with a HOME, settings (publishing on) and a port of its own. */
struct Viewer
{
    TempHome home;
    Settings settings;
    pid_t pid = -1;

    Viewer()
    {
        settings.port = UdpPeer::freePort();
        settings.syphonSpoutEnabled = true;
        EXPECT_TRUE (saveSettings (settings, std::nullopt));

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "HOME=", 5) != 0)
                env.emplace_back (*e);
        env.push_back ("HOME=" + home.folder().getFullPathName().toStdString());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        char* argv[] = { const_cast<char*> (KESTRIN_PROGRAM_PATH), nullptr };
        EXPECT_EQ (posix_spawn (&pid, KESTRIN_PROGRAM_PATH, nullptr, nullptr, argv, envp.data()), 0);
    }

    ~Viewer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    /** Sends moving decks until the condition holds, so the compositor has frames to publish. */
    template <typename Condition>
    bool feedUntil (Condition condition)
    {
        UdpPeer client;
        Deck deck;
        deck.deck = 1;
        for (int i = 0; i < 200; ++i, juce::Thread::sleep (50))
        {
            deck.normalizedPosition = (i % 100) / 100.0;
            client.sendTo (settings.port, encodeDeckDatagram (deck));
            if (condition())
                return true;
        }
        return false;
    }

    /** Signals the program and returns its exit status, or -1 when it did not end within 10 s. */
    int endWith (int signal)
    {
        ::kill (pid, signal);
        for (int i = 0; i < 200; ++i, juce::Thread::sleep (50))
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }
        }
        return -1;
    }
};

bool listed (const juce::String& name)
{
    return SharedFrameReceiver::listSenders().contains (name);
}

bool objectExists (const juce::String& name)
{
    return juce::File (sharedMemoryFolder).getChildFile (sharedFrameObjectName (name).substring (1)).exists();
}

/** A shared picture as a sender that was killed leaves it: complete, one frame, its process gone. */
void forgeStaleSender (const juce::String& name)
{
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit (0);
    ::waitpid (dead, nullptr, 0);

    const auto objectName = sharedFrameObjectName (name);
    const size_t size = sharedFrameObjectSize (4, 4);
    const int fd = ::shm_open (objectName.toRawUTF8(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::ftruncate (fd, (off_t) size), 0);
    void* mapped = ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE (mapped, MAP_FAILED);
    auto* header = new (mapped) SharedFrameHeader();
    header->magic = SharedFrameHeader::magicValue;
    header->version = SharedFrameHeader::currentVersion;
    header->width = header->height = 4;
    header->pixelFormat = SharedFrameHeader::formatRgba8;
    name.copyToUTF8 (header->senderName, sizeof (header->senderName) - 1);
    header->ownerProcess = dead;
    header->frameCounter = 1;
    ::munmap (mapped, size);
    ::close (fd);
}
} // namespace

TEST (ProgramSignals, QuitsCleanlyAndKeepsSendersApart)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    // A viewer an earlier test has just killed may still be on its way out.
    for (int i = 0; i < 50 && (listed (senderName) || listed (senderName + " 2")); ++i)
        juce::Thread::sleep (100);
    if (listed (senderName) || listed (senderName + " 2"))
        KESTRIN_SKIP_OR_FAIL ("another viewer publishes on this machine");

    forgeStaleSender (senderName);
    EXPECT_FALSE (listed (senderName));
    EXPECT_FALSE (SharedFrameReceiver::readLatestFrame (senderName).isValid()) << "a dead sender's frame was read";

    Viewer first;
    ASSERT_TRUE (first.feedUntil ([] { return listed (senderName); })) << "the stale sender was not replaced";

    Viewer second;
    ASSERT_TRUE (second.feedUntil ([] { return listed (senderName + " 2"); })) << "no sender of the second viewer";
    EXPECT_TRUE (listed (senderName)) << "the second viewer took the first one's sender";

    EXPECT_EQ (first.endWith (SIGTERM), 0);
    EXPECT_FALSE (objectExists (senderName)) << "SIGTERM left the shared picture behind";
    EXPECT_TRUE (listed (senderName + " 2"));

    EXPECT_EQ (second.endWith (SIGHUP), 0);
    EXPECT_FALSE (objectExists (senderName + " 2")) << "SIGHUP left the shared picture behind";
}
