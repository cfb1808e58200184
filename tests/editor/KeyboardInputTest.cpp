// The product editor's performance strip against a real processor: key clicks and wheel
// moves reach the kernel as MIDI through the keyboard queue at the next block, host notes
// and wheels show on the strip after a tick, and closing the editor mid-press releases
// the note.

#include "editor/DesignRig.h"
#include "support/EditorRig.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    // The notes whose voices have the gate open at the end of the last block.
    std::set<int> soundingNotes (TindrelProcessor& processor)
    {
        // Collects into a set, so two voices on one note count once and the comparison with a
        // one-note set ignores voice order.
        std::set<int> notes;
        auto& synth = processor.getTindrelKernel().getPolySynth();

        // Checks every voice; a voice counts only while it is active and its first gate value is
        // above zero, so a voice still active with its gate closed is left out.
        for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
        {
            auto& voice = synth.getVoice (v);

            if (voice.active && voice.gate[0] > 0.0f)
                notes.insert (voice.currentNote.note);
        }

        return notes;
    }

    // Prepared at 44100 Hz with 512-sample blocks to match the stereo buffer, so each render is
    // exactly one block.
    struct Playing
    {
        Playing() { processor.prepareToPlay (44100.0, 512); }

        // Renders one block with the host's MIDI; the peak of its output.
        float render (juce::MidiBuffer midi = {})
        {
            // Clearing first means the peak measures only what this block produced, not the
            // previous block's output.
            buffer.clear();
            processor.processBlock (buffer, midi);
            return buffer.getMagnitude (0, buffer.getNumSamples());
        }

        // Low on the key, where no black key covers it.
        juce::Point<float> keyPoint (TindrelEditor& editor, int note)
        {
            // Keys are indexed by note number; the key's bounds are mapped into editor coordinates
            // before the relative point is taken, so the mouse events land where the editor's hit
            // testing expects them.
            auto& key = *editor.getPerformanceView().getKeyboard().keys[(size_t) note];
            return editor.getLocalArea (&key, key.getLocalBounds()).toFloat().getRelativePoint (0.5f, 0.85f);
        }

        TindrelProcessor processor;
        juce::AudioBuffer<float> buffer { 2, 512 };
    };
}

TEST (KeyboardInput, MessagesAsTheStripSendsThem)
{
    using M = InstrumentEditor::Message;

    // Following MIDI, a press is a note-on with velocity 100 (0x64) and a release a note-off with
    // velocity zero; note 60 is 0x3c.
    EXPECT_EQ (InstrumentEditor::keyMessage (60, true), (M { 0x90, 0x3c, 0x64 }));
    EXPECT_EQ (InstrumentEditor::keyMessage (60, false), (M { 0x80, 0x3c, 0x00 }));
    EXPECT_EQ (InstrumentEditor::keyMessage (127, true), (M { 0x90, 0x7f, 0x64 }));

    struct Case { int wheel; float value; M bytes; };
    // Wheel 0 is a pitch bend sent low seven bits first, then high seven: 0.5 scaled by 16383
    // gives 8191.5, rounded to 8192, which splits into 0x00 and 0x40. Wheel 1 is controller 1
    // scaled by 127. NaN gives the same bytes as 0.5.
    const Case cases[] {
        { 0, 0.5f,  { 0xe0, 0x00, 0x40 } },   // round (8191.5) = 8192
        { 0, 1.0f,  { 0xe0, 0x7f, 0x7f } },
        { 0, 0.0f,  { 0xe0, 0x00, 0x00 } },
        { 0, 0.25f, { 0xe0, 0x00, 0x20 } },   // round (4095.75) = 4096
        { 0, std::numeric_limits<float>::quiet_NaN(), { 0xe0, 0x00, 0x40 } },
        { 1, 0.5f,  { 0xb0, 0x01, 0x40 } },   // round (63.5) = 64
        { 1, 1.0f,  { 0xb0, 0x01, 0x7f } },
        { 1, 0.0f,  { 0xb0, 0x01, 0x00 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (InstrumentEditor::wheelMessage (c.wheel, c.value), c.bytes) << "wheel " << c.wheel << " at " << c.value;
}

TEST (KeyboardInput, AClickedKeySoundsFromTheNextBlockAndStopsOnRelease)
{
    Playing playing;
    const auto editor = openEditor (playing.processor);
    editor->setSize (1400, 590);
    SyntheticMouse mouse (*editor);

    // The silent first block is the baseline for the later check above 0.001.
    EXPECT_EQ (playing.render(), 0.0f);

    const auto key = playing.keyPoint (*editor, 60);
    mouse.moveTo (key);
    mouse.press (key, false);
    // The press only queues the note; the kernel sees it when the next block runs.
    EXPECT_TRUE (soundingNotes (playing.processor).empty()) << "nothing reaches the kernel outside a block";

    EXPECT_GT (playing.render(), 0.001f);
    EXPECT_EQ (soundingNotes (playing.processor), std::set<int> { 60 });

    // The release is queued as well, so one more block must run before the voice's gate closes.
    mouse.release (key);
    playing.render();
    EXPECT_TRUE (soundingNotes (playing.processor).empty());
}

TEST (KeyboardInput, HostNotesAndWheelsShowOnTheStripAfterATick)
{
    Playing playing;
    const auto editor = openEditor (playing.processor);
    editor->setSize (1400, 590);
    auto& strip = editor->getPerformanceView();
    auto& key = *strip.getKeyboard().keys[60];

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 1);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 2);
    // One block carries note 60, the pitch wheel at its maximum 16383 and controller 1 at 127, at
    // offsets 0, 1 and 2.
    playing.render (midi);

    // A single tick must carry what the block saw onto the strip and leave the key no longer
    // marked dirty.
    editor->timerCallback();
    EXPECT_FALSE (key.dirty);

    // Low on the key, where no black key lies over it.
    const auto image = editor->createComponentSnapshot (editor->getLocalArea (&key, key.getLocalBounds()));
    EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, image.getHeight() * 17 / 20).getARGB(), 0xff00b8f8u);
    // Both wheels at their maximum show as 1.0 on their sliders.
    EXPECT_EQ (strip.getPitchWheel().slider->getValue(), 1.0);
    EXPECT_EQ (strip.getModWheel().slider->getValue(), 1.0);

    for (const auto& [width, height] : { std::pair { 1400, 590 }, std::pair { 700, 295 } })
    {
        editor->setSize (width, height);
        writeSnapshotIfAsked (*editor, "editor-playing");
    }

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    playing.render (midi);
    editor->timerCallback();
    // After the note-off and a tick the key shows its unpressed colour.
    EXPECT_EQ (key.getKeyColour().getARGB(), 0xffeee2dfu);
}

TEST (KeyboardInput, ClosingTheEditorWithAKeyHeldReleasesTheNote)
{
    // The processor outlives the editor's scope so blocks can still be rendered after the editor
    // is destroyed.
    Playing playing;
    {
        const auto editor = openEditor (playing.processor);
        editor->setSize (1400, 590);
        SyntheticMouse mouse (*editor);

        const auto key = playing.keyPoint (*editor, 64);
        mouse.moveTo (key);
        mouse.press (key, false);
        playing.render();
        ASSERT_EQ (soundingNotes (playing.processor), std::set<int> { 64 });
    }

    // The block after closing must release the held note, and the processor must no longer hold an
    // instrument delegate.
    playing.render();
    EXPECT_TRUE (soundingNotes (playing.processor).empty());
    EXPECT_EQ (playing.processor.instrumentDelegate.peek(), nullptr);
}
