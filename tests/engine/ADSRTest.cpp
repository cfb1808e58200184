#include "engine/ADSR.h"

#include "SignalTestHelpers.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

namespace
{
    ADSRParameters times (float attack, float decay, float sustain, float release)
    {
        return { BlockParameter::constant (attack), BlockParameter::constant (decay), BlockParameter::constant (sustain), BlockParameter::constant (release) };
    }

    // An envelope driven by a gate, rendered in blocks as a voice does.
    struct Envelope
    {
        explicit Envelope (double rate, bool squared = false)
        {
            adsr.prepare (1, rate);
            adsr.squareOutput = squared;
        }

        std::vector<float> render (const std::vector<float>& gate, const ADSRParameters& parameters, float peak = 1.0f,
                                   std::vector<float> trigger = {}, int blockSize = 256)
        {
            const int n = (int) gate.size();
            trigger.resize ((size_t) n, 0.0f);
            const std::vector<float> peaks ((size_t) n, peak);
            std::vector<float> out ((size_t) n);

            forEachBlock (out.size(), blockSize, [&] (size_t i, int length)
            {
                adsr.render (out.data() + i, length, gate.data() + i, peaks.data() + i, trigger.data() + i, parameters);
            });

            return out;
        }

        VornixDSP::ADSR adsr;
    };

    std::vector<float> gateOn (int held, int total)
    {
        std::vector<float> gate ((size_t) total, 0.0f);
        std::fill (gate.begin(), gate.begin() + held, 1.0f);
        return gate;
    }

    struct TimingCase
    {
        double rate;
        float milliseconds;
    };

    const TimingCase timings[] = { { 44100.0, 10.0f }, { 44100.0, 250.0f }, { 48000.0, 10.0f }, { 48000.0, 250.0f } };

    int samples (const TimingCase& c) { return (int) std::lround (c.milliseconds * c.rate / 1000.0); }
}

TEST (ADSR, AttackRisesLinearlyToThePeakInTheAttackTime)
{
    for (const auto& c : timings)
    {
        Envelope envelope (c.rate);
        const int n = samples (c);
        const auto out = envelope.render (gateOn (2 * n, 2 * n), times (c.milliseconds, 1000.0f, 1.0f, 100.0f), 0.8f);

        EXPECT_EQ (out[0], 0.0f);
        EXPECT_NEAR (out[(size_t) n / 2], 0.4f, 1.0e-3f) << c.rate << " " << c.milliseconds;
        EXPECT_LT (out[(size_t) n - 2], 0.8f);
        EXPECT_NEAR (out[(size_t) n], 0.8f, 5.0e-4f) << c.rate << " " << c.milliseconds;
        EXPECT_EQ (out[(size_t) n + 2], 0.8f) << c.rate << " " << c.milliseconds;
    }

    // An attack time of 0 reaches the peak at the second sample.
    Envelope instant (48000.0);
    const auto out = instant.render (gateOn (8, 8), times (0.0f, 1000.0f, 1.0f, 100.0f));
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 1.0f);
}

TEST (ADSR, DecayApproachesSustainWithTheDecayTimeAsTimeConstant)
{
    for (const auto& c : timings)
    {
        Envelope envelope (c.rate);
        const int n = samples (c);
        const auto out = envelope.render (gateOn (20 * n, 20 * n), times (0.0f, c.milliseconds, 0.5f, 100.0f));

        // The decay starts at sample 1, from the peak.
        EXPECT_NEAR (out[1 + (size_t) n], 0.5f + 0.5f * std::exp (-1.0f), 2.0e-3f) << c.rate << " " << c.milliseconds;
        EXPECT_NEAR (out.back(), 0.5f, 1.0e-3f);
    }

    // With squared output a sustain of 0.5 sounds at 0.25.
    Envelope squared (44100.0, true);
    EXPECT_NEAR (squared.render (gateOn (44100, 44100), times (1.0f, 10.0f, 0.5f, 10.0f)).back(), 0.25f, 1.0e-4f);
}

