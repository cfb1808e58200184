#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

class DSPKernel;

// How controls read and write the host parameters of the processor's parameter state.
//
// Writes: message thread only, always through juce::RangedAudioParameter (toggles are
// AudioParameterBool, stepped values AudioParameterInt, so no control may assume a
// float parameter).

// The parameter's plain value.
float getPlainValue (const juce::RangedAudioParameter& parameter);

// Writes a plain value and notifies the host; a value the parameter already holds is not
// written again. Returns whether it wrote.
bool writePlainValue (juce::RangedAudioParameter& parameter, float plainValue);

// One user edit from a switch-like control: a new undo transaction that holds just this
// write. The state's tree is brought up to date at once, so the change lands in this
// transaction and not in whichever one is open when the state's own timer next flushes.
// An unchanged value writes nothing and opens no transaction.
bool writeAsNewTransaction (juce::AudioProcessorValueTreeState& state,
                            juce::RangedAudioParameter& parameter, float plainValue);

// Puts the changes written since the last transaction into the state's undo history now,
// with the corrections of other parameters that they caused.
void recordPendingUndo (juce::AudioProcessorValueTreeState& state);

// Records the changes written so far (as recordPendingUndo), then empties the undo history:
// nothing done before can be taken back any more. For an edit that no Undo takes back itself
// and that changes what every earlier step refers to, such as a crop of the sample.
void startUndoHistoryAfresh (juce::AudioProcessorValueTreeState& state);

// Opens the undo step of a mouse edit that a press begins: what was written before is
// recorded first, so it keeps its own step. The release should record the edit's writes
// (recordPendingUndo), so they land in this step.
void beginMouseEdit (juce::AudioProcessorValueTreeState& state);

// The DSP kernel behind a parameter state, for its display values; null when the state
// belongs to some other processor.
DSPKernel* kernelOf (juce::AudioProcessorValueTreeState& state);

// Listens to one parameter of a state. The listener call may come from any thread (host
// automation runs on the audio thread): it only stores the value and raises a flag; the
// owning control takes the value on the message thread, from its timer's refresh.
//
// A control may also ask to hear at once of a value the message thread writes itself (its
// own edit, an undo, a preset): `arrivedHere` is then called from within the listener call
// when that call runs on the thread that attached the inbox or last took from it, found by
// comparing thread ids (JUCE's own check locks a mutex, on every thread that asks).
class ParameterInbox : private juce::AudioProcessorValueTreeState::Listener
{
public:
    ParameterInbox() = default;
    ~ParameterInbox() override { detach(); }

    // Starts listening to the parameter of that id and posts its current value (on this
    // thread: `arrivedHere` hears of it before this returns). Returns the parameter, or
    // null (and listens to nothing) when the state has none.
    juce::RangedAudioParameter* attach (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                        std::function<void()> arrivedHere = nullptr);

    // Stops listening; returns once no listener call is running.
    void detach();

    // The newest value that arrived since the last take, if any.
    bool take (float& value) noexcept;

    bool isAttached() const noexcept { return state != nullptr; }

private:
    void parameterChanged (const juce::String&, float newValue) override;

    juce::AudioProcessorValueTreeState* state = nullptr;
    juce::String parameterId;
    std::function<void()> arrivedHere;
    std::atomic<juce::Thread::ThreadID> ownerThread { nullptr };
    std::atomic<float> latest { 0.0f };
    std::atomic<bool> pending { false };

    JUCE_DECLARE_NON_COPYABLE (ParameterInbox)
};
