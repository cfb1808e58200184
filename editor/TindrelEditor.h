#pragma once

#include "core/TindrelProcessor.h"
#include "editor/InstrumentEditor.h"
#include "engine/DisplayPoints.h"
#include "ui/controls/ParameterReaction.h"
#include "ui/views/SampleViewContainer.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class CurveSequencerContainer;
class FilterView;

// The instrument's editor window: the product design's six pages of controls with the
// looks this product gives some of them, and its reactions to parameters: the sample
// display shows the sample and the voices' play heads and keeps its cursors in order, the
// motion sequencer follows its length, randomness, grid snap and playing step, the filter
// pad its filter type, and a warning covers the recording-source choice while recording
// from the input in hosts where that may not work.
//
// parameterChanged may run on any thread: it only stores values and flags (atomics) that
// the next tick applies on the message thread, or queues values for the host.
class TindrelEditor : public InstrumentEditor,
                      public SimpleButtonContainerDelegate
{
public:
    explicit TindrelEditor (TindrelProcessor& processor);
    ~TindrelEditor() override;

    void resized() override;

    // Any thread: the editor's own reactions after those of the rules and switches.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The editor tick, then what only this product shows: the sequencer's reactions and
    // playing step, the voices' play heads and the recording warning.
    void timerCallback() override;

    // LOAD opens the sample display's chooser; CROP keeps the part between the cursors.
    void simpleButtonClicked (SimpleButtonContainer* button) override;

    // The read heads and grains of every sounding voice, in voice order, handed to the
    // sample display's read-head layer.
    void updateReadHeads();

    // The control of "Sample".
    SampleViewContainer* getSampleContainer() const noexcept { return sampleContainer; }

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
    void bindSampleDisplay();
    void setUpSequencer();
    void setUpRecordingWarning();
    void applyReactions();

    // Sample start stays at or below loop start and sample end, and loop start at or below
    // sample end, whichever of the three the user or the host moves: the others follow
    // through the processor's lock-free queue to the host.
    void keepSampleCursorsInOrder (int index, float value) noexcept;

    std::vector<std::unique_ptr<ParameterReaction>> reactions;   // MotionSeqLength, MotionSeqRandomness
    TindrelDSPKernel& kernel;
    CurveSequencerContainer* sequencerContainer = nullptr;
    SampleViewContainer* sampleContainer = nullptr;
    FilterView* filterView = nullptr;
    const std::atomic<float>* recordingSource = nullptr;
    const bool warningHost;
    std::unique_ptr<juce::Label> recordingWarning;
    std::atomic<bool> warningVisible { false };
    std::atomic<bool> warningUpdatePending { false };

    // SampleStart, SampleEnd and LoopStart, read from any thread (their values are atomic).
    std::array<juce::RangedAudioParameter*, 3> cursorParameters {};

    // Reused every tick.
    std::vector<ReadHead> readHeads;
    std::vector<GrainMarker> grains;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TindrelEditor)
};