// The release falls linearly from the level at note-off to exactly 0 in the release time, and
// the envelope then reports idle (level exactly 0) for its voice.
TEST (ADSR, ReleaseReachesZeroInTheReleaseTime)
{
    for (const auto& c : timings)
    {
        Envelope envelope (c.rate);
        const int n = samples (c);
        const int noteOff = 1000;
        const auto out = envelope.render (gateOn (noteOff, noteOff + 2 * n), times (0.0f, 1.0f, 0.6f, c.milliseconds));

        EXPECT_NEAR (out[(size_t) noteOff], 0.6f, 1.0e-5f);
        EXPECT_NEAR (out[(size_t) (noteOff + n / 2)], 0.3f, 1.0e-3f) << c.rate << " " << c.milliseconds;
        EXPECT_GT (out[(size_t) (noteOff + n - 1)], 0.0f);
        EXPECT_EQ (out[(size_t) (noteOff + n + 1)], 0.0f) << c.rate << " " << c.milliseconds;
        EXPECT_EQ (envelope.adsr.level, 0.0f);
        EXPECT_EQ (envelope.adsr.state, VornixDSP::ADSR::release);
    }

    // A note-off during the attack releases from the level reached.
    Envelope early (48000.0);
    const auto out = early.render (gateOn (1200, 1200 + 4800), times (100.0f, 100.0f, 1.0f, 50.0f));
    EXPECT_NEAR (out[1200], 0.25f, 1.0e-4f);
    EXPECT_NEAR (out[1200 + 1200], 0.125f, 1.0e-4f);
    EXPECT_EQ (out[1200 + 2401], 0.0f);
}

// A decay towards a sustain of 0 used to creep towards 0 for ever (stalling at a denormal
// without flush-to-zero), so a voice waiting for exactly 0 never became idle. Below -120 dB
// the level now snaps to 0.
TEST (ADSR, DecayToZeroSustainEndsAtExactlyZero)
{
    for (const float decay : { 50.0f, 2000.0f })
    {
        Envelope envelope (44100.0);
        const int n = (int) (44100.0 * decay / 1000.0 * 15.0); // 15 time constants
        const auto out = envelope.render (gateOn (n, n), times (0.0f, decay, 0.0f, 100.0f), 1.0f, {}, 4096);

        EXPECT_EQ (envelope.adsr.level, 0.0f) << decay;
        EXPECT_EQ (out.back(), 0.0f) << decay;
        EXPECT_FALSE (anySubnormal (out.data(), n));

        // Up to the snap the fall is the plain exponential.
        EXPECT_NEAR (out[1 + (size_t) (n / 15)], std::exp (-1.0f), 1.0e-3f);
    }
}

// Restarting a sounding envelope without the no-fade flag fades by peak / 128 per sample to 0,
// then the attack starts one sample after the level is 0.
TEST (ADSR, RestartWithoutNoFadeFadesThenAttacks)
{
    Envelope envelope (48000.0);
    envelope.adsr.noFade = false;
    envelope.adsr.restartOnTrigger = true;

    std::vector<float> trigger (1000, 0.0f);
    trigger[500] = 1.0f;
    const auto out = envelope.render (gateOn (1000, 1000), times (0.0f, 1000.0f, 1.0f, 100.0f), 1.0f, trigger);

    EXPECT_EQ (out[499], 1.0f);
    EXPECT_EQ (out[500], 1.0f);
    EXPECT_EQ (out[564], 0.5f);
    EXPECT_EQ (out[628], 0.0f);
    EXPECT_EQ (out[629], 0.0f);
    EXPECT_EQ (out[630], 1.0f);
}

TEST (ADSR, KillFadeIgnoresNoteOffAndEndsAtTheNextStart)
{
    Envelope envelope (48000.0);
    const auto parameters = times (0.0f, 1000.0f, 1.0f, 1000.0f);
    envelope.render (gateOn (100, 100), parameters);
    envelope.adsr.state = VornixDSP::ADSR::killFade;

    const auto fading = envelope.render (gateOn (10, 200), parameters);
    EXPECT_EQ (fading[64], 0.5f);
    EXPECT_EQ (fading[128], 0.0f);
    EXPECT_EQ (envelope.adsr.state, VornixDSP::ADSR::killFade);

    std::vector<float> gate (10, 1.0f);
    const auto restarted = envelope.render (gate, parameters);
    EXPECT_EQ (envelope.adsr.state, VornixDSP::ADSR::decay);
    EXPECT_EQ (restarted[1], 1.0f);
}

// A killed envelope whose voice takes its next note while the gate stays high (the voice that
// gives way to a waiting key) starts again at that note's trigger: the fade runs on to 0, then
// the attack. Without a trigger it stays silent.
TEST (ADSR, AKilledEnvelopeStartsAgainAtTheNextNotesTrigger)
{
    for (const bool triggered : { true, false })
    {
        Envelope envelope (48000.0);
        envelope.adsr.noFade = false;
        const auto parameters = times (0.0f, 1000.0f, 1.0f, 1000.0f);
        envelope.render (gateOn (100, 100), parameters);
        envelope.adsr.state = VornixDSP::ADSR::killFade;

        std::vector<float> trigger (400, 0.0f);
        trigger[50] = triggered ? 1.0f : 0.0f;
        const auto out = envelope.render (gateOn (400, 400), parameters, 1.0f, trigger);

        EXPECT_EQ (out[64], 0.5f) << triggered;
        EXPECT_EQ (out[129], 0.0f) << triggered;
        EXPECT_EQ (out[130], triggered ? 1.0f : 0.0f) << triggered;
        EXPECT_EQ (out[399], triggered ? 1.0f : 0.0f) << triggered;
    }
}

