/*
 * Implements the performance strip: 128 clickable keys, a pitch wheel, a mod wheel, and the
 * component that lays them out. Mouse input goes straight to the delegates on the message thread.
 * Host notes and wheel moves arrive through noteOn, noteOff, pitchWheelMoved and modWheelMoved,
 * which only store atomics. refresh, called on the editor's tick, repaints the keys marked dirty
 * and applies the pending wheel values. The flags pressedByMouse and bentByUser ensure that a
 * mouse press reports its release once, and that a bent pitch wheel is reported back at centre,
 * whether the gesture ends normally or through releaseAll.
 */
#include "ui/views/PerformanceView.h"

namespace
{
    constexpr juce::uint32 accent = 0xff00b8f8;
    constexpr juce::uint32 whiteKeyColour = 0xffeee2df;
    constexpr juce::uint32 blackKeyColour = 0xff000000;
    constexpr juce::uint32 alternateColour = 0xffffa600;
    constexpr int numNotes = 128;
}

//==============================================================================
KeyboardKey::KeyboardKey (KeyboardKeyDelegate* d, int n)
    : keyDelegate (d), note (n), black (isBlackNote (n))
{
}

KeyboardKey::~KeyboardKey() = default;

bool KeyboardKey::isBlackNote (int n) noexcept
{
    // These are the pitch classes of the black keys, with C as 0. Only notes 0..127 are ever
    // built, so n % 12 is never negative.
    switch (n % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

void KeyboardKey::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void KeyboardKey::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void KeyboardKey::mouseDown (const juce::MouseEvent&)
{
    held = true;
    pressedByMouse = true;
    repaint();

    if (keyDelegate != nullptr)
        keyDelegate->keyDown (note);
}

void KeyboardKey::mouseUp (const juce::MouseEvent&)
{
    held = false;
    repaint();

    // A press already released (the strip let it go) owes nothing more.
    if (! std::exchange (pressedByMouse, false))
        return;

    if (keyDelegate != nullptr)
        keyDelegate->keyUp (note);
}

// The flag is cleared before the release is reported, so a later mouseUp from the same gesture
// finds it false and sends no second keyUp.
void KeyboardKey::releaseMousePress()
{
    if (! pressedByMouse)
        return;

    pressedByMouse = false;
    held = false;
    repaint();

    if (keyDelegate != nullptr)
        keyDelegate->keyUp (note);
}

juce::Colour KeyboardKey::getKeyColour() const
{
    // Priority runs from lowest to highest: the base or mark colour, then the hover tint, then a
    // host or mouse hold, and above all an alternate hold, which wins over everything. Hover
    // brightens a black key and darkens a white one.
    auto colour = marked ? markColour : juce::Colour (black ? blackKeyColour : whiteKeyColour);

    if (hovered)
        colour = marked ? colour.brighter (0.2f) : black ? colour.brighter (0.4f) : colour.darker (0.4f);

    if (heldAlternate.load (std::memory_order_relaxed))
        return juce::Colour (alternateColour);

    if (held.load (std::memory_order_relaxed))
        return marked ? colour.darker (0.35f) : juce::Colour (accent);

    return colour;
}

void KeyboardKey::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (getKeyColour());
    // The key is inset by 5% of its width on each side, trimmed by 5% of its width at the bottom,
    // and given corners of 10% of its width, which leaves gaps between neighbours.
    g.fillRoundedRectangle (0.05f * w, 0.0f, w - 0.1f * w, h - 0.05f * w, 0.1f * w);
}

//==============================================================================
KeyboardView::KeyboardView (KeyboardKeyDelegate* delegate)
{
    keys.reserve (numNotes);

    for (int n = 0; n < numNotes; ++n)
    {
        keys.push_back (std::make_unique<KeyboardKey> (delegate, n));

        if (! keys.back()->black)
            whiteKeyCount += 1.0f;
    }

    // White keys are added first, so the black keys, added later, sit above them and take the
    // clicks where they overlap.
    for (const bool black : { false, true })
        for (auto& key : keys)
            if (key->black == black)
                addAndMakeVisible (*key);
}

KeyboardView::~KeyboardView() = default;

void KeyboardView::resized()
{
    const auto W = (float) getWidth();
    const auto H = getHeight();
    // A black key is one white key wide, truncated to whole pixels.
    const auto w = std::max (0, (int) (1.0f / whiteKeyCount * W));
    float k = 0.0f;

    // A white key reaches from its own edge to the next one, so the keys tile the whole
    // width: with one truncated width for all, the rounding left columns between keys
    // (and at the right end) that no key answered.
    const auto edge = [&] (float whiteKeysBefore) { return (int) (whiteKeysBefore / whiteKeyCount * W); };

    for (auto& key : keys)
    {
        if (key->black)
        {
            // k counts the white keys already placed, so the black key starts half a white key
            // before the boundary and straddles it. With 75 white keys on 750 pixels, note 1 gets
            // k = 1 and spans x = 5..15. It is 65% of the height.
            key->setBounds (edge (k - 0.5f), 0, w, (int) ((float) H * 0.65f));
        }
        else
        {
            // Each width is the difference of two rounded edges. With 75 white keys on 100 pixels,
            // the edges fall at 0, 1, 2 and 4, giving widths 1, 1 and 2.
            key->setBounds (edge (k), 0, std::max (0, edge (k + 1.0f) - edge (k)), std::max (0, H));
            k += 1.0f;
        }
    }
}

//==============================================================================
void WheelLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                         juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The bar's place comes from the slider value, whose range is 0..1, rather than the passed
    // position. The bar is 20% of the height, and its top is at (1 - v) * (h - bar). With h = 100
    // and v = 0.5, the bar covers 40..60; v = 1 puts it flush at the top.
    const auto w = (float) slider.getWidth();
    const auto h = (float) slider.getHeight();
    const auto v = (float) slider.getValue();
    const auto bar = 0.2f * h;

    g.setColour (juce::Colour (accent).withAlpha ((juce::uint8) 0x33));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);

    g.setColour (juce::Colour (accent).darker (0.1f));
    g.fillRoundedRectangle (0.0f, (1.0f - v) * (h - bar), w, bar, 2.0f);
}

