/*
 * Implements the base control: a title label over a content area, with paddings and title height
 * sized from the enclosing editor's metrics. A dimming change is only flagged, and the owner's
 * timer tick recolours and repaints. Right presses become one value-editor request, and presses on
 * child widgets reach mouseDown through a deep mouse listener. paint draws the optional accent
 * ticks and a cached background outline, which resized discards.
 */
#include "ui/controls/UIContainer.h"

#include "ui/controls/UIMetrics.h"

#include <cmath>

ControlEditorParameterInfo::ControlEditorParameterInfo (juce::String t, Parameter* p)
    : title (std::move (t)), parameter (p)
{
}

ControlEditorParameterInfo::ControlEditorParameterInfo (juce::String t, Parameter* p, float defaultV, juce::String label,
                                                        float minimum, float maximum, ConversionFunction toValue,
                                                        ConversionFunction toDisplay)
    : title (std::move (t)), parameter (p), hasCustomRange (true), defaultValue (defaultV), labelText (std::move (label)),
      rangeMin (minimum), rangeMax (maximum), convertToValue (toValue), convertToDisplay (toDisplay)
{
}

std::string toUpperCaseAscii (std::string text)
{
    // Only the bytes a to z change, so the bytes of multi-byte UTF-8 characters pass through
    // unchanged.
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = (char) (c - 'a' + 'A');

    return text;
}

std::optional<juce::Colour> colourFromValue (double value) noexcept
{
    // The negated range test also rejects NaN, since every comparison with NaN is false. So 255.0
    // gives ARGB 0x000000ff, while 255.5, -1.0 or NaN give no colour.
    if (! (value >= 0.0 && value <= (double) 0xffffffffu) || value != std::floor (value))
        return {};

    return juce::Colour ((juce::uint32) value);
}

std::string makeDisplayName (const std::string& id)
{
    std::string result;
    // The worst case puts a space before every character but the first (2n - 1 bytes), so one
    // allocation suffices.
    result.reserve (id.size() * 2);

    for (size_t i = 0; i < id.size(); ++i)
    {
        // Each capital after the first gets its own space, so "LFORate" gives "L F O Rate" and
        // then "L F O RATE".
        if (i > 0 && id[i] >= 'A' && id[i] <= 'Z')
            result += ' ';

        result += id[i];
    }

    return toUpperCaseAscii (std::move (result));
}

//==============================================================================
UIContainer::UIContainer (std::string n)
    : titleLabel (std::make_unique<juce::Label>()), name (toUpperCaseAscii (std::move (n)))
{
    titleLabel->setText (juce::String::fromUTF8 (name.c_str()), juce::dontSendNotification);
    titleLabel->setJustificationType (juce::Justification::centred);
    titleLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (*titleLabel);

    // As a deep listener, the forwarder hears presses on every child widget; presses on the
    // container's own area arrive through its mouseDown override.
    addMouseListener (&childPresses, true);
}

UIContainer::UIContainer (ParameterBase* p, std::string n) : UIContainer (std::move (n))
{
    parameter = p;
}

UIContainer::~UIContainer()
{
    // Removed here, because the forwarder is a member and is destroyed after this body runs.
    removeMouseListener (&childPresses);
}

void UIContainer::setParameter (ParameterBase* newParameter)
{
    parameter = newParameter;
}

void UIContainer::setAccentColour (juce::Colour colour)
{
    accentColour = colour;
}

void UIContainer::setDimmed (bool shouldBeDimmed)
{
    dimmed = shouldBeDimmed;
    // The title colour and the repaint wait for the next timerTick.
    dirty = true;
}

void UIContainer::refresh()
{
    repaint();
}

// Horizontal paddings are one margin and vertical paddings two; a cleared pad flag gives zero.
float UIContainer::getPaddingLeft() const   { return padLeft ? uiMetricsOf (*this).getMargin() : 0.0f; }
float UIContainer::getPaddingRight() const  { return padRight ? uiMetricsOf (*this).getMargin() : 0.0f; }
float UIContainer::getPaddingTop() const    { return padTop ? 2.0f * uiMetricsOf (*this).getMargin() : 0.0f; }
float UIContainer::getPaddingBottom() const { return padBottom ? 2.0f * uiMetricsOf (*this).getMargin() : 0.0f; }

float UIContainer::getTitleHeight() const
{
    // Computed live from the current font. The titleHeight field is a copy that only resized and
    // hideTitle update.
    return showTitle ? 1.2f * getUIFont (*this).getHeight() : 0.0f;
}

void UIContainer::setTitleText (std::string text)
{
    name = toUpperCaseAscii (std::move (text));
    titleLabel->setText (juce::String::fromUTF8 (name.c_str()), juce::dontSendNotification);
}

