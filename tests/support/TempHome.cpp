#include "tests/support/TempHome.h"

#include <cstdlib>

TempHome::TempHome()
{
    if (const char* old = std::getenv ("HOME"))
    {
        previousHome = old;
        hadHome = true;
    }

    home = juce::File::createTempFile ("home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
}

TempHome::~TempHome()
{
    if (hadHome)
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");

    home.deleteRecursively();
}
