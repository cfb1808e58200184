#pragma once

#include "core/SampleDisplay.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIContainer.h"
#include "ui/views/SampleHandOver.h"
#include "ui/views/SampleView.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class SampleRecorder;
class TindrelProcessor;

// The sample display: the control of the SAMPLE page that shows the sample as one waveform
// row per channel, zooms and pans it, moves the start, end and loop-start cursors, shades
// the loop region, shows the voices' read heads and grains, takes dropped audio files and
// opens the "Open audio file..." chooser for the LOAD button.
//
// It follows eight linked parameters (Reverse, SampleGain, SampleStart, SampleEnd,
// LoopStart, SamplerMode, LoopMode, LoopCrossfade, in that order) and writes the three
// cursor parameters as the user drags. Parameter changes and new samples may arrive on any
// thread; both are only stored there, and refresh applies them on the message thread.
class SampleViewContainer : public UIContainer,
                            public SampleControlViewDelegate,
                            public SampleDisplay
{
public:
    enum LinkedParameter
    {
        reverse,
        sampleGain,
        sampleStart,
        sampleEnd,
        loopStart,
        samplerMode,
        loopMode,
        loopCrossfade,
        linkedCount
    };

    // Takes the first eight linked parameters, in the order above; missing ones are not
    // followed.
    SampleViewContainer (ParameterBase* parameter, std::vector<ParameterBase*> linkedParameters, std::string name);
    ~SampleViewContainer() override;

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;

    // Editor timer: the newest sample, parameter values heard since the last tick, a zoom
    // reset after a new sample, row repaints, the row layout, and the notice about the latest
    // take when the recorder dropped it.
    void refresh() override;

    // Cursor drags: plain percent values, written on the message thread.
    void sampleStartMoved (float fraction) override;
    void sampleEndMoved (float fraction) override;
    void loopStartMoved (float fraction) override;

    // A cursor drag is one undo step: what was written before it keeps its own step, and the
    // release records the drag with the cursors it pushed along.
    void cursorDragStarted() override;
    void cursorDragEnded() override;

    // Any thread (the recorder calls it on the audio thread after every block): hands the
    // sample over to the next refresh. Never locks, waits or allocates; reads no sample data.
    void setSampleBuffer (float* const* channels, int numChannels, int64_t length) override;

    // Loop region and loop-start cursor by loop and sampler mode; crossfade in Normal mode.
    void updateLoopDisplay();

    // The LOAD button: opens the chooser unless it is open already; the chosen file loads
    // through the sample view.
    void openFileChooser();
    bool isChoosingFile() const noexcept { return chooserOpen; }

    // The CROP button: keeps the part between the start and end cursors and resets them to
    // 0 and 100, and the undo history starts afresh. A selection with start at or past end
    // crops nothing and changes nothing, nor does a crop while a take is under way: the take
    // replaces the sample.
    void cropToSelection();

    SampleView& getSampleView() const noexcept { return *sampleView; }

    // Binds the display to the processor's sample: the sample store becomes the view's
    // delegate and shows its current sample here (and every load and crop after it), and
    // the recorder draws its takes here. Message thread.
    void bindTo (TindrelProcessor& processor);

    // Withdraws both; returns once no load, crop or recorded block still uses this display.
    // The destructor does it too.
    void unbind();

    // The last applied values (for the loop display).
    int getSamplerMode() const noexcept { return samplerModeValue; }
    int getLoopMode() const noexcept { return loopModeValue; }
    float getCrossfade() const noexcept { return crossfadeValue; }

    // The linked parameter's plain value as the display stores it (see the table above):
    // rounded switches and modes, the gain as a factor, percentages as fractions.
    static float convert (int linkedIndex, float plainValue) noexcept;

    static constexpr const char* chooserTitle = "Open audio file...";
    static constexpr const char* abandonedTakeNotice = "Recording stopped: its memory could not be prepared in time. The sample is unchanged.";
    static constexpr const char* takeNotStartedNotice = "Recording not started: the takes before it were still being made the sample.";

private:
    void applyValue (int linkedIndex, float value);
    void applyArrivedValues();
    void showSample (const SampleHandOver::Description& sample);
    void fileChosen (const juce::File& file);
    void writeCursor (juce::RangedAudioParameter* target, float fraction);
    // Shows the recorder's notice about the latest take while it is due; tells the recorder when
    // the user has seen it.
    void showTakeNotice (SampleRecorder& recorder);

    std::unique_ptr<SampleView> sampleView;
    std::unique_ptr<juce::FileChooser> fileChooser;    // the last LOAD's, kept until the next or the end
    std::array<ParameterBase*, linkedCount> linkedParameters {};
    juce::RangedAudioParameter* startParameter = nullptr;
    juce::RangedAudioParameter* endParameter = nullptr;
    juce::RangedAudioParameter* loopStartParameter = nullptr;
    int samplerModeValue = 0;
    int loopModeValue = 0;
    float crossfadeValue = 0.0f;
    std::array<ParameterInbox, linkedCount> pendingChanges;
    SampleHandOver handOver;
    bool chooserOpen = false;
    TindrelProcessor* boundProcessor = nullptr;
    int64_t takeNoticeShown = 0;   // the take whose notice the view shows, or 0

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleViewContainer)
};
