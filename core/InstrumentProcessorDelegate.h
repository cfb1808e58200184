#pragma once

// Receives the host's notes and wheel moves (the editor's performance strip). Called on
// the audio thread: implementations neither allocate nor lock.
class MidiProcessorDelegate
{
public:
    virtual ~MidiProcessorDelegate() = default;

    virtual void noteOn (int note, bool alternate) = 0;
    virtual void noteOff (int note, bool alternate) = 0;
    virtual void pitchWheelMoved (float value) = 0;   // 0..1
    virtual void modWheelMoved (float value) = 0;     // 0..1
};

class InstrumentProcessorDelegate : public MidiProcessorDelegate
{
};
