#pragma once

#include "core/TindrelProcessor.h"
#include "editor/InstrumentEditor.h"
#include "ui/controls/ParameterReaction.h"

#include <atomic>
#include <memory>
#include <vector>

class CurveSequencerContainer;
class FilterView;

// The instrument's editor window: the product design's six pages of controls with the
// looks this product gives some of them, and its reactions to parameters: the motion
// sequencer follows its length, randomness, grid snap and playing step, the filter pad its
// filter type, and a warning covers the recording-source choice while recording from the
// input in hosts where that may not work.
//
// parameterChanged may run on any thread: it only stores values and flags (atomics) that
// the next tick applies on the message thread.
class TindrelEditor : public InstrumentEditor
{
public:
    explicit TindrelEditor (TindrelProcessor& processor);
    ~TindrelEditor() override;

    void resized() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    // True unless the host is Ableton Live or Bitwig Studio, where recording the input is
    // known to work.
    static bool isRecordingWarningHost();
    static bool isRecordingWarningHost (juce::PluginHostType::HostType host) noexcept;

    // The warning's typeface (the UI typeface), made once on first use.
    static juce::Font getWarningTypeface();

    // A filter type parameter value as the pad's filter type: 1 high-pass, 2 band-pass,
    // 3 notch, anything else 0 (low-pass).
    static int filterTypeFor (float value) noexcept;

    static const char* const recordingWarningText;

    // Null in hosts without the warning.
    juce::Label* getRecordingWarning() const noexcept { return recordingWarning.get(); }

private:
    void applyControlLooks();
    void setUpSequencer();
    void setUpRecordingWarning();
    void applyReactions();

    std::vector<std::unique_ptr<ParameterReaction>> reactions;   // MotionSeqLength, MotionSeqRandomness
    DSPKernel& kernel;
    CurveSequencerContainer* sequencerContainer = nullptr;
    FilterView* filterView = nullptr;
    const std::atomic<float>* recordingSource = nullptr;
    const bool warningHost;
    std::unique_ptr<juce::Label> recordingWarning;
    std::atomic<bool> warningVisible { false };
    std::atomic<bool> warningUpdatePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TindrelEditor)
};
