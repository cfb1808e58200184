// The tindrel_host program as a user runs it, on the built bundle: without a display,
// and with its editor on an X server.

#include "core/ParameterIndex.h"
#include "plugin/BuiltPlugin.h"
#include "support/EditorRig.h"
#include "tools/MidiSources.h"
#include "ui/controls/OnOffContainer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    // How the program starts: with DISPLAY removed from its environment, or on a virtual
    // X server of its own, where its windows and the real pointer it moves meet no other
    // test's (ctest runs tests side by side on one server).
    const juce::StringArray withoutDisplay { "/usr/bin/env", "-u", "DISPLAY" };
    const juce::StringArray onItsOwnXServer { "xvfb-run", "--auto-servernum", "--server-args=-screen 0 1920x1080x24" };

    // Runs the program and collects the output streams asked for.
    Run runHost (const juce::StringArray& args, int streams = juce::ChildProcess::wantStdOut,
                 const juce::StringArray& launcher = withoutDisplay)
    {
        auto command = launcher;
        command.add (TINDREL_HOST_BINARY);
        command.addArray (args);

        juce::ChildProcess process;
        Run run;

        if (! process.start (command, streams))
            return run;

        run.output = process.readAllProcessOutput();

        if (process.waitForProcessToFinish (60000))
            run.exitCode = (int) process.getExitCode();

        return run;
    }

    juce::String bundlePath()
    {
        return builtPluginBundle().getFullPathName();
    }

    juce::String demoNotes()
    {
        return juce::File (TINDREL_SOURCE_DIR).getChildFile ("tools/demo/demo.notes").getFullPathName();
    }

    std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }
}

TEST (TindrelHost, InfoDescribesTheBundle)
{
    const auto run = runHost ({ "info", bundlePath() });

    EXPECT_EQ (run.exitCode, 0);
    EXPECT_THAT (run.output.toStdString(), ::testing::HasSubstr ("VORNIX Tindrel 2"));
    EXPECT_THAT (run.output.toStdString(), ::testing::HasSubstr ("\"Main Output\" (Stereo)"));
}

