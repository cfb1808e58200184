/*
 * Hosts a plug-in's editor in a real X window while an audio thread renders the plug-in at the
 * pace of real time, and drives the editor with synthetic pointer and key events through
 * X11Driver. start opens the X connection, loads the plug-in, restores any state, builds the
 * session, whose constructor starts the AudioThread, waits for its first block and opens the
 * editor. Each input method turns editor positions into screen positions, sends events a frame
 * apart, then calls settle to pump the message loop. The message thread and the audio thread share
 * only a lock-free queue of MIDI events and atomics for the peak, the page faults and the first
 * block.
 */
#include "tools/EditorSession.h"

#include "tools/X11Driver.h"

#include <array>
#include <atomic>
#include <sys/resource.h>

namespace juce
{
    // JUCE's own pump for the message thread, for loops it cannot run itself when modal
    // loops are off (its definition lives in juce_events).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // Every deadline and pause here is measured on this millisecond counter.
    double now()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    // The pause after each X event, about one frame at 60 Hz.
    constexpr double frameMs = 16.0;
    constexpr double editorAppearanceTimeoutMs = 5000.0;
}

//==============================================================================
// Renders block after block at the pace of real time, as a DAW's audio callback does,
// with the notes the message thread queues.
class EditorSession::AudioThread : public juce::Thread
{
public:
    // The buffer is sized once for the host's channels and block size; renderBlock wraps it
    // instead of resizing. startThread comes last, so run() finds everything set up.
    explicit AudioThread (HeadlessHost& h)
        : juce::Thread ("host audio"),
          host (h),
          outputChannels (host.getInstance().getMainBusNumOutputChannels())
    {
        buffer.setSize (host.getNumProcessChannels(), host.getSettings().blockSize);
        midi.ensureSize (4096);
        startThread (juce::Thread::Priority::highest);
    }

    ~AudioThread() override
    {
        // Waits up to 5 seconds for run() to see threadShouldExit; the wait() inside run() is
        // woken by the stop request.
        stopThread (5000);
    }

    // Message thread. False when too many events wait already.
    bool queue (const juce::MidiMessage& message, juce::int64 delaySamples)
    {
        // Only messages of up to 3 bytes fit an Event; a longer one, or a full FIFO, returns false
        // and playNote reports it.
        if (message.getRawDataSize() > 3 || fifo.getFreeSpace() < 1)
            return false;

        // Only the message thread writes to the FIFO and only the audio thread reads it, as
        // AbstractFifo's one-writer, one-reader rule needs.
        fifo.write (1).forEach ([&] (int index)
        {
            auto& event = incoming[(size_t) index];
            event.delay = delaySamples;
            event.size = message.getRawDataSize();
            std::copy_n (message.getRawData(), event.size, event.bytes.begin());
        });

        return true;
    }

    float takePeak()
    {
        // Reading resets the peak to 0, so the next take covers only the blocks after this one.
        return peak.exchange (0.0f);
    }

    bool hasRenderedABlock() const noexcept
    {
        return firstBlockDone.load();
    }

    // The page faults this thread has taken since the end of its first block.
    long getPageFaults() const noexcept
    {
        return pageFaults.load();
    }

private:
    // One queued MIDI message of at most 3 bytes.
    struct Event
    {
        juce::int64 delay = 0;      // queued: samples from the next block; pending: the sample it plays at
        int size = 0;
        std::array<juce::uint8, 3> bytes {};
    };

    void run() override
    {
        const auto& settings = host.getSettings();
        // 512 samples at 44100 Hz gives a block every 11.61 ms.
        const auto blockMs = 1000.0 * settings.blockSize / settings.sampleRate;
        auto due = now();

        while (! threadShouldExit())
        {
            renderBlock (settings.blockSize);
            due += blockMs;

            // A wait of a whole millisecond or more is taken (truncated); under that the next
            // block renders at once. More than 20 blocks behind (232 ms at 512/44100), the
            // schedule restarts from now instead of rendering a burst of blocks to catch up.
            if (const auto ahead = due - now(); ahead >= 1.0)
                wait ((int) ahead);
            else if (ahead < -20.0 * blockMs)
                due = now();    // far behind (a debugger, a loaded machine): keep time from here
        }
    }

