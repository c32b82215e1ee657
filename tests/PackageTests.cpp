// The program as users get it: installed to a prefix, or from its Debian package unpacked into a
// scratch root, and started by name from another folder, as a desktop menu or a shell does.
#include "app/SettingsFile.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"

#include <gtest/gtest.h>

namespace
{
constexpr const char* missingClicks = "click sounds not found";

/** A command's output and exit status. */
struct Run
{
    juce::String output;
    int status = -1;
};

Run run (const juce::StringArray& command, int timeoutMs = 120000)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    Run result;
    result.output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return result;
    }
    result.status = (int) process.getExitCode();
    return result;
}

/** A scratch folder, deleted afterwards. */
struct ScratchFolder
{
    juce::File folder = juce::File::createTempFile ("scratch");
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
};

/** Starts "KestrinViewerLite" by name, with binFolder first on PATH, from workFolder, in the temporary
    HOME, until its window appears; returns what it wrote on standard error by then. */
juce::String startByName (const juce::File& binFolder, const juce::File& workFolder, const TempHome& home, bool& windowAppeared)
{
    Settings stored;
    stored.port = UdpPeer::freePort();
    stored.syphonSpoutEnabled = false; // a core's work under software OpenGL, not looked at here
    saveSettings (stored, std::nullopt);

    const auto errors = workFolder.getChildFile ("stderr.txt");
    const auto path = binFolder.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    const auto script = "cd " + workFolder.getFullPathName().quoted ('\'') + " && exec env HOME="
                        + home.folder().getFullPathName().quoted ('\'') + " PATH=" + path.quoted ('\'')
                        + " KestrinViewerLite 2>stderr.txt";
    juce::ChildProcess program;
    windowAppeared = false;
    if (program.start (juce::StringArray { "/bin/sh", "-c", script }, 0))
    {
        for (int i = 0; i < 100 && ! windowAppeared; ++i, juce::Thread::sleep (100))
            windowAppeared = ! programWindowGeometry().isEmpty();
        program.kill();
        program.waitForProcessToFinish (5000);
    }
    return errors.loadFileAsString();
}

bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}
} // namespace

TEST (InstalledProgram, FindsItsClicksWhenStartedByNameFromAnotherFolder)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display";

    ScratchFolder prefix, elsewhere;
    TempHome home;
    const auto installed = run ({ KESTRIN_CMAKE, "--install", KESTRIN_BUILD_DIR, "--prefix", prefix.folder.getFullPathName() });
    ASSERT_EQ (installed.status, 0) << installed.output;
    const auto bin = prefix.folder.getChildFile ("bin");

    bool appeared = false;
    auto errors = startByName (bin, elsewhere.folder, home, appeared);
    ASSERT_TRUE (appeared) << errors;
    EXPECT_FALSE (errors.contains (missingClicks)) << errors;

    // Without its sounds it says so, once, naming where it looked.
    const auto sounds = prefix.folder.getChildFile ("lib/kestrin-viewer-lite/Resources");
    ASSERT_TRUE (sounds.deleteRecursively());
    errors = startByName (bin, elsewhere.folder, home, appeared);
    ASSERT_TRUE (appeared) << errors;
    EXPECT_TRUE (juce::StringArray::fromLines (errors).contains ("KestrinViewerLite: " + juce::String (missingClicks) + " in "
                                                                 + sounds.getChildFile ("audio").getFullPathName()
                                                                 + "; the metronome is silent"))
        << errors;
    EXPECT_EQ (errors.indexOf (missingClicks), errors.lastIndexOf (missingClicks)) << "said once";
}

