#pragma once

#include "ui/controls/UIContainer.h"

#include <memory>
#include <vector>

// A cursor tells its control view where it was dragged to, and when a drag begins and ends.
class SampleCursorDelegate
{
public:
    virtual ~SampleCursorDelegate() = default;
    virtual void cursorMoved (int cursorIndex, float fraction) = 0;
    virtual void cursorDragStarted() {}
    virtual void cursorDragEnded() {}
};

// The control view tells the sample display container, which turns fractions into
// parameter values; a drag, from press to release, is one edit.
class SampleControlViewDelegate
{
public:
    virtual ~SampleControlViewDelegate() = default;
    virtual void sampleStartMoved (float fraction) = 0;
    virtual void sampleEndMoved (float fraction) = 0;
    virtual void loopStartMoved (float fraction) = 0;
    virtual void cursorDragStarted() {}
    virtual void cursorDragEnded() {}
};

// A draggable marker: a bracket whose line (the left edge for kind 0, the right edge for
// kind 1) sits at `position`, a fraction of the parent's width, with a fill that fades away
// from the line. Left-button drags move it within 0..1; it imposes no order on the others.
class SampleCursor : public UIView
{
public:
    enum Kind { opensRight = 0, opensLeft = 1 };

    SampleCursor (int kind, int index, SampleCursorDelegate* delegate);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    int kind = opensRight;
    float position = 0.0f;
    int index = 0;
    bool dragging = false;
    SampleCursorDelegate* cursorDelegate = nullptr;

    static constexpr juce::uint32 draggingColour = 0xffeee2df;
};

// The cursor layer of the sample display: the start, end and loop-start cursors, the
// shaded loop region narrowed by the crossfade, and the zoom anchor line during a zoom
// drag. Only its cursors take clicks.
class SampleControlView : public UIView,
                          public SampleCursorDelegate
{
public:
    enum CursorIndex { startCursor = 0, endCursor = 1, loopStartCursor = 2 };

    explicit SampleControlView (SampleControlViewDelegate* delegate);
    ~SampleControlView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void cursorMoved (int cursorIndex, float fraction) override;
    void cursorDragStarted() override;
    void cursorDragEnded() override;

    SampleCursor& getCursor (int cursorIndex) const { return *cursors[(size_t) cursorIndex]; }

    SampleControlViewDelegate* containerDelegate = nullptr;
    float zoomAnchor = 0.0f;
    bool showZoomAnchor = false;
    int cursorCount = 3;
    std::vector<std::unique_ptr<SampleCursor>> cursors;
    float cursorWidth = 7.0f;   // in line-thickness units
    bool showLoopRegion = false;
    float crossfade = 0.0f;

    static constexpr juce::uint32 loopRegionColour = 0x3300b8f8;
    static constexpr juce::uint32 zoomAnchorColour = 0xffffa600;
    static constexpr juce::uint32 cursorColours[3] = { 0xffff6759, 0xffffcc00, 0xffffa600 };
};