// A restart without fade at a lower peak leaves the level above the peak: it holds there
// until the note-off.
TEST (ADSR, LevelAboveThePeakHoldsUntilNoteOff)
{
    Envelope envelope (48000.0);
    envelope.adsr.restartOnTrigger = true;
    const auto parameters = times (0.0f, 10.0f, 1.0f, 10.0f);
    envelope.render (gateOn (100, 100), parameters, 1.0f);

    std::vector<float> trigger (200, 0.0f);
    trigger[0] = 1.0f;
    const auto out = envelope.render (gateOn (100, 200), parameters, 0.5f, trigger);

    EXPECT_EQ (out[50], 1.0f);
    EXPECT_EQ (out[99], 1.0f);
    EXPECT_LT (out[150], 1.0f);
}

// A block that changes nothing is filled at once; whatever moves the envelope again (a new
// sustain, a new peak, the note-off, a restart) must still reach it, sample for sample as
// when every block runs in full.
TEST (ADSR, AHeldSustainMovesAgainWhenAnythingChanges)
{
    constexpr int n = 48000;
    const auto gate = gateOn (40000, n);
    std::vector<float> trigger ((size_t) n, 0.0f);
    trigger[30000] = 1.0f;

    std::vector<float> sustain ((size_t) n, 0.6f);
    std::fill (sustain.begin() + 20000, sustain.end(), 0.3f);

    const ADSRParameters parameters { BlockParameter::constant (5.0f), BlockParameter::constant (20.0f),
                                      BlockParameter::block (sustain.data()), BlockParameter::constant (50.0f) };

    std::vector<float> peaks ((size_t) n, 1.0f);
    std::fill (peaks.begin() + 25000, peaks.end(), 0.8f);

    const auto render = [&] (int blockSize)
    {
        VornixDSP::ADSR adsr;
        adsr.prepare (1, 48000.0);
        adsr.restartOnTrigger = true;
        std::vector<float> out ((size_t) n);

        forEachBlock (out.size(), blockSize, [&] (size_t i, int length)
        {
            const ADSRParameters block { parameters.attack, parameters.decay, BlockParameter::block (sustain.data() + i), parameters.release };
            adsr.render (out.data() + i, length, gate.data() + i, peaks.data() + i, trigger.data() + i, block);
        });

        return out;
    };

    // One-sample blocks never hold a block's worth of level, so they run every sample in full.
    const auto reference = render (1);
    EXPECT_EQ (render (64), reference);
    EXPECT_EQ (render (1000), reference);

    EXPECT_NEAR (reference[19999], 0.36f, 1.0e-4f);   // squared
    EXPECT_NEAR (reference[24999], 0.09f, 2.0e-3f);
    EXPECT_LT (reference[29999], 0.09f);
    EXPECT_EQ (reference[n - 1], 0.0f);
}

