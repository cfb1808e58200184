#pragma once

#include "core/ProcessBlock.h"
#include "core/TransportState.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

// Plays a stretch of song time the way the processor does: host blocks of a given size,
// each cut into segments at note events and into pieces of at most maxBlockSize samples.
// Every host block gets the transport a host would report at its first sample.
struct HostTimeline
{
    double sampleRate = 44100.0;
    double bpm = 120.0;
    bool playing = true;
    double songStartBeats = 0.0;  // host position at sample 0

    // The host stops at stopSample, stands where it stopped, and plays on from there at
    // resumeSample (both best at host block starts, where a host changes its transport).
    int64_t stopSample = std::numeric_limits<int64_t>::max();
    int64_t resumeSample = std::numeric_limits<int64_t>::max();

    TransportState transportAt (int64_t sample) const
    {
        const bool standing = sample >= stopSample && sample < resumeSample;
        const auto played = sample < stopSample ? sample : standing ? stopSample : sample - (resumeSample - stopSample);

        TransportState t;
        t.bpm = bpm;
        t.ppqPosition = songStartBeats + (double) played * bpm / (60.0 * sampleRate);
        t.isPlaying = playing && ! standing;
        t.timeInSamples = (double) played;
        return t;
    }

    // onNotes (sample) runs at each cut before the segment starting there renders;
    // renderPiece (transport, hostBlockStart, startInBlock, length) renders one piece.
    template <typename OnNotes, typename RenderPiece>
    void run (int64_t totalSamples, int hostBlockSize, const std::vector<int64_t>& noteSamples,
              OnNotes&& onNotes, RenderPiece&& renderPiece) const
    {
        for (int64_t blockStart = 0; blockStart < totalSamples; blockStart += hostBlockSize)
        {
            const auto blockEnd = std::min<int64_t> (blockStart + hostBlockSize, totalSamples);
            const auto transport = transportAt (blockStart);

            std::vector<int64_t> cuts { blockStart };

            for (auto s : noteSamples)
                if (s > blockStart && s < blockEnd)
                    cuts.push_back (s);

            cuts.push_back (blockEnd);
            std::sort (cuts.begin(), cuts.end());
            cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());

            for (size_t c = 0; c + 1 < cuts.size(); ++c)
            {
                if (std::find (noteSamples.begin(), noteSamples.end(), cuts[c]) != noteSamples.end())
                    onNotes (cuts[c]);

                for (auto start = cuts[c]; start < cuts[c + 1]; start += maxBlockSize)
                {
                    const auto n = (int) std::min<int64_t> (cuts[c + 1] - start, maxBlockSize);
                    renderPiece (transport, blockStart, (int) (start - blockStart), n);
                }
            }
        }
    }
};

// The host block sizes every timing test is run with.
inline const std::vector<int> hostBlockSizes { 64, 441, 512, 4096 };