void UIContainer::hideTitle()
{
    showTitle = false;
    // Zeroing the cached height lets getContentArea start at the top padding. The resized call
    // then skips the title layout because showTitle is false.
    titleHeight = 0.0f;
    titleLabel->setVisible (false);
    resized();
}

juce::Rectangle<int> UIContainer::getContentArea() const
{
    const auto left = getPaddingLeft();
    const auto top = getPaddingTop();
    // For a 200 x 100 container with margin 2 and titleHeight 24, the area is x 2, y 28, width
    // 196, height 100 - 24 - 4 - 4 = 68.
    return { (int) left,
             (int) (titleHeight + top),
             (int) ((float) getWidth() - left - getPaddingRight()),
             (int) ((float) getHeight() - titleHeight - top - getPaddingBottom()) };
}

void UIContainer::timerTick()
{
    if (dirty)
    {
        titleLabel->setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (dimmed ? dimmedAlpha : (juce::uint8) 0xff));
        repaint();
        // Cleared after the work, so each dimming change costs one recolour and repaint.
        dirty = false;
    }

    // Unlike dirty, this flag is never cleared here, so refresh runs on every tick while it is
    // set.
    if (wantsRefresh)
        refresh();
}

//==============================================================================
void UIContainer::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() || delegate == nullptr || parameter == nullptr)
        return;

    // An explicit name wins. An empty name falls back to the spaced, upper-cased parameter id.
    const auto title = name.empty() ? makeDisplayName (parameter->id) : name;
    std::vector<ControlEditorParameterInfo> entries;
    // The cast gives null when the bound parameter is not a Parameter, and the row then carries no
    // host parameter.
    entries.emplace_back (juce::String::fromUTF8 (title.c_str()), dynamic_cast<Parameter*> (parameter));
    delegate->showControlEditor (std::move (entries));
}

void UIContainer::ChildPressForwarder::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the container itself already reach its mouseDown directly; handling them here
    // would deliver them twice.
    if (e.eventComponent == &owner || e.eventComponent == nullptr)
        return;

    // A nested container with an owner of its own answers its presses itself.
    for (auto* c = e.eventComponent; c != nullptr && c != &owner; c = c->getParentComponent())
        if (auto* nested = dynamic_cast<UIContainer*> (c); nested != nullptr && nested->delegate != nullptr)
            return;

    // The event is re-expressed in the container's coordinates before it is handed on.
    owner.mouseDown (e.getEventRelativeTo (&owner));
}

void UIContainer::paint (juce::Graphics& g)
{
    const auto& metrics = uiMetricsOf (*this);
    const auto width = (float) getWidth();

    if (styleFlag (0) || styleFlag (1))
    {
        const auto top = getTitleHeight();
        // The ticks sit halfway down the area below the title band: with height 100 and a title of
        // 24, y = 24 + 38 = 62.
        const auto y = top + ((float) getHeight() - top) / 2.0f;
        const auto length = 0.8f * metrics.getMargin();

        juce::Path ticks;

        if (styleFlag (0))
        {
            ticks.startNewSubPath (0.0f, y);
            ticks.lineTo (length, y);
        }

        if (styleFlag (1))
        {
            ticks.startNewSubPath (width, y);
            ticks.lineTo (width - length, y);
        }

        // Stroking is skipped when nothing would be visible or no flag added a segment.
        if (! g.isClipEmpty() && ! ticks.isEmpty())
        {
            g.setColour (accentColour);
            g.strokePath (ticks, juce::PathStrokeType (1.5f * metrics.getLineThickness(), juce::PathStrokeType::curved,
                                                       juce::PathStrokeType::rounded));
        }
    }

    if (backgroundShape != nullptr)
    {
        // Built lazily at the title band's height and kept until resized clears it.
        if (backgroundPath.isEmpty())
            backgroundPath = backgroundShape->createPath (0.0f, 0.0f, width, getTitleHeight());

        if (! g.isClipEmpty() && ! backgroundPath.isEmpty())
        {
            g.setColour (juce::Colours::white);
            g.strokePath (backgroundPath, juce::PathStrokeType (metrics.getLineThickness(), juce::PathStrokeType::curved,
                                                                juce::PathStrokeType::rounded));
        }
    }
}

void UIContainer::resized()
{
    // Dropping the path makes the next paint rebuild it at the new width.
    backgroundPath.clear();

    if (showTitle)
    {
        titleHeight = getTitleHeight();
        titleLabel->setBounds (0, 0, getWidth(), (int) titleHeight);
        // Clamping keeps the font height valid even for a zero-height band.
        titleLabel->setFont (getUIFont (*this).withHeight (juce::jlimit (0.1f, 10000.0f, 0.8f * titleHeight)));
    }
}