// Notes that start, end and restart inside blocks: with settings that hold throughout, the
// envelope runs stage by stage between the note changes, which must match the sample-by-sample
// machine that runs when the settings are blocks that may move.
TEST (ADSR, StagesBetweenNoteChangesMatchTheSampleBySampleMachine)
{
    constexpr int n = 12000;
    constexpr float attack = 4.0f, decay = 15.0f, sustain = 0.4f, release = 25.0f;

    std::vector<float> gate ((size_t) n, 0.0f), peaks ((size_t) n, 0.0f), trigger ((size_t) n, 0.0f);

    // A note from 300 to 3100, a softer one restarting it at 1700 by trigger, a third from
    // 5000 held through a louder retrigger at 5900 to 8333, then release to silence.
    const auto note = [&] (int from, int to, float velocity)
    {
        std::fill (gate.begin() + from, gate.begin() + to, 1.0f);
        std::fill (peaks.begin() + from, peaks.end(), velocity);
        trigger[(size_t) from] = 1.0f;
    };

    note (300, 3100, 0.9f);
    note (1700, 3100, 0.6f);
    note (5000, 8333, 0.7f);
    note (5900, 8333, 1.0f);

    const std::vector<float> times[] = { std::vector<float> ((size_t) n, attack), std::vector<float> ((size_t) n, decay),
                                         std::vector<float> ((size_t) n, sustain), std::vector<float> ((size_t) n, release) };

    for (const bool restartOnTrigger : { false, true })
    {
        for (const bool noFade : { false, true })
        {
            const auto render = [&] (int blockSize, bool steadySettings)
            {
                VornixDSP::ADSR adsr;
                adsr.prepare (1, 48000.0);
                adsr.restartOnTrigger = restartOnTrigger;
                adsr.noFade = noFade;
                adsr.attackFollowsBlock = true;
                std::vector<float> out ((size_t) n);

                forEachBlock (out.size(), blockSize, [&] (size_t i, int length)
                {
                    const auto setting = [&] (int k, float value)
                    {
                        return steadySettings ? BlockParameter::constant (value) : BlockParameter::block (times[k].data() + i);
                    };

                    VornixDSP::DecayBatch batch;
                    adsr.render (out.data() + i, length, gate.data() + i, peaks.data() + i, trigger.data() + i,
                                 { setting (0, attack), setting (1, decay), setting (2, sustain), setting (3, release) },
                                 false, &batch);
                    batch.run();
                });

                return out;
            };

            const auto reference = render (maxBlockSize, false);
            ASSERT_GT (*std::max_element (reference.begin(), reference.end()), 0.5f);
            ASSERT_EQ (reference[n - 1], 0.0f);

            for (const int blockSize : { 1, 64, 441, 4096 })
                EXPECT_EQ (render (blockSize, true), reference)
                    << "block " << blockSize << (restartOnTrigger ? ", restart on trigger" : "") << (noFade ? ", no fade" : "");
        }
    }
}

// Envelopes whose decays start at different samples of a block leave lanes of different lengths
// in the batch; some settle long before the block ends, some still fall at its end. Run side by
// side, each must match the envelope rendered on its own.
TEST (ADSR, DecaysRunInOneBatchMatchEachEnvelopeAlone)
{
    constexpr int n = 9000;

    // One group of four lanes, partly used (as one voice's envelopes), and three, the last partial.
    for (const auto& [count, blockSize] : { std::pair (3, 64), std::pair (3, 441), std::pair (3, 4096),
                                           std::pair (9, 64), std::pair (9, 441), std::pair (9, 4096) })
    {
        std::vector<VornixDSP::ADSR> batched ((size_t) count), alone ((size_t) count);
        std::vector<std::vector<float>> gates, peaks, triggers;
        std::vector<std::vector<float>> batchedOut ((size_t) count, std::vector<float> ((size_t) n));
        auto aloneOut = batchedOut;
        std::vector<ADSRParameters> settings;

        for (int e = 0; e < count; ++e)
        {
            const int start = 100 + 23 * e;
            gates.push_back (std::vector<float> ((size_t) n, 0.0f));
            std::fill (gates.back().begin() + start, gates.back().end(), 1.0f);
            peaks.push_back (std::vector<float> ((size_t) n, 0.5f + 0.05f * (float) e));
            triggers.push_back (std::vector<float> ((size_t) n, 0.0f));
            triggers.back()[(size_t) start] = 1.0f;

            // Decays that settle at different samples, to a level or to silence.
            settings.push_back (times (0.5f, 0.25f + 0.3f * (float) e, e % 3 == 0 ? 0.0f : 0.4f, 20.0f));

            for (auto* adsr : { &batched[(size_t) e], &alone[(size_t) e] })
                adsr->prepare (1, 48000.0);
        }

        forEachBlock ((size_t) n, blockSize, [&] (size_t i, int length)
        {
            VornixDSP::DecayBatch batch;

            for (size_t e = 0; e < (size_t) count; ++e)
            {
                batched[e].render (batchedOut[e].data() + i, length, gates[e].data() + i, peaks[e].data() + i,
                                   triggers[e].data() + i, settings[e], false, &batch);
                alone[e].render (aloneOut[e].data() + i, length, gates[e].data() + i, peaks[e].data() + i,
                                 triggers[e].data() + i, settings[e]);
            }

            batch.run();
        });

        for (size_t e = 0; e < (size_t) count; ++e)
        {
            ASSERT_GT (*std::max_element (aloneOut[e].begin(), aloneOut[e].end()), 0.2f);
            EXPECT_EQ (batchedOut[e], aloneOut[e]) << "envelope " << e << " of " << count << ", block " << blockSize;
        }
    }
}
