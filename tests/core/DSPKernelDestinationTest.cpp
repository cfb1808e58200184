#include "core/ModulationTargets.h"
#include "core/ParameterIndex.h"
#include "core/TindrelDSPKernel.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace
{
    // One block as the processor drives it, plus the display update the kernel makes
    // while an editor is attached.
    void renderBlock (TindrelDSPKernel& kernel)
    {
        kernel.process (256, 0, 0);
        kernel.updateDisplayValues (kernel.parameterBuffers, {});
    }

    std::vector<int> flaggedIndices (const DSPKernel& kernel)
    {
        std::vector<int> flagged;

        for (int i = 0; i < kernel.getParameterList().getNumSlots(); ++i)
            if (kernel.getDisplayFlag (i))
                flagged.push_back (i);

        return flagged;
    }
}

TEST (DSPKernelDestinations, ChosenDestinationsAreFlagged)
{
    using namespace ParameterIndex;
    TindrelDSPKernel kernel;

    // Defaults: the mod wheel's first destination is "VibratoAmount", all others "None".
    renderBlock (kernel);
    EXPECT_EQ (flaggedIndices (kernel), std::vector<int> { VibratoAmount });

    kernel.setParameter (Lfo2Destination1, 50.0f, 0);    // "Lfo1FreeRate"
    kernel.setParameter (MotionSeqDestination2, 21.0f, 0); // "FilterCutoff"
    renderBlock (kernel);
    EXPECT_EQ (flaggedIndices (kernel), (std::vector<int> { VibratoAmount, FilterCutoff, Lfo1FreeRate }));
}

// "Volume", "Pan", "Pitch" and "SampleOffset" are a voice's own signals: choosing the
// voice volume must not mark the master "Volume" as modulated.
TEST (DSPKernelDestinations, VoiceSignalsFlagNoParameter)
{
    using namespace ParameterIndex;
    TindrelDSPKernel kernel;

    kernel.setParameter (ModWheelDestination1, 1.0f, 0);  // "Volume"
    kernel.setParameter (PressureDestination1, 2.0f, 0);  // "Pan"
    kernel.setParameter (SlideDestination1, 3.0f, 0);     // "Pitch"
    kernel.setParameter (Lfo1Destination1, 10.0f, 0);     // "SampleOffset"
    renderBlock (kernel);

    EXPECT_TRUE (flaggedIndices (kernel).empty());
}

// The destination lists are shared by every instance in the process; each kernel keeps
// its own resolution, so an instance may go away while another renders.
TEST (DSPKernelDestinations, InstancesComeAndGoWhileAnotherRenders)
{
    using namespace ParameterIndex;

    auto first = std::make_unique<TindrelDSPKernel>();
    auto second = std::make_unique<TindrelDSPKernel>();

    for (int level = 0; level < 5; ++level)
        for (const auto& target : getModulationTargetList (level)->entries)
            EXPECT_EQ (target.parameter, nullptr) << target.name << " resolved in the shared list";

    const auto renderWhile = [] (TindrelDSPKernel& kernel, std::atomic<bool>& running)
    {
        for (int block = 0; running.load() || block < 8; ++block)
        {
            kernel.setParameter (ModWheelDestination2, (float) (block % 62), 0);
            renderBlock (kernel);
        }
    };

    {
        std::atomic<bool> running { true };
        std::thread audio (renderWhile, std::ref (*first), std::ref (running));
        second.reset();
        second = std::make_unique<TindrelDSPKernel>();
        second.reset();
        running = false;
        audio.join();
    }

    second = std::make_unique<TindrelDSPKernel>();

    {
        std::atomic<bool> running { true };
        std::thread audio (renderWhile, std::ref (*second), std::ref (running));
        first.reset();
        running = false;
        audio.join();
    }

    second->setParameter (ModWheelDestination2, 21.0f, 0);
    renderBlock (*second);
    EXPECT_TRUE (second->getDisplayFlag (FilterCutoff));
}
