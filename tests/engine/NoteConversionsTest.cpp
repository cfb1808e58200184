/*
 * Checks the note-to-frequency mapping, with note 69 at 440 Hz and 12 notes to an octave, along
 * with its inverse and their limits.
 */
#include "engine/NoteConversions.h"

#include <cmath>

#include <gtest/gtest.h>

TEST (NoteConversions, KnownPitches)
{
    EXPECT_NEAR (noteToFrequency (69.0f), 440.0f, 1.0e-3f);
    EXPECT_NEAR (noteToFrequency (60.0f), 261.6256f, 1.0e-3f);
    EXPECT_NEAR (noteToFrequency (0.0f), 8.175799f, 1.0e-5f);
    EXPECT_NEAR (frequencyToNote (440.0f), 69.0f, 1.0e-4f);
    EXPECT_NEAR (noteToFrequency (81.0f) / noteToFrequency (69.0f), 2.0f, 1.0e-5f);
}

TEST (NoteConversions, OutOfRangeInputsStayFinite)
{
    EXPECT_EQ (noteToFrequency (-1500.0f), 0.0f);
    // Note 2000 gives the same frequency as 1499, so high notes are capped there. Zero, negative
    // and NaN frequencies all map to note -1500.
    EXPECT_EQ (noteToFrequency (2000.0f), noteToFrequency (1499.0f));
    EXPECT_TRUE (std::isfinite (noteToFrequency (1499.0f)));
    EXPECT_EQ (frequencyToNote (0.0f), -1500.0f);
    EXPECT_EQ (frequencyToNote (-10.0f), -1500.0f);
    EXPECT_EQ (frequencyToNote (std::nanf ("")), -1500.0f);
}

TEST (NoteConversions, RoundTrip)
{
    for (float note = -20.0f; note < 140.0f; note += 7.3f)
        EXPECT_NEAR (frequencyToNote (noteToFrequency (note)), note, 1.0e-3f) << note;
}
