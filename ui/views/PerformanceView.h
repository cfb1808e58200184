#pragma once

#include "core/InstrumentProcessorDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// Receives the presses and releases of the on-screen keys (message thread).
class KeyboardKeyDelegate
{
public:
    virtual ~KeyboardKeyDelegate() = default;
    virtual void keyDown (int note) = 0;
    virtual void keyUp (int note) = 0;
};

// Receives wheel positions, 0..1 (message thread). Wheel 0 bends the pitch, wheel 1 is
// the modulation wheel.
class WheelViewDelegate
{
public:
    virtual ~WheelViewDelegate() = default;
    virtual void wheelMoved (int wheelIndex, float value) = 0;
};

// One key: lit while pressed with the mouse or played by the host. A press and its
// release always concern the key pressed (JUCE delivers the release to the pressed
// component wherever the pointer is); dragging across keys plays nothing.
//
// `held`, `heldAlternate` and `dirty` are also written by the audio thread (host notes):
// the state is stored before `dirty`, which the editor's tick takes to repaint the key.
class KeyboardKey : public juce::Component
{
public:
    KeyboardKey (KeyboardKeyDelegate* delegate, int note);
    ~KeyboardKey() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    // The colour the key is drawn in now.
    juce::Colour getKeyColour() const;

    // Message thread: a key still held down with the mouse is let go (its release is
    // reported), as when the strip goes away in the middle of a press.
    void releaseMousePress();

    static bool isBlackNote (int note) noexcept;

    KeyboardKeyDelegate* const keyDelegate;
    const int note;
    const bool black;
    bool hovered = false;
    std::atomic<bool> held { false };
    std::atomic<bool> heldAlternate { false };
    bool marked = false;
    juce::Colour markColour { 0xffff6759 };
    std::atomic<bool> dirty { false };

    // Pressed with the mouse and not yet released: the one press this key owes a release.
    bool pressedByMouse = false;
};

// 128 keys side by side, white keys first so the black ones lie on top.
class KeyboardView : public juce::Component
{
public:
    explicit KeyboardView (KeyboardKeyDelegate* delegate);
    ~KeyboardView() override;

    void resized() override;

    std::vector<std::unique_ptr<KeyboardKey>> keys;   // index = MIDI note
    float keyCount = 128.0f;
    float whiteKeyCount = 0.0f;
};

// Draws a wheel as a tinted track with a bar at the value, without a text box.
class WheelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
};

// A vertical wheel 0..1. The pitch wheel (index 0) rests at 0.5 and springs back there
// when let go; the mod wheel stays where it is left. A value reported by the host
// (`pendingValue`, stored from the audio thread before `pending`) moves the wheel on the
// editor's next tick.
class WheelView : public juce::Component,
                  private juce::Slider::Listener
{
public:
    WheelView (WheelViewDelegate* delegate, int wheelIndex);
    ~WheelView() override;

    void resized() override;

    // Message thread: moves the wheel to the host's value, if one came.
    void applyPendingValue();

    // Message thread: a pitch wheel that is being dragged, or whose spring-back has not yet
    // reached the delegate, reports its centre now.
    void centreIfBent();

    bool isPitchWheel() const noexcept { return wheelIndex == 0; }

    WheelViewDelegate* const wheelDelegate;
    WheelLookAndFeel lookAndFeel;   // outlives the slider
    const int wheelIndex;
    std::unique_ptr<juce::Slider> slider;
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pending { false };

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // The user moved the pitch wheel and the delegate has not yet heard it back at 0.5.
    bool bentByUser = false;
};

// The strip below the pages: pitch wheel, mod wheel and keyboard. Mouse input goes to the
// key and wheel delegates; the processor reports the host's notes and wheel moves through
// the MidiProcessorDelegate operations on the audio thread, which only store flags and
// values that `refresh` applies on the editor's tick.
//
// When the strip goes away it releases the keys still held with the mouse and centres a
// bent pitch wheel through the delegates, so closing the editor mid-gesture leaves no
// stuck note or bent pitch.
class PerformanceView : public juce::Component,
                        public InstrumentProcessorDelegate
{
public:
    PerformanceView (KeyboardKeyDelegate* keyDelegate = nullptr, WheelViewDelegate* wheelDelegate = nullptr);
    ~PerformanceView() override;

    void resized() override;

    // Audio thread: constant-time stores only.
    void noteOn (int note, bool alternate) override;
    void noteOff (int note, bool alternate) override;
    void pitchWheelMoved (float value) override;
    void modWheelMoved (float value) override;

    // Message thread, every editor tick: repaints the keys the host changed and moves the
    // wheels to the host's values.
    void refresh();

    // Message thread: lets go of every mouse-held key and centres a bent pitch wheel,
    // telling the delegates.
    void releaseAll();

    KeyboardView& getKeyboard() const noexcept { return *keyboard; }
    WheelView& getPitchWheel() const noexcept { return *pitchWheel; }
    WheelView& getModWheel() const noexcept { return *modWheel; }

    int margin = 2;
    int wheelWidth = 24;

private:
    std::unique_ptr<KeyboardView> keyboard;
    std::unique_ptr<WheelView> pitchWheel;
    std::unique_ptr<WheelView> modWheel;

    void setKeyState (int note, bool alternate, bool on) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceView)
};