    void renderBlock (int numSamples)
    {
        takeQueuedEvents();

        midi.clear();

        // An event due before the block's end goes in at its offset within the block, 0 if its
        // time has passed; it is removed by moving the last pending event into its slot, so i does
        // not advance. MidiBuffer sorts events by position, so pending's order does not matter.
        for (size_t i = 0; i < numPending;)
        {
            if (pending[i].delay < played + numSamples)
            {
                midi.addEvent (pending[i].bytes.data(), pending[i].size, (int) juce::jmax ((juce::int64) 0, pending[i].delay - played));
                pending[i] = pending[--numPending];
            }
            else
            {
                ++i;
            }
        }

        // A view of the first numSamples of the preallocated buffer, made silent before the
        // plug-in processes it.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
        block.clear();
        host.process (block, midi);
        played += numSamples;

        // The loudest absolute sample of the block; 0 when the plug-in has no main output
        // channels.
        const auto level = outputChannels > 0 ? block.getMagnitude (0, numSamples) : 0.0f;
        auto loudest = peak.load();

        // Only raises the peak; compare_exchange_weak reloads loudest when the message thread's
        // takePeak changed it in between, so the loop retries against the new value.
        while (level > loudest && ! peak.compare_exchange_weak (loudest, level)) {}

        countPageFaults();
    }

    void takeQueuedEvents()
    {
        // Takes only as many events as pending has room for; the rest stay in the FIFO for later
        // blocks.
        const auto available = juce::jmin (fifo.getNumReady(), (int) (pending.size() - numPending));
        fifo.read (available).forEach ([this] (int index)
        {
            auto event = incoming[(size_t) index];
            // Turns the delay from relative to absolute: queued with 22050 when 44032 samples have
            // played, it plays at sample 66082.
            event.delay += played;
            pending[numPending++] = event;
        });
    }

    // Minor and major: a page this thread writes to for the first time, or again after the
    // process forked (copy on write), costs a fault either way.
    void countPageFaults()
    {
        // RUSAGE_THREAD counts the calling thread only, which is the audio thread since
        // renderBlock calls this.
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        const auto total = usage.ru_minflt + usage.ru_majflt;

        // The faults up to the end of the first block become the baseline, so loading and the
        // first render are not counted.
        if (! firstBlockDone.load())
        {
            faultsAtFirstBlock = total;
            firstBlockDone = true;
        }

        pageFaults = total - faultsAtFirstBlock;
    }

    HeadlessHost& host;
    const int outputChannels;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    static constexpr int capacity = 512;
    juce::AbstractFifo fifo { capacity };
    std::array<Event, capacity> incoming;
    std::array<Event, capacity> pending;
    // pending, numPending and played are touched only by the audio thread.
    size_t numPending = 0;
    juce::int64 played = 0;

    std::atomic<float> peak { 0.0f };
    long faultsAtFirstBlock = 0;
    std::atomic<bool> firstBlockDone { false };
    std::atomic<long> pageFaults { 0 };
};

//==============================================================================
// The host's top-level window: the editor is its whole content, and the window follows
// the editor's size. Without a window manager it has no decorations at all.
class EditorSession::HostWindow : public juce::DocumentWindow
{
public:
    // The editor is not owned by the window; the session owns both. With the second argument true
    // the window resizes itself to its content.
    HostWindow (const juce::String& name, juce::Component& content)
        : juce::DocumentWindow (name, juce::Colours::black, juce::DocumentWindow::closeButton, false)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        setTopLeftPosition (0, 0);
        addToDesktop();
        setVisible (true);
    }

    ~HostWindow() override
    {
        clearContentComponent();
    }

    // Only sets a flag; wait() acts on it after this callback has returned.
    void closeButtonPressed() override
    {
        closeRequested = true;
    }

    // The X window's id from JUCE's peer; 0 while the window has no peer.
    juce::uint64 getXWindow() const
    {
        auto* peer = getPeer();
        return peer == nullptr ? 0 : (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle();
    }

    bool closeRequested = false;
};

//==============================================================================
std::unique_ptr<EditorSession> EditorSession::start (const juce::File& bundle, const EditorSessionSettings& settings,
                                                     juce::String& error)
{
    // X is opened first, so a missing display fails before the plug-in is loaded.
    auto x11 = X11Driver::open (error);

    if (x11 == nullptr)
        return nullptr;

    auto host = HeadlessHost::load (bundle, settings.host, error);

    if (host == nullptr)
        return nullptr;

    // The state is restored before the session is built, so the audio thread's first block already
    // plays it.
    if (! settings.state.isEmpty())
    {
        if (const auto restored = host->restoreState (settings.state); restored.failed())
        {
            error = restored.getErrorMessage();
            return nullptr;
        }
    }

    // The constructor is private, so make_unique cannot call it. From here an early return
    // destroys the session, closing any editor and stopping the audio.
    std::unique_ptr<EditorSession> session (new EditorSession (std::move (host), std::move (x11), settings));

    // The editor opens while the plug-in plays, as in a DAW during playback.
    while (! session->audio->hasRenderedABlock())
        session->wait (1);

    if (const auto result = session->openEditor(); result.failed())
    {
        error = result.getErrorMessage();
        return nullptr;
    }

    return session;
}

