// Every page of the product editor as it draws, at the design size and at half size.
// With TINDREL_SNAPSHOT_DIR set, each is written there as editor-<page>-<width>.png.

#include "core/ParameterIndex.h"
#include "editor/DesignRig.h"
#include "presets/TemporaryTree.h"
#include "support/EditorRig.h"
#include "support/HostParameter.h"
#include "support/TemporaryFolderVariable.h"
#include "ui/controls/SimpleButtonContainer.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (EditorSnapshots, EachPageAtDesignAndHalfSize)
{
    TindrelProcessor processor;
    const auto editor = openEditor (processor);
    dispatchTimerTicks (3);

    for (const auto& [width, height] : { std::pair { 1400, 590 }, std::pair { 700, 295 } })
    {
        editor->setSize (width, height);

        for (size_t i = 0; i < editor->getDesign().pages.size(); ++i)
        {
            editor->pageChosen ((int) i);
            editor->timerCallback();

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            ASSERT_EQ (image.getWidth(), width);

            // Above the header bar's buttons the strip is the editor's background.
            EXPECT_EQ (image.getPixelAt (width / 2, 0), juce::Colour (0xff1d1d1d));

            writeSnapshotIfAsked (image, "editor-" + juce::String (i) + "-" + juce::String (width));
        }
    }
}

// The SAMPLE page while a take runs, at the design size and at half size: the display shows
// the take, and SOURCE and CROP are dimmed (a crop would cut the sample the take replaces)
// while LOAD stays lit. Written as editor-sample-recording-<width>.png.
TEST (EditorSnapshots, TheSamplePageWhileATakeRuns)
{
    const TemporaryTree takes;
    const TemporaryFolderVariable tmpdir (takes.root.getFullPathName().toRawUTF8());
    TindrelProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    const auto editor = openEditor (processor);
    editor->pageChosen (1);

    setPlain (processor, ParameterIndex::Record, 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, 0.6f * std::sin (0.02f * (float) (block * buffer.getNumSamples() + i)));

        processor.processBlock (buffer, midi);
    }

    dispatchTimerTicks (4);
    auto& load = *dynamic_cast<SimpleButtonContainer&> (*editor->getContainer (ParameterIndex::LoadSample)).button;
    auto& crop = *dynamic_cast<SimpleButtonContainer&> (*editor->getContainer (ParameterIndex::CropSample)).button;

    for (const auto& [width, height] : { std::pair { 1400, 590 }, std::pair { 700, 295 } })
    {
        editor->setSize (width, height);
        editor->timerCallback();

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        ASSERT_EQ (image.getWidth(), width);

        // The buttons' fill beside their text: CROP's is dimmed, LOAD's is not.
        const auto fillOf = [&] (juce::Component& button)
        {
            const auto p = editor->getLocalArea (&button, button.getLocalBounds()).getRelativePoint (0.2f, 0.5f);
            return image.getPixelAt (p.x, p.y);
        };

        EXPECT_NE (fillOf (crop), fillOf (load));
        EXPECT_LT (fillOf (crop).getBrightness(), fillOf (load).getBrightness());

        writeSnapshotIfAsked (image, "editor-sample-recording-" + juce::String (width));
    }

    setPlain (processor, ParameterIndex::Record, 0.0f);
}
