#include "app/KestrinViewerLiteApplication.h"

#include "app/MainComponent.h"
#include "platform/UpdateChecker.h"
#include "platform/WindowSizeHints.h"

namespace
{
const char* const appcastUrl = "https://updates.kestrin.invalid/viewer-lite/appcast.xml";
const char* const updateSigningKey = "pHyBWXvrwHbZlp3v45GOTFuEA6YgkdE6doD/bfJq69Y=";
} // namespace

void KestrinViewerLiteApplication::initialise (const juce::String&)
{
    terminationSignals = std::make_unique<TerminationSignals> ([this] { systemRequestedQuit(); });
    mainWindow = std::make_unique<MainWindow> (windowTitle);

    win_sparkle_set_appcast_url (appcastUrl);
    win_sparkle_set_eddsa_public_key (updateSigningKey);
    win_sparkle_init();
}

void KestrinViewerLiteApplication::shutdown()
{
    win_sparkle_cleanup();
    mainWindow = nullptr;
    terminationSignals = nullptr;
}

KestrinViewerLiteApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    publishWindowSizeLimits (*this);
}

// Each move or resize of the framework's window rewrites the window manager's size hints without the
// limits, so they are published again after it.
void KestrinViewerLiteApplication::MainWindow::moved()
{
    DocumentWindow::moved();
    publishWindowSizeLimits (*this);
}

void KestrinViewerLiteApplication::MainWindow::resized()
{
    DocumentWindow::resized();
    publishWindowSizeLimits (*this);
}

// The framework places a new window once more when it first draws it, which rewrites the hints too.
void KestrinViewerLiteApplication::MainWindow::paintOverChildren (juce::Graphics& g)
{
    DocumentWindow::paintOverChildren (g);
    if (auto* peer = getPeer(); peer != nullptr && peer != peerWithLimits)
    {
        peerWithLimits = peer;
        publishWindowSizeLimits (*this);
    }
}

void KestrinViewerLiteApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
