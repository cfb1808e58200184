#pragma once

#include "presets/SampleViewDelegate.h"
#include "ui/controls/UIContainer.h"
#include "ui/views/SampleControlView.h"
#include "ui/views/SampleReadHeadsView.h"
#include "ui/views/SampleWaveform.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

class SampleBuffer;
class SampleRecorder;

// The zoom state of a view whose content is zoomed and panned sideways. Positions are
// fractions of the view's width and height.
struct ZoomAndPanView
{
    float maxZoom = 10.0f;
    float zoomSpeed = 3.0f;
    juce::Component* content = nullptr;
    juce::Point<float> lastMouse;
    juce::Point<float> currentMouse;
    juce::Point<float> pan;                  // the content's left edge / view width (0 or less)
    juce::Point<float> zoom { 1.0f, 1.0f };  // the content's width / view width (1 or more)
    juce::Point<float> mouseDownScreenPosition;
};

// The zoomable content of the sample display: one waveform row per channel, the read-head
// layer and the cursor layer, bottom to top. Only the cursors take clicks.
class SampleWindow : public UIView
{
public:
    explicit SampleWindow (SampleControlViewDelegate* cursorDelegate);
    ~SampleWindow() override;

    // Rows below visibleRowCount share the height; the layers cover everything.
    void resized() override;

    SampleWaveform& getWaveform (size_t row) const { return *waveforms[row]; }
    SampleReadHeadsView& getReadHeadsView() const { return *readHeadsView; }
    SampleControlView& getControlView() const { return *controlView; }

    uint64_t rowCount = 2;
    uint64_t visibleRowCount = 2;
    std::vector<std::unique_ptr<SampleWaveform>> waveforms;
    std::unique_ptr<SampleReadHeadsView> readHeadsView;
    std::unique_ptr<SampleControlView> controlView;
    bool needsRelayout = false;
};

// The interactive surface of the sample display. A left-button drag zooms and pans at
// once: moving down zooms in around the point under the pointer, up zooms out, sideways
// pans; the content never leaves a gap at either edge and shows at least
// minVisibleSamples frames. The view is also the drop target for audio files: it reads
// them with its format manager and hands the readers to its delegate (the sample store).
// Message thread only.
class SampleView : public ZoomAndPanView,
                   public UIView,
                   public juce::FileDragAndDropTarget
{
public:
    explicit SampleView (SampleControlViewDelegate* cursorDelegate);
    ~SampleView() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    virtual void zoomGestureStarted();
    virtual void zoomGestureEnded();
    // The visible part of the content (fractions of its width) and the zoom anchor.
    virtual void visibleRangeChanged (float start, float end, float anchor);
    // Puts the pointer at a screen position (the end of a zoom drag).
    virtual void movePointer (juce::MouseInputSource source, juce::Point<float> screenPosition);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Hands a reader of the file to the delegate; a file no format reads loads nothing.
    // A refused file, or one cut short, is told on the notice: why, and what loaded.
    SampleLoadResult loadFile (const juce::File& file);

    // A line over the display for the user (in the looks of the editor's warnings), shown
    // until the next file loads whole or the user presses on the display.
    void showNotice (const juce::String& text);
    void hideNotice();
    const juce::Label& getNotice() const noexcept { return notice; }

    // "*.wav,*.bwf,..." for every extension of every registered format, in order.
    juce::String getFilePatterns() const;

    void setReversed (bool reversed);
    void setSampleStart (float fraction);
    void setSampleEnd (float fraction);
    void setLoopStart (float fraction);

    // Fits the content to the zoom and pan after a mouse step (or a resize).
    void updateZoomAndPan();

    // New peaks for every row (data, direction or visible range changed); message thread,
    // never while this thread holds a write of the sample.
    void recomputeRows();

    void setDelegate (SampleViewDelegate* d) noexcept { delegate = d; }
    SampleViewDelegate* getDelegate() const noexcept { return delegate; }
    SampleWindow& getWindow() const noexcept { return *window; }

    SampleViewDelegate* delegate = nullptr;
    std::unique_ptr<SampleWindow> window;
    juce::AudioFormatManager formatManager;
    bool fileDragOver = false;
    uint64_t numSamples = 0;
    uint64_t minVisibleSamples = 100;
    bool zoomResetPending = false;

    // The sample whose writes the rows' data may meet (the kernel's, while the display is
    // bound to it): peaks are read only while no write runs on it; otherwise
    // peaksPending stays set and refresh tries again on the next tick. Null: nothing to
    // wait for.
    SampleBuffer* guardedSample = nullptr;

    // The recorder whose takes the rows may show while they grow: rows on its take buffers
    // are read only while it keeps the take (see SampleRecorder::TakeReadScope) and it
    // holds every frame they show; otherwise the peaks wait like above.
    SampleRecorder* guardedTake = nullptr;
    bool peaksPending = false;

    static constexpr juce::uint32 dropHighlightColour = 0x0deee2df;
    static constexpr juce::uint32 noticeBackgroundColour = 0xd92c2c2c;
    static constexpr juce::uint32 noticeTextColour = 0xffeee2df;

private:
    juce::Point<float> fractionOf (const juce::MouseEvent& e) const;
    void placeCursor (int index, float fraction);
    std::unique_ptr<juce::AudioFormatReader> createReaderFor (const juce::String& path);

    bool zooming = false;
    juce::Label notice;
};