juce::Slider::SliderLayout WheelLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    // The slider takes the whole component, with no room kept for a text box.
    layout.sliderBounds = slider.getLocalBounds();
    return layout;
}

//==============================================================================
WheelView::WheelView (WheelViewDelegate* delegate, int index)
    : wheelDelegate (delegate), wheelIndex (index), slider (std::make_unique<juce::Slider>())
{
    slider->setLookAndFeel (&lookAndFeel);
    slider->setSliderStyle (juce::Slider::LinearVertical);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider->setRange (0.0, 1.0, 0.0);
    slider->addListener (this);

    // A scroll has no release to spring back from: it would leave the pitch bent.
    if (isPitchWheel())
    {
        // The pitch wheel starts at centre without telling the delegate.
        slider->setValue (0.5, juce::dontSendNotification);
        slider->setScrollWheelEnabled (false);
    }

    addAndMakeVisible (*slider);
}

WheelView::~WheelView()
{
    slider->removeListener (this);
    slider->setLookAndFeel (nullptr);
    slider.reset();
}

void WheelView::resized()
{
    slider->setBounds (getLocalBounds());
}

void WheelView::sliderValueChanged (juce::Slider*)
{
    const auto value = (float) slider->getValue();

    // Exactly 0.5 with no button down means the spring-back or a host value reached centre.
    // Because the spring-back from sliderDragEnded arrives asynchronously, bentByUser stays set
    // until then, and centreIfBent covers that gap.
    if (isPitchWheel() && value == 0.5f && ! slider->isMouseButtonDown())
        bentByUser = false;

    if (wheelDelegate != nullptr)
        wheelDelegate->wheelMoved (wheelIndex, value);
}

void WheelView::sliderDragStarted (juce::Slider*)
{
    if (isPitchWheel())
        bentByUser = true;
}