EditorSession::EditorSession (std::unique_ptr<HeadlessHost> h, std::unique_ptr<X11Driver> x, const EditorSessionSettings& s)
    : settings (s), host (std::move (h)), x11 (std::move (x))
{
    // Set before the audio thread exists, so its first block already sees the tempo: settings.bpm,
    // 4 beats of quarter notes, playing.
    host->setTransport ({ settings.bpm, 4, 4, true });
    audio = std::make_unique<AudioThread> (*host);
}

// The editor goes first, with the audio still running, then the audio thread stops; x11 is still
// alive for closeEditor's settle.
EditorSession::~EditorSession()
{
    closeEditor();
    audio.reset();
}

//==============================================================================
juce::Result EditorSession::openEditor()
{
    // Opening an open editor does nothing and succeeds.
    if (isEditorOpen())
        return juce::Result::ok();

    auto& instance = host->getInstance();

    if (! instance.hasEditor())
        return juce::Result::fail ("the plug-in has no editor");

    // The session owns what createEditorIfNeeded returns; a null editor is a failure, not a crash.
    editor.reset (instance.createEditorIfNeeded());

    if (editor == nullptr)
        return juce::Result::fail ("the plug-in made no editor");

    window = std::make_unique<HostWindow> (instance.getName(), *editor);

    // The plug-in attaches its own X window to the host's once the host's is shown.
    for (const auto deadline = now() + editorAppearanceTimeoutMs; ! x11->hasViewableGrandchild (window->getXWindow());)
    {
        if (now() > deadline)
        {
            closeEditor();
            return juce::Result::fail ("the editor's window did not appear");
        }

        wait (frameMs);
    }

    settle();
    return juce::Result::ok();
}

void EditorSession::closeEditor()
{
    if (! isEditorOpen())
        return;

    // As a DAW does: the view goes while the window it is embedded in still stands.
    editor.reset();
    window.reset();
    settle();
}

juce::Rectangle<int> EditorSession::getEditorBounds() const
{
    // The editor's area in the window's coordinates; empty while closed.
    return isEditorOpen() ? window->getLocalArea (editor.get(), editor->getLocalBounds()) : juce::Rectangle<int>();
}

juce::Result EditorSession::checkOpen() const
{
    return isEditorOpen() ? juce::Result::ok() : juce::Result::fail ("the editor is closed");
}

juce::Result EditorSession::resizeEditor (int width, int height)
{
    if (const auto open = checkOpen(); open.failed())
        return open;

    editor->setSize (width, height);
    settle();
    return juce::Result::ok();
}

//==============================================================================
juce::Point<int> EditorSession::toScreen (juce::Point<int> editorPosition) const
{
    // Editor position, then window position, then screen position through X; needs an open editor.
    return x11->toScreen (window->getXWindow(), window->getLocalPoint (editor.get(), editorPosition));
}

void EditorSession::press (juce::Point<int> position, Button button)
{
    // The same button pressed again near the same place within the double-click time
    // would make a double click: wait that out (with a margin for the plug-in's setting).
    const auto doubleClickMs = juce::jmax (400, juce::MouseEvent::getDoubleClickTimeout()) + 100.0;
    const auto sinceLast = now() - lastPress.time;

    // Same button within 16 pixels and 500 ms: 120 ms after the last press it waits the remaining
    // 380 ms.
    if (button == lastPress.button && position.getDistanceFrom (lastPress.position) < 16 && sinceLast < doubleClickMs)
        wait (doubleClickMs - sinceLast);

    x11->movePointer (toScreen (position));
    x11->sync();
    wait (frameMs);

    x11->setButton ((int) button, true);
    x11->sync();
    wait (frameMs);

    // Recorded after the press, so the next press measures from here.
    lastPress = { position, button, now() };
}

juce::Result EditorSession::moveMouse (juce::Point<int> position)
{
    if (const auto open = checkOpen(); open.failed())
        return open;

    x11->movePointer (toScreen (position));
    settle();
    return juce::Result::ok();
}

