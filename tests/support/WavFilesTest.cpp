/*
 * Writes a silent 64-sample stereo WAV into a temporary folder, lists the folder and reads the
 * listed file, then deletes it and expects openWav on the same listed entry to give null rather
 * than a reader.
 */
#include "presets/TemporaryTree.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

// A poll that lists a folder's WAV files and reads one meets a file that went in between.
TEST (WavFiles, AFileGoneBeforeItIsOpenedHasNoReader)
{
    const TemporaryTree tree;
    const auto file = tree.root.getChildFile ("take.wav");

    {
        juce::AudioBuffer<float> audio (2, 64);
        audio.clear();
        // Leaving this block destroys the writer, so the file is finished before the folder is
        // listed.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            file.createOutputStream().release(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    const auto listed = tree.root.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (listed.size(), 1);
    ASSERT_NE (openWav (listed[0]), nullptr);
    EXPECT_EQ (openWav (listed[0])->lengthInSamples, 64);

    ASSERT_TRUE (listed[0].deleteFile());
    EXPECT_EQ (openWav (listed[0]), nullptr);
}