void WheelView::sliderDragEnded (juce::Slider*)
{
    if (isPitchWheel())
        slider->setValue (0.5, juce::sendNotificationAsync);
}

void WheelView::applyPendingValue()
{
    // The acquire pairs with the release store in pitchWheelMoved or modWheelMoved, so the value
    // read is at least the one stored before the flag. If several values arrive before a tick,
    // only the latest is applied. A changed value also reaches the delegate through the
    // asynchronous notification.
    if (pending.exchange (false, std::memory_order_acquire))
        slider->setValue ((double) pendingValue.load (std::memory_order_relaxed), juce::sendNotificationAsync);
}

void WheelView::centreIfBent()
{
    if (! isPitchWheel() || ! bentByUser)
        return;

    bentByUser = false;
    // The centre is set without notification and then reported directly, so the delegate hears it
    // now rather than after an asynchronous callback that might never arrive.
    slider->setValue (0.5, juce::dontSendNotification);

    if (wheelDelegate != nullptr)
        wheelDelegate->wheelMoved (wheelIndex, 0.5f);
}

//==============================================================================
PerformanceView::PerformanceView (KeyboardKeyDelegate* keyDelegate, WheelViewDelegate* wheelDelegate)
    : keyboard (std::make_unique<KeyboardView> (keyDelegate)),
      pitchWheel (std::make_unique<WheelView> (wheelDelegate, 0)),
      modWheel (std::make_unique<WheelView> (wheelDelegate, 1))
{
    addAndMakeVisible (*keyboard);
    addAndMakeVisible (*pitchWheel);
    addAndMakeVisible (*modWheel);
}

PerformanceView::~PerformanceView()
{
    releaseAll();
}

void PerformanceView::releaseAll()
{
    for (auto& key : keyboard->keys)
        key->releaseMousePress();

    pitchWheel->centreIfBent();
}

void PerformanceView::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto m = margin;

    // Each wheel slot is 2% of the width. With W = 1000 and a margin of 2, the pitch wheel sits at
    // x = 2 (16 wide), the mod wheel at 22, and the keyboard at 42 with a width of 956. The top
    // margin is 2m and the bottom margin m.
    wheelWidth = (int) ((float) W * 0.02f);
    pitchWheel->setBounds (m, 2 * m, wheelWidth - 2 * m, H - 3 * m);
    modWheel->setBounds (m + wheelWidth, 2 * m, wheelWidth - 2 * m, H - 3 * m);
    keyboard->setBounds (m + 2 * wheelWidth, 2 * m, W - 2 * (wheelWidth + m), H - 3 * m);
}

void PerformanceView::setKeyState (int note, bool alternate, bool on) noexcept
{
    // Notes outside 0..keyCount are ignored, so no index past the keys is ever used.
    if (note < 0 || note >= (int) keyboard->keyCount)
        return;

    auto& key = *keyboard->keys[(size_t) note];
    (alternate ? key.heldAlternate : key.held).store (on, std::memory_order_relaxed);
    key.dirty.store (true, std::memory_order_release);
}

void PerformanceView::noteOn (int note, bool alternate)  { setKeyState (note, alternate, true); }
void PerformanceView::noteOff (int note, bool alternate) { setKeyState (note, alternate, false); }

void PerformanceView::pitchWheelMoved (float value)
{
    pitchWheel->pendingValue.store (value, std::memory_order_relaxed);
    pitchWheel->pending.store (true, std::memory_order_release);
}

void PerformanceView::modWheelMoved (float value)
{
    modWheel->pendingValue.store (value, std::memory_order_relaxed);
    modWheel->pending.store (true, std::memory_order_release);
}

void PerformanceView::refresh()
{
    // dirty is cleared before the repaint, so a note stored after the exchange marks the key again
    // for the next tick.
    for (auto& key : keyboard->keys)
        if (key->dirty.exchange (false, std::memory_order_acquire))
            key->repaint();

    pitchWheel->applyPendingValue();
    modWheel->applyPendingValue();
}
