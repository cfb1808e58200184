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

    pumpMessagesFor (300);
    editor.stopTicking();
    closeEditor();
    pumpMessagesFor (50);
    running = false;
    automation.join();
    return rounds;
}
