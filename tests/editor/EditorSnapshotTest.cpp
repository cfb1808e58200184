// Every page of the product editor as it draws, at the design size and at half size.
// With TINDREL_SNAPSHOT_DIR set, each is written there as editor-<page>-<width>.png.

#include "editor/DesignRig.h"
#include "support/EditorRig.h"

#include <gtest/gtest.h>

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