TEST (TindrelHost, RendersTheDemoIntoAWavOfTheRequestedLength)
{
    const juce::TemporaryFile wav (".wav");
    const auto run = runHost ({ "render", bundlePath(), "--notes", demoNotes(), "--out", wav.getFile().getFullPathName(),
                                "--rate", "48000", "--block", "300", "--seconds", "2.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto reader = openWav (wav.getFile());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 120000);
}

TEST (TindrelHost, RendersToTheEndOfTheNotesWithoutALength)
{
    const juce::TemporaryFile wav (".wav");
    const juce::TemporaryFile state (".state");
    const auto run = runHost ({ "render", bundlePath(), "--notes", demoNotes(), "--out", wav.getFile().getFullPathName(),
                                "--float", "--state-out", state.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MidiMessageSequence notes;
    ASSERT_TRUE (parseNoteList (juce::File (demoNotes()).loadFileAsString(), notes).wasOk());

    const auto reader = openWav (wav.getFile());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_GT (reader->lengthInSamples, (juce::int64) (notes.getEndTime() * 44100.0));

    // The saved state goes back into the plug-in.
    const auto info = runHost ({ "info", bundlePath(), "--state-in", state.getFile().getFullPathName() });
    EXPECT_EQ (info.exitCode, 0);
}

TEST (TindrelHost, FailsWithOneLineOnStandardError)
{
    const juce::TemporaryFile wav (".wav");
    const juce::TemporaryFile notAMidiFile (".mid");
    ASSERT_TRUE (notAMidiFile.getFile().replaceWithText ("not MIDI"));
    const auto out = wav.getFile().getFullPathName();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };

    const std::vector<Case> cases {
        { { "info", "/nonexistent/Missing.vst3" }, 1, "no plug-in bundle" },
        { { "render", bundlePath(), "--midi", notAMidiFile.getFile().getFullPathName(), "--out", out }, 1, "not a standard MIDI file" },
        { { "render", bundlePath(), "--notes", demoNotes(), "--out", out, "--set", "NoSuchParameter=1" }, 1, "unknown parameter 'NoSuchParameter'" },
        { { "info", bundlePath(), "--state-in", demoNotes() }, 1, "not a saved plug-in state" },
        { { "render", bundlePath(), "--out", out }, 2, "exactly one of --notes and --midi" },
        { { "render", bundlePath(), "--notes", demoNotes(), "--out", out, "--rate", "fast" }, 2, "--rate" },
        { { "play", bundlePath() }, 2, "unknown command" },
        { { "editor", bundlePath(), "wait 10; jump 1 2" }, 2, "unknown action 'jump'" },
        { { "editor", bundlePath(), "click 1" }, 2, "expected click <x> <y>" },
        { { "editor", bundlePath(), "size" }, 1, "cannot open the X display" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runHost (c.args, juce::ChildProcess::wantStdErr);

        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_THAT (run.output.toStdString(), ::testing::HasSubstr (c.message));
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1);
    }
}

namespace
{
    // What a report line "<prefix><text>" of the output says, for each such line in order.
    juce::StringArray reports (const juce::String& output, const juce::String& prefix)
    {
        juce::StringArray result;

        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (prefix))
                result.add (line.substring (prefix.length()));

        return result;
    }

    // "<width> x <height>" as a point.
    juce::Point<int> toSize (const juce::String& text)
    {
        return { text.upToFirstOccurrenceOf (" x ", false, false).getIntValue(),
                 text.fromFirstOccurrenceOf (" x ", false, false).getIntValue() };
    }
}

TEST (TindrelHost, EditorOpensInAWindowAndFollowsTheScriptWhileThePluginPlays)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto opened = folder.getFile().getChildFile ("opened.png");
    const auto dragged = folder.getFile().getChildFile ("dragged.png");

    // The drag takes the editor's own corner resizer with the real pointer: input reaches
    // the plug-in's window, at editor coordinates.
    const auto run = runHost ({ "editor", bundlePath(),
                                "size; screenshot " + opened.getFullPathName(),
                                "resize 1000 421; size",
                                "drag 995 416 795 332; size; screenshot " + dragged.getFullPathName(),
                                "note 60 100 300; wait 200; peak",
                                "set Volume=-6; set Retrigger=Off; params",
                                "close; size; open; size" },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, onItsOwnXServer);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto sizes = reports (run.output, "size: ");
    ASSERT_EQ (sizes.size(), 6) << run.output;     // five asked for, one at the end

    // The screenshot is the editor's own window as the X server shows it.
    const auto openedSize = toSize (sizes[0]);
    const auto openedImage = juce::ImageFileFormat::loadFrom (opened);
    ASSERT_TRUE (openedImage.isValid());
    EXPECT_EQ (openedImage.getWidth(), openedSize.x);
    EXPECT_EQ (openedImage.getHeight(), openedSize.y);
    EXPECT_EQ (openedImage.getPixelAt (1, 1).getARGB(), 0xff1d1d1du) << "the editor's background at the top left";

    // Asked for a size within its limits, the editor takes it (at its aspect ratio).
    const auto resized = toSize (sizes[1]);
    EXPECT_NEAR (resized.x, 1000, 1);
    EXPECT_NEAR (resized.y, 421, 1);

    const auto afterDrag = toSize (sizes[2]);
    EXPECT_LT (afterDrag.x, resized.x);
    EXPECT_LT (afterDrag.y, resized.y);
    const auto draggedImage = juce::ImageFileFormat::loadFrom (dragged);
    EXPECT_EQ (draggedImage.getBounds().getBottomRight(), afterDrag);

    // The audio runs meanwhile: the note sounds.
    const auto peaks = reports (run.output, "peak: ");
    ASSERT_EQ (peaks.size(), 1);
    EXPECT_GT (peaks[0].getFloatValue(), -40.0f) << peaks[0];

    const auto parameters = juce::StringArray::fromLines (run.output);
    EXPECT_TRUE (parameters.contains ("Volume = -6dB"));
    EXPECT_TRUE (parameters.contains ("Retrigger = Off"));

    // Closed and opened again, at its last size.
    EXPECT_EQ (sizes[3], "closed");
    EXPECT_EQ (toSize (sizes[4]), afterDrag);
}

// The built plug-in's editor in a host window, used with the real pointer: a click on a
// page tab shows that page, a click on a switch there moves its parameter, and the host
// reads the new value back.
TEST (TindrelHost, EditorTabAndSwitchClicksReachTheHost)
{
    // Where the FXs tab and the delay's on/off switch are at 1400 x 590, from the same
    // editor opened in this process.
    juce::Point<int> fxTab, delaySwitch;
    {
        TindrelProcessor processor;
        const auto editor = openEditor (processor);
        editor->setSize (1400, 590);
        editor->pageChosen (5);

        auto& tabs = editor->getPageSelector();
        fxTab = (tabs.buttons[5]->getBounds() + tabs.getPosition()).getCentre();

        auto* toggle = dynamic_cast<OnOffContainer*> (editor->getContainer (ParameterIndex::DelayState));
        ASSERT_NE (toggle, nullptr);
        delaySwitch = editor->getLocalArea (toggle->button.get(), toggle->button->getLocalBounds()).getCentre();
    }

    const auto at = [] (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); };
    const auto run = runHost ({ "editor", bundlePath(), "resize 1400 590; size", "click " + at (fxTab),
                                "click " + at (delaySwitch), "params" },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, onItsOwnXServer);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (reports (run.output, "size: ")[0], "1400 x 590");

    const auto lines = juce::StringArray::fromLines (run.output);
    EXPECT_TRUE (lines.contains ("DelayState = On")) << run.output;
    EXPECT_TRUE (lines.contains ("ReverbState = Off")) << run.output;
}
