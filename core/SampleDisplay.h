#pragma once

#include <cstdint>

// The editor's sample display as the processor and the sample store see it: they hand
// it the sample's channel data whenever the sample (or a live recording) changes.
// The display keeps the pointers and reads the data when it draws; called on the
// audio thread for recordings, so implementations neither allocate nor lock there.
class SampleDisplay
{
public:
    virtual ~SampleDisplay() = default;

    virtual void setSampleBuffer (float* const* channels, int numChannels, int64_t length) = 0;
};
