#include "support/Snapshot.h"
#include "tests/ui/views/SampleDisplayRig.h"

#include <gtest/gtest.h>

// The sample display as the SAMPLE page shows it, with the default sample, cursors, loop
// region and the read heads and grains of playing notes, and with each notice about a dropped
// take, at the design size and at half size. Written as PNGs when TINDREL_UI_PNG is set (see support/Snapshot.h).
namespace
{
    struct Scene
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        std::initializer_list<int> notes;
        const char* notice = nullptr;
    };
}

TEST (SampleDisplayGallery, DesignAndHalfSize)
{
    const Scene scenes[] = {
        { "normal", { { "SampleStart", 10.0f }, { "SampleEnd", 85.0f }, { "LoopMode", 1.0f }, { "LoopStart", 40.0f },
                      { "LoopCrossfade", 40.0f } }, { 48, 55, 60, 67 } },
        { "granular", { { "SamplerMode", 1.0f }, { "SampleStart", 20.0f }, { "SampleEnd", 70.0f }, { "LoopMode", 2.0f },
                        { "LoopStart", 30.0f } }, { 60, 64 } },
        { "cloud", { { "SamplerMode", 2.0f }, { "LoopMode", 1.0f }, { "SampleGain", 6.0f } }, { 60 } },
        { "take-dropped", {}, {}, SampleViewContainer::abandonedTakeNotice },
        { "take-not-started", {}, {}, SampleViewContainer::takeNotStartedNotice },
    };

    for (const auto& scene : scenes)
    {
        for (auto height : { 590.0f, 295.0f })
        {
            SCOPED_TRACE (scene.name);
            SampleDisplayRig rig (height);

            for (const auto& [id, value] : scene.settings)
                rig.set (id, value);

            rig.tick();
            rig.play (SampleDisplayRig::notesOn (scene.notes), 40);

            if (scene.notice != nullptr)
                rig.view().showNotice (scene.notice);

            rig.tick();

            const auto image = rig.render();
            EXPECT_EQ (image.getWidth(), rig.container->getWidth());

            if (auto folder = uiPngFolder(); folder != juce::File())
                writePng (image, folder.getChildFile (juce::String ("sample-display-") + scene.name + "-"
                                                      + juce::String ((int) height) + ".png"));
        }
    }
}
