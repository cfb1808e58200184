#pragma once

#include "tools/HeadlessHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class X11Driver;

struct EditorSessionSettings
{
    HostSettings host;
    double bpm = 120.0;
    int settleMs = 100;     // how long the message loop runs after each action
    juce::MemoryBlock state;    // restored before the audio starts, unless empty
};

// A plug-in played as in a DAW with its editor open in a real top-level window: an audio
// thread of its own renders blocks at the pace of real time with a running play head,
// while the message thread drives the editor with the real pointer and keyboard (XTest)
// and reads its pixels from the X server.
//
// Positions are in the editor's coordinates. Every action is followed by a settling
// pause in which the message loop runs (the plug-in's timers, repaints and the X events
// of both the host's and the plug-in's connections), so what comes next sees its result.
// Message thread only; the process must count as a JUCE application (see
// tools/ApplicationProcess.h).
class EditorSession
{
public:
    enum class Button { left = 1, middle = 2, right = 3 };

    // Loads the bundle, restores the state, starts the audio and, once a block has played,
    // opens the editor. Null, with error set, when there is no usable X display or the
    // plug-in will not load.
    static std::unique_ptr<EditorSession> start (const juce::File& bundle, const EditorSessionSettings& settings,
                                                 juce::String& error);
    ~EditorSession();

    HeadlessHost& getHost() const noexcept { return *host; }

    juce::Result openEditor();
    void closeEditor();
    bool isEditorOpen() const noexcept { return editor != nullptr; }
    juce::Rectangle<int> getEditorBounds() const;   // in the window; empty when closed

    // Asks the editor for a size, as a host does when its window is resized; the editor
    // may settle on another one (its limits, its aspect ratio).
    juce::Result resizeEditor (int width, int height);

    juce::Result moveMouse (juce::Point<int> position);
    juce::Result click (juce::Point<int> position, Button button = Button::left);
    juce::Result doubleClick (juce::Point<int> position);
    juce::Result drag (juce::Point<int> from, juce::Point<int> to, int steps);

    // Wheel notches: positive turns the wheel away from the user (scrolls up).
    juce::Result scroll (juce::Point<int> position, int notches);

    // A key, with modifiers, as X11Driver::typeKey names it.
    juce::Result pressKey (const juce::String& combination);

    // Plays a note on channel 1 from the next audio block for the given time; returns at once.
    juce::Result playNote (int note, int velocity, double milliseconds);

    // The loudest output sample rendered since the previous call.
    float takeOutputPeak();

    // The page faults the audio thread took since the previous call (the first call: since
    // the end of its first block). Each one can hold up a block; a plug-in in a DAW shares
    // the process with every other plug-in's audio.
    long takeAudioPageFaults();

    juce::Result screenshot (juce::Image& image);

    // Runs the message loop for this long.
    void wait (double milliseconds);

    // Runs the message loop for the settling time, as after every action.
    void settle();

private:
    class AudioThread;
    class HostWindow;

    EditorSession (std::unique_ptr<HeadlessHost>, std::unique_ptr<X11Driver>, const EditorSessionSettings&);

    juce::Result checkOpen() const;
    juce::Point<int> toScreen (juce::Point<int> editorPosition) const;
    void press (juce::Point<int> position, Button button);

    EditorSessionSettings settings;
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<X11Driver> x11;
    std::unique_ptr<AudioThread> audio;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    struct Press
    {
        juce::Point<int> position;
        Button button = Button::left;
        double time = 0.0;
    };

    Press lastPress;
    long audioPageFaultsTaken = 0;

    JUCE_DECLARE_NON_COPYABLE (EditorSession)
};
