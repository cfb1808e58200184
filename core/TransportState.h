#pragma once

// The kernel's copy of the host transport, overwritten field by field before each block
// with what the host supplies.
struct TransportState
{
    // Musical position.
    double bpm = 120.0;
    double timeSigNumerator = 4.0;
    int timeSigDenominator = 4;
    double ppqPosition = 0.0;

    // Play state.
    bool isPlaying = false;
    double timeInSamples = 0.0;
    double loopStartPpq = 0.0;
    double loopEndPpq = 0.0;
};
