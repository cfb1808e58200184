#pragma once

#include "support/ControlTestHost.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Runs `automate (round)` on a thread of its own, as host automation and the audio thread
// do, while the editor timer ticks the controls; then `closeEditor` on the message thread
// while automation goes on; then stops automation. Returns how many rounds ran. Run under
// ThreadSanitizer to see that the controls' hand-over is clean.
inline int raceAutomationWithEditor (ControlTestHost& editor, const std::function<void (int)>& automate,
                                     const std::function<void()>& closeEditor)
{
    std::atomic<bool> running { true };
    std::atomic<int> rounds { 0 };

    editor.startTicking();

    std::thread automation ([&]
    {
        for (int i = 0; running; ++i)
        {
            automate (i);
            ++rounds;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    // A few hundred rounds while the timer ticks a score of times, and more rounds after
    // the close.
    const auto ticksBefore = editor.timerTicks;
    dispatchMessagesUntil ([&] { return rounds >= 300 && editor.timerTicks - ticksBefore >= 20; });
    editor.stopTicking();
    closeEditor();
    const int roundsAtClose = rounds;
    dispatchMessagesUntil ([&] { return rounds >= roundsAtClose + 50; });
    running = false;
    automation.join();
    return rounds;
}
