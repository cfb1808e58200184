/*
 * Turns each MIDI segment into calls on the editor's delegate after the base class has handled it,
 * and sends four controller numbers to the aux hooks instead. Rendering points the kernel at this
 * block's output channels and lets it process.
 */
#include "core/InstrumentProcessor.h"

void InstrumentProcessor::handleMidiSegment (const MidiSegment& segment)
{
    PluginProcessor::handleMidiSegment (segment);

    AudioThreadPointer<InstrumentProcessorDelegate>::Access delegate (instrumentDelegate);

    // Nothing below runs without a delegate, the aux controllers included.
    if (! delegate)
        return;

    for (const auto& m : segment)
    {
        const auto status = m.status();
        const int data1 = m.data[1];
        const int data2 = m.data[2];

        if (status == 0xb0 && data1 >= 113 && data1 <= 116)
        {
            // Maps 0..127 onto -1..1: 0 gives -1, 127 gives 1, 64 gives about 0.008.
            const float value = (float) data2 / 127.0f * 2.0f - 1.0f;

            // 113 and 115 go to A, 114 and 116 to B; the first of each pair is pair 0, the second
            // pair 1.
            if (data1 == 113 || data1 == 115)
                auxControllerAChanged (value, data1 == 113 ? 0 : 1);
            else
                auxControllerBChanged (value, data1 == 114 ? 0 : 1);

            continue;
        }

        if (status == 0xb0 && data1 == 123)
        {
            // All notes off: every key goes dark.
            for (int note = 0; note < 128; ++note)
                delegate->noteOff (note, false);

            continue;
        }

        // A note-on with velocity 0 falls through to noteOff.
        if (status == 0x90 && data2 > 0)
            delegate->noteOn (data1, false);
        else if (status == 0x80 || status == 0x90)
            delegate->noteOff (data1, false);
        else if (m.data[0] == 0xe0)
            delegate->pitchWheelMoved ((float) (data2 * 128 + data1) / 16383.0f);
        else if (m.data[0] == 0xb0 && data1 == 1)
            delegate->modWheelMoved ((float) data2 / 127.0f);
    }
}

void InstrumentProcessor::renderSegment (juce::AudioBuffer<float>& buffer, int numSamples, int startSample)
{
    auto output = getBusBuffer (buffer, false, 0);
    const int channels = std::min ((int) outputChannels.size(), output.getNumChannels());

    // Refreshed every segment from this call's buffer; a channel the bus lacks gets nullptr, so a
    // mono bus leaves index 1 null.
    for (size_t i = 0; i < outputChannels.size(); ++i)
        outputChannels[i] = (int) i < channels ? output.getWritePointer ((int) i) : nullptr;

    kernel->outputChannels = outputChannels.data();
    kernel->process (numSamples, startSample, 0);
}