juce::Result EditorSession::click (juce::Point<int> position, Button button)
{
    if (const auto open = checkOpen(); open.failed())
        return open;

    press (position, button);
    // The release closes the click that press() began; settle then lets the editor react.
    x11->setButton ((int) button, false);
    settle();
    return juce::Result::ok();
}

juce::Result EditorSession::doubleClick (juce::Point<int> position)
{
    if (const auto open = checkOpen(); open.failed())
        return open;

    press (position, Button::left);
    x11->setButton ((int) Button::left, false);
    x11->sync();
    wait (frameMs);

    // The second press comes within the double-click time, so press() must not wait.
    x11->setButton ((int) Button::left, true);
    x11->sync();
    wait (frameMs);
    x11->setButton ((int) Button::left, false);
    // Stamped at the final release, so a click that follows at the same spot waits out the
    // double-click time again.
    lastPress.time = now();
    settle();
    return juce::Result::ok();
}

juce::Result EditorSession::drag (juce::Point<int> from, juce::Point<int> to, int steps)
{
    if (const auto open = checkOpen(); open.failed())
        return open;

    press (from, Button::left);
    steps = juce::jmax (1, steps);

    for (int step = 1; step <= steps; ++step)
    {
        // Integer steps: from (0,0) to (100,50) in 3 steps gives (33,16), (66,33), (100,50); the
        // last step always lands on to.
        const auto position = from + (to - from) * step / steps;
        x11->movePointer (toScreen (position));
        x11->sync();
        wait (frameMs);
    }

    x11->setButton ((int) Button::left, false);
    settle();
    return juce::Result::ok();
}

juce::Result EditorSession::scroll (juce::Point<int> position, int notches)
{
    if (const auto open = checkOpen(); open.failed())
        return open;

    x11->movePointer (toScreen (position));
    x11->sync();
    wait (frameMs);

    // X reports the wheel as buttons 4 (up) and 5 (down); zero notches only move the pointer, as
    // the loop runs no times.
    const auto wheelButton = notches > 0 ? 4 : 5;

    for (int i = 0; i < std::abs (notches); ++i)
    {
        x11->setButton (wheelButton, true);
        x11->setButton (wheelButton, false);
        x11->sync();
        wait (frameMs);
    }

    settle();
    return juce::Result::ok();
}

juce::Result EditorSession::pressKey (const juce::String& combination)
{
    if (const auto open = checkOpen(); open.failed())
        return open;

    const auto result = x11->typeKey (combination);
    settle();
    return result;
}

//==============================================================================
juce::Result EditorSession::playNote (int note, int velocity, double milliseconds)
{
    // 250 ms at 44100 Hz gives 11025 samples.
    const auto length = (juce::int64) std::llround (milliseconds * host->getSettings().sampleRate / 1000.0);

    // The note-on plays at the start of the next block, the note-off length samples after it.
    if (! (audio->queue (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0)
           && audio->queue (juce::MidiMessage::noteOff (1, note), length)))
        return juce::Result::fail ("too many notes waiting for the audio thread");

    return juce::Result::ok();
}

float EditorSession::takeOutputPeak()
{
    return audio->takePeak();
}

long EditorSession::takeAudioPageFaults()
{
    // The audio thread's count runs from its first block; the difference gives the faults since
    // the previous take, all of them on the first take.
    const auto total = audio->getPageFaults();
    const auto since = total - audioPageFaultsTaken;
    audioPageFaultsTaken = total;
    return since;
}

juce::Result EditorSession::screenshot (juce::Image& image)
{
    if (const auto open = checkOpen(); open.failed())
        return open;

    // Captures only the editor's area of the host window.
    return x11->capture (window->getXWindow(), getEditorBounds(), image);
}

//==============================================================================
void EditorSession::wait (double milliseconds)
{
    // The do-while makes even a wait of 0 ms pump the message queue once.
    const auto end = now() + milliseconds;

    do
    {
        // Dispatches until no message is pending, then lets the loop sleep 1 ms, so waiting never
        // blocks the message thread.
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        // The window's own close button (under a window manager) ends the editor as a
        // DAW's would, once the callback that asked for it has returned.
        if (window != nullptr && window->closeRequested)
        {
            editor.reset();
            window.reset();
        }

        juce::Thread::sleep (1);
    }
    while (now() < end);
}

void EditorSession::settle()
{
    // The X connection is synced before and after the pause, so events sent so far and requests
    // made during the pause are not left pending.
    x11->sync();
    wait (settings.settleMs);
    x11->sync();
}
