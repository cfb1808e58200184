// The tindrel_host program as a user runs it, on the built bundle, without a display.

#include "plugin/BuiltPlugin.h"
#include "tools/MidiSources.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    // Runs the program with DISPLAY removed from its environment and collects either its
    // standard output or its standard error.
    Run runHost (const juce::StringArray& args, bool collectErrors = false)
    {
        juce::StringArray command { "/usr/bin/env", "-u", "DISPLAY", TINDREL_HOST_BINARY };
        command.addArray (args);

        juce::ChildProcess process;
        Run run;

        if (! process.start (command, collectErrors ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut))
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
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runHost (c.args, true);

        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_THAT (run.output.toStdString(), ::testing::HasSubstr (c.message));
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1);
    }
}