TEST (Package, HoldsTheProgramAndToolsAndRunsFromAScratchRoot)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display";

    ScratchFolder scratch;
    const auto out = scratch.folder.getChildFile ("out");
    const auto built = run ({ KESTRIN_CPACK, "-G", "DEB", "--config", juce::String (KESTRIN_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                              out.getFullPathName() });
    ASSERT_EQ (built.status, 0) << built.output;
    const auto debs = out.findChildFiles (juce::File::findFiles, false, "*.deb");
    ASSERT_EQ (debs.size(), 1) << built.output;
    const auto deb = debs[0].getFullPathName();
    EXPECT_EQ (debs[0].getFileName(), "kestrin-viewer-lite_" + juce::String (KESTRIN_VERSION) + "_"
                                          + run ({ "dpkg", "--print-architecture" }).output.trim() + ".deb");

    // Dependencies come from the linked libraries.
    const auto depends = run ({ "dpkg-deb", "--field", deb, "Depends" }).output;
    for (const char* library : { "libc6", "libstdc++6", "libx11-6", "libasound2", "libfreetype6", "libgl1" })
        EXPECT_TRUE (depends.contains (library)) << library << " in " << depends;

    // Fonts for titles in other scripts: a CJK font (either one) and Noto's core set (Arabic, Cyrillic,
    // Hebrew, Greek, Thai and more), each a relation of its own.
    auto recommends = juce::StringArray::fromTokens (run ({ "dpkg-deb", "--field", deb, "Recommends" }).output, ",", {});
    recommends.trim();
    for (const char* relation : { "fonts-noto-cjk | fonts-wqy-microhei", "fonts-noto-core", "libxext6" })
        EXPECT_TRUE (recommends.contains (relation)) << relation << " in " << recommends.joinIntoString (", ");

    const auto contents = run ({ "dpkg-deb", "--contents", deb }).output;
    for (const char* path : { "./usr/lib/kestrin-viewer-lite/KestrinViewerLite",
                              "./usr/lib/kestrin-viewer-lite/Resources/audio/beat.wav",
                              "./usr/lib/kestrin-viewer-lite/Resources/audio/downbeat.wav",
                              "./usr/bin/KestrinViewerLite -> ../lib/kestrin-viewer-lite/KestrinViewerLite",
                              "./usr/bin/kestrin-simulator", "./usr/bin/kestrin-monitor", "./usr/bin/kestrin-share-grab",
                              "./usr/share/applications/kestrin-viewer-lite.desktop",
                              "./usr/share/icons/hicolor/scalable/apps/kestrin-viewer-lite.svg",
                              "./usr/share/doc/kestrin-viewer-lite/copyright",
                              "./usr/share/man/man1/KestrinViewerLite.1.gz" })
        EXPECT_TRUE (contents.contains (path)) << path << " in\n" << contents;
    for (const auto& line : juce::StringArray::fromLines (contents.trim()))
        EXPECT_TRUE (line.contains (" root/root ")) << "owned by root: " << line;

    const auto lintian = run ({ "lintian", "--fail-on", "error", deb });
    EXPECT_EQ (lintian.status, 0) << lintian.output;

    const auto root = scratch.folder.getChildFile ("root");
    ASSERT_EQ (run ({ "dpkg-deb", "-x", deb, root.getFullPathName() }).status, 0);
    const auto bin = root.getChildFile ("usr/bin");

    // The licence in the machine-readable form: every file under AGPL-3.0-or-later, in a paragraph of its
    // own that carries the text, which Debian does not ship.
    const auto copyright = root.getChildFile ("usr/share/doc/kestrin-viewer-lite/copyright").loadFileAsString();
    const auto head = copyright.substring (0, 800);
    const auto everyFile = copyright.fromFirstOccurrenceOf ("\nFiles: *\n", false, false)
                               .upToFirstOccurrenceOf ("\n\n", false, false);
    EXPECT_TRUE (juce::StringArray::fromLines (everyFile).contains ("License: AGPL-3.0-or-later")) << head;
    const auto licence = copyright.fromFirstOccurrenceOf ("\n\nLicense: AGPL-3.0-or-later\n", false, false);
    EXPECT_TRUE (licence.contains ("either version 3 of the License, or\n (at your option) any later version."))
        << head;
    EXPECT_TRUE (licence.contains ("GNU AFFERO GENERAL PUBLIC LICENSE")) << head;

    const auto version = run ({ "/usr/bin/env", "-u", "DISPLAY", bin.getChildFile ("KestrinViewerLite").getFullPathName(), "--version" });
    EXPECT_EQ (version.status, 0);
    EXPECT_EQ (version.output, "KestrinViewerLite " + juce::String (KESTRIN_VERSION) + "\n");

    TempHome home;
    bool appeared = false;
    const auto errors = startByName (bin, scratch.folder, home, appeared);
    EXPECT_TRUE (appeared) << errors;
    EXPECT_FALSE (errors.contains (missingClicks)) << errors;
}
