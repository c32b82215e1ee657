#pragma once

#include <string>
#include <vector>

/** The update checker's four calls, as the program makes them at start and at exit. On Linux, updates
    come from the system's package manager, so the checker shows nothing and makes no network access of
    its own: it only keeps what it was given. */
extern "C"
{
    void win_sparkle_set_appcast_url (const char* url);
    void win_sparkle_set_eddsa_public_key (const char* publicKey);
    void win_sparkle_init();
    void win_sparkle_cleanup();
}

/** What the checker was told so far, in call order (for diagnostics and tests). */
struct UpdateCheckerState
{
    std::string appcastUrl;
    std::string publicKey;
    bool running = false;
    std::vector<std::string> calls;
};

UpdateCheckerState updateCheckerState();
