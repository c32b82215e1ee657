// The program's entry: the framework creates the application object and runs the message loop.
#include "app/KestrinViewerLiteApplication.h"

START_JUCE_APPLICATION (KestrinViewerLiteApplication)
