#pragma once

// The engine benchmark's patches and the note sequence that plays them, shared by the
// benchmark and the patch renderer (which writes their output for comparing two builds).

#include "BenchmarkHelpers.h"
#include "tests/support/KernelRig.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine_patches
{
    using namespace ParameterIndex;

    struct Patch
    {
        const char* name;
        int voices;
        std::vector<std::pair<int, float>> settings;
    };

    // Held notes that loop; every two seconds the chord is released and played again, so its
    // release tails, attacks and voice changes are part of the load.
    inline std::vector<std::pair<int, float>> held (std::vector<std::pair<int, float>> settings)
    {
        std::vector<std::pair<int, float>> all { { LoopMode, 1.0f }, { SampleStart, 10.0f }, { LoopStart, 20.0f },
                                                 { SampleEnd, 60.0f }, { LoopCrossfade, 20.0f }, { AmpSustain, 1.0f },
                                                 { AmpRelease, 80.0f } };
        all.insert (all.end(), settings.begin(), settings.end());
        return all;
    }

    inline const Patch& normalOne()
    {
        static const Patch patch { "normal_1voice", 1, held ({}) };
        return patch;
    }

    inline const Patch& normalFourteen()
    {
        static const Patch patch { "normal_14voices", 14, held ({}) };
        return patch;
    }

    // The worst realistic patch: clouds through drive and a moving filter, both LFOs at work,
    // vibrato, the delay, and the reverb with its shimmer.
    inline const Patch& cloudFourteen()
    {
        static const Patch patch { "cloud_14voices_full", 14, held ({
            { SamplerMode, 2.0f }, { InnerTurbulence, 40.0f }, { VolumeSpread, 30.0f }, { CloudWindow, 40.0f },
            { CloudRate, 2.0f }, { GrainSize, 150.0f },
            { PreFilterState, 1.0f }, { PreFilterShape, 2.0f }, { PreFilterDrive, 12.0f }, { PreFilterBlend, 70.0f },
            { FilterState, 1.0f }, { FilterType, 0.0f }, { FilterCutoff, 2500.0f }, { FilterResonance, 6.0f },
            { FilterEnvelope, 40.0f },
            { Lfo1Destination1, 21.0f /* "FilterCutoff" */ }, { Lfo1Amount1, 40.0f }, { Lfo1FreeRate, 3.0f },
            { Lfo2SyncMode, 2.0f }, { Lfo2Destination1, 2.0f /* "Pan" */ }, { Lfo2Amount1, 60.0f }, { Lfo2FreeRate, 0.7f },
            { VibratoAmount, 20.0f },
            { DelayState, 1.0f }, { DelayFeedback, 40.0f },
            { ReverbState, 1.0f }, { ReverbShimmerAmount, 50.0f }, { ReverbShimmerPitch, 12.0f } }) };
        return patch;
    }

    // The Granular mode, its grains at a steady pitch.
    inline const Patch& granularFour()
    {
        static const Patch patch { "granular_4voices", 4, held ({
            { SamplerMode, 1.0f }, { GranularSpeed, 70.0f }, { GrainSize, 40.0f }, { InnerTurbulence, 10.0f } }) };
        return patch;
    }

    inline std::vector<const Patch*> all() { return { &normalOne(), &normalFourteen(), &cloudFourteen(), &granularFour() }; }

    // One block's time, and whether the thread lost its core while the block ran: on a shared
    // machine another process on the same core takes a whole time slice (about 4 ms) in the
    // middle of a block. A plug-in's audio thread runs at real-time priority, which ordinary
    // processes do not preempt, so such a block's time measures the machine, not the engine.
    struct BlockTime
    {
        double microseconds = 0.0;
        bool descheduled = false;
        long pageFaults = 0;
    };

    template <typename Render>
    BlockTime timeBlock (Render&& render)
    {
        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        const auto start = std::chrono::steady_clock::now();
        render();
        const auto end = std::chrono::steady_clock::now();
        getrusage (RUSAGE_THREAD, &after);

        return { std::chrono::duration<double, std::micro> (end - start).count(),
                 after.ru_nivcsw != before.ru_nivcsw || after.ru_nvcsw != before.ru_nvcsw,
                 (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt) };
    }

    // The kernel with a patch set and its chord held, rendering block after block: the chord
    // is released 0.1 s before every second boundary and struck again at the boundary.
    class Player
    {
    public:
        Player (const Patch& p, double rate) : patch (p), rig (rate)
        {
            writeBenchmarkSample (rig.kernel.sampleBuffer);
            rig.kernel.transport.isPlaying = true;

            for (const auto& [index, value] : patch.settings)
                rig.set (index, value);

            chord (true);
        }

        // The note changes due in the next block of blockSize samples.
        void cue (int blockSize)
        {
            const auto period = (int64_t) (2.0 * rig.kernel.sampleRate);
            const auto releaseAt = period - (int64_t) (0.1 * rig.kernel.sampleRate);
            const auto phase = position % period;

            if (phase + blockSize > releaseAt && phase <= releaseAt)
                chord (false);
            else if (phase < blockSize && position > 0)
                chord (true);
        }

        // Renders the next block into out (two channels of at least blockSize samples).
        void render (std::vector<std::vector<float>>& out, int blockSize)
        {
            rig.renderSegment (out, 0, 0, blockSize);
            position += blockSize;
        }

    private:
        void chord (bool on)
        {
            for (int v = 0; v < patch.voices; ++v)
            {
                const int note = 41 + v * 3;

                if (on)
                    rig.noteOn (note, 90 + v);
                else
                    rig.noteOff (note);
            }
        }

        const Patch& patch;
        KernelRig rig;
        int64_t position = 0;
    };
}
