#pragma once

#include <juce_events/juce_events.h>

// JUCE traps X errors (and sets Xlib up for threads) only in an application's process,
// one whose JUCEApplicationBase::createInstance is set; in any other process Xlib's
// default handler ends it at the first refused request. A bare X server (Xvfb without a
// window manager) refuses properties JUCE's windows set: atoms such as WM_PROTOCOLS and
// WM_STATE exist only once a toolkit or a window manager has made them, and without them
// JUCE sends atom 0 (BadAtom on X_ChangeProperty, X_GetProperty). Programs that put JUCE
// windows on screen without START_JUCE_APPLICATION (the tests, the host's editor) call
// this once, before their first window and after the MessageManager exists (so that
// JUCE installs no SIGINT handler of its own and Ctrl+C still ends them).
inline void declareJuceApplicationProcess()
{
    if (juce::JUCEApplicationBase::createInstance == nullptr)
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
}
