#pragma once

#include "core/TindrelProcessor.h"
#include "editor/InstrumentEditor.h"
#include "engine/DisplayPoints.h"
#include "ui/views/SampleViewContainer.h"

#include <array>
#include <vector>

// The instrument's editor window: the product design's six pages of controls, with the
// looks this product gives some of them.
class TindrelEditor : public InstrumentEditor,
                      public SimpleButtonContainerDelegate
{
public:
    explicit TindrelEditor (TindrelProcessor& processor);
    ~TindrelEditor() override;

    // Any thread: the editor's own reactions after those of the rules and switches.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The editor tick, then what only this product shows: the voices' play heads.
    void timerCallback() override;

    // LOAD opens the sample display's chooser; CROP keeps the part between the cursors.
    void simpleButtonClicked (SimpleButtonContainer* button) override;

    // The read heads and grains of every sounding voice, in voice order, handed to the
    // sample display's read-head layer.
    void updateReadHeads();

    // The control of "Sample".
    SampleViewContainer* getSampleContainer() const noexcept { return sampleContainer; }

private:
    void applyControlLooks();
    void bindSampleDisplay();

    // Sample start stays at or below loop start and sample end, and loop start at or below
    // sample end, whichever of the three the user or the host moves: the others follow
    // through the processor's lock-free queue to the host.
    void keepSampleCursorsInOrder (int index, float value) noexcept;

    TindrelDSPKernel& kernel;
    SampleViewContainer* sampleContainer = nullptr;

    // SampleStart, SampleEnd and LoopStart, read from any thread (their values are atomic).
    std::array<juce::RangedAudioParameter*, 3> cursorParameters {};

    // Reused every tick.
    std::vector<ReadHead> readHeads;
    std::vector<GrainMarker> grains;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TindrelEditor)
};
