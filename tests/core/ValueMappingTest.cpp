/*
 * Tests the block value mappings that turn normalised positions into plain parameter values and
 * back. Each mapping takes min, max, a float buffer and a count, and rewrites the buffer in place.
 * The tests check known points and clamping, that each pair rises strictly and undoes itself, that
 * two threads can convert at once, and that the note form of the frequency mapping matches the
 * hertz form.
 */
#include "core/Parameter.h"
#include "core/ValueMapping.h"
#include "engine/NoteConversions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{
    // Uses the local copy of value as a one-element buffer, so the mapping overwrites it and that
    // result is returned.
    float apply (BlockMapping mapping, float min, float max, float value)
    {
        mapping (min, max, &value, 1);
        return value;
    }

    struct MappingCase
    {
        const char* what;
        BlockMapping mapping;
        // A tolerance of 0 makes EXPECT_NEAR demand an exact result.
        float min, max, input, expected, tolerance;
    };

    struct Pair
    {
        const char* name;
        BlockMapping toPlain, toNormalised;
        float min, max;
    };

    // Both directions of a pair get the same min and max, which the round trip in
    // EachPairIsItsOwnInverse relies on.
    const Pair pairs[] = {
        { "frequency", mapFrequencyToPlain, mapFrequencyToNormalised, 20.0f, 20000.0f },
        { "cubic", mapCubicToPlain, mapCubicToNormalised, 2.0f, 16000.0f },
        { "square", mapSquareToPlain, mapSquareToNormalised, -60.0f, 12.0f },
        { "bipolar cubic", mapBipolarCubicToPlain, mapBipolarCubicToNormalised, -4.0f, 4.0f },
    };
}

