#pragma once

#include <mutex>
#include <unordered_set>

struct TEObject;

/** Every engine handle not yet destroyed, whatever made it. Each engine call checks the handles it is
    given here before it touches them, so that a released or foreign handle is refused instead of
    followed, in the program as in the tests. Thread-safe. */
class TouchEngineHandles final
{
public:
    static TouchEngineHandles& get();

    void add (const TEObject* object);
    void remove (const TEObject* object);
    bool isLive (const TEObject* object) const;

    /** Handles not yet released (for tests: every handle obtained must be released). */
    int count() const;

private:
    TouchEngineHandles() = default;

    mutable std::mutex lock;
    std::unordered_set<const TEObject*> live;
};
