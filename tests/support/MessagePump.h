// Running the message loop by hand: the tests run on the message thread, and JUCE's modal loops
// are off in this build.
#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The Linux message loop's single step (JUCE's own internal entry).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace esp::test::support
{

/** Runs everything already posted (asynchronous calls, text editor commands), and what those
    calls post in turn. */
inline void pumpMessages()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs the message loop, timers included, for about the given time. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

} // namespace esp::test::support