TEST (ValueMapping, KnownPoints)
{
    // The expected values match the curves the names suggest: -42 is -60 + 72 × 0.5², 2001.75 is 2
    // + 15998 × 0.5³, and 632.456 is √(20 × 20000). The bipolar case does not clamp: 1.5 becomes 2
    // × 1.5 − 1 = 2, then 4 × 2³ = 32.
    const MappingCase cases[] = {
        { "volume middle", mapSquareToPlain, -60.0f, 12.0f, 0.5f, -42.0f, 1.0e-5f },
        { "volume beyond the top is clamped", mapSquareToPlain, -60.0f, 12.0f, 1.5f, 12.0f, 0.0f },
        { "volume below the bottom is clamped", mapSquareToPlain, -60.0f, 12.0f, -0.5f, -60.0f, 0.0f },
        { "volume plain to normalised", mapSquareToNormalised, -60.0f, 12.0f, -42.0f, 0.5f, 1.0e-6f },
        { "attack middle", mapCubicToPlain, 2.0f, 16000.0f, 0.5f, 2001.75f, 1.0e-3f },
        { "attack minimum normalised", mapCubicToNormalised, 2.0f, 16000.0f, 2.0f, 0.0f, 0.0f },
        { "attack above the range is clamped", mapCubicToNormalised, 2.0f, 16000.0f, 90000.0f, 1.0f, 1.0e-6f },
        { "cutoff bottom", mapFrequencyToPlain, 20.0f, 20000.0f, 0.0f, 20.0f, 1.0e-3f },
        { "cutoff top", mapFrequencyToPlain, 20.0f, 20000.0f, 1.0f, 20000.0f, 0.05f },
        { "cutoff middle is the geometric middle", mapFrequencyToPlain, 20.0f, 20000.0f, 0.5f, 632.456f, 0.01f },
        { "cutoff below the range is clamped", mapFrequencyToNormalised, 20.0f, 20000.0f, 5.0f, 0.0f, 1.0e-6f },
        { "speed middle", mapBipolarCubicToPlain, -4.0f, 4.0f, 0.5f, 0.0f, 0.0f },
        { "speed top", mapBipolarCubicToPlain, -4.0f, 4.0f, 1.0f, 4.0f, 0.0f },
        { "speed bottom", mapBipolarCubicToPlain, -4.0f, 4.0f, 0.0f, -4.0f, 0.0f },
        { "speed beyond the top is not clamped", mapBipolarCubicToPlain, -4.0f, 4.0f, 1.5f, 32.0f, 1.0e-5f },
        { "speed -0.5 normalised", mapBipolarCubicToNormalised, -4.0f, 4.0f, -0.5f, 0.25f, 1.0e-6f },
        { "speed 0 normalised", mapBipolarCubicToNormalised, -4.0f, 4.0f, 0.0f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (apply (c.mapping, c.min, c.max, c.input), c.expected, c.tolerance) << c.what;
}

TEST (ValueMapping, EachPairIsItsOwnInverse)
{
    for (const auto& p : pairs)
    {
        std::vector<float> values;

        // Builds 201 evenly spaced positions from 0 to 1, both ends included, in steps of 0.005.
        for (int i = 0; i <= 200; ++i)
            values.push_back ((float) i / 200.0f);

        auto mapped = values;
        p.toPlain (p.min, p.max, mapped.data(), (int) mapped.size());

        // Each value must be strictly greater than the one before, so any flat stretch fails as
        // well.
        for (size_t i = 1; i < mapped.size(); ++i)
            EXPECT_GT (mapped[i], mapped[i - 1]) << p.name << " rises at " << values[i];

        p.toNormalised (p.min, p.max, mapped.data(), (int) mapped.size());

        for (size_t i = 0; i < mapped.size(); ++i)
            EXPECT_NEAR (mapped[i], values[i], 2.0e-5f) << p.name << " at " << values[i];
    }
}

// The audio thread (display values, modulation) and the message thread (host values)
// convert at the same time; neither may see the other's signs. The two threads start every
// round together, so their conversions overlap: a mapping that kept anything of a call in
// shared memory would hand one thread's values to the other (and the ThreadSanitizer build
// reports any such sharing).
TEST (ValueMapping, BipolarCubicCallsMayOverlap)
{
    constexpr int rounds = 50;
    // Counts arrivals from both threads across all rounds. Round r waits until the count reaches 2
    // × (r + 1), so the second thread to arrive releases both of them.
    std::atomic<int> arrived { 0 };

    const auto convertRepeatedly = [&arrived] (float plain, float expected, bool& allRight)
    {
        std::vector<float> values (65536);

        for (int round = 0; round < rounds; ++round)
        {
            // The buffer is refilled each round because the last conversion overwrote it in place.
            std::fill (values.begin(), values.end(), plain);

            arrived.fetch_add (1);

            while (arrived.load() < 2 * (round + 1))
                std::this_thread::yield();

            mapBipolarCubicToNormalised (-4.0f, 4.0f, values.data(), (int) values.size());

            // Once allRight is false it stays false. Each thread writes only its own flag, and the
            // flags are read after join.
            for (auto v : values)
                allRight = allRight && std::abs (v - expected) < 1.0e-5f;
        }
    };

    bool negativeRight = true, positiveRight = true;
    // std::ref lets the thread write negativeRight itself rather than a copy of it.
    std::thread other (convertRepeatedly, -0.5f, 0.25f, std::ref (negativeRight));
    convertRepeatedly (0.5f, 0.75f, positiveRight);
    other.join();

    EXPECT_TRUE (negativeRight);
    EXPECT_TRUE (positiveRight);
}

// Modulation reaches note-space frequency parameters through the note form of the frequency
// mapping: the same positions as through hertz, and the same notes back.
TEST (ValueMapping, TheNoteFormOfTheFrequencyMappingAgreesWithTheHertzForm)
{
    // 10 and 40000 lie outside 20–20000, so the two forms must also agree where the mapping
    // clamps.
    for (float hertz : { 10.0f, 20.0f, 100.0f, 1000.0f, 3500.0f, 19999.0f, 20000.0f, 40000.0f })
    {
        SCOPED_TRACE (hertz);
        const float viaHertz = apply (mapFrequencyToNormalised, 20.0f, 20000.0f, hertz);
        const float viaNotes = apply (mapNotesToNormalised, 20.0f, 20000.0f, frequencyToNote (hertz));

        EXPECT_NEAR (viaNotes, viaHertz, 1.0e-5f);
        // Maps the position back to notes both ways: directly through the note form, and through
        // hertz converted to a note.
        EXPECT_NEAR (apply (mapNormalisedToNotes, 20.0f, 20000.0f, viaNotes),
                     frequencyToNote (apply (mapFrequencyToPlain, 20.0f, 20000.0f, viaHertz)), 1.0e-3f);
    }
}
