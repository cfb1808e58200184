/*
 * Builds an envelope editor: a row of sliders, one per parameter, with a translucent envelope
 * outline laid over the first four. Those four sliders call updateShape on every value change,
 * which copies their thumb positions into the ADSRShape and repaints it. attachToState calls
 * updateShape once more for sliders that sent no change. resized lays the sliders out in equal
 * columns. A right click maps the mouse's column to the parameter whose value editor is requested.
 */
#include "ui/views/ADSRContainer.h"

#include "ui/controls/UIMetrics.h"

namespace
{
    constexpr juce::uint32 outlineFill = 0x33eee2df;
    constexpr juce::uint32 outlineStroke = 0xffb7adab;   // 0xffeee2df darkened by 0.3
    // Sliders at this index or later hold extra parameters: they are titled, laid out differently
    // and left out of the outline.
    constexpr size_t shapeSliders = 4;
}

ADSRShape::ADSRShape()
{
    setInterceptsMouseClicks (false, false);
}

std::array<juce::Point<float>, 5> ADSRShape::outline (float w, float h, float a, float d, float s, float r) noexcept
{
    // Worked: w 200, h 100, a 1, d 0.5, s 0.6 and r 0.5 give q 50, the peak at x 50, the plateau
    // from 75 to 125 at y 40, and the release end at 125 + 75 * 0.5 = 162.5.
    const auto q = w * 0.25f;
    const auto plateauStart = q * a + q * d;
    const auto plateauEnd = q + plateauStart;
    const auto sustainY = (1.0f - s) * h;

    return { { { 0.0f, h },
               { q * a, 0.0f },
               { plateauStart, sustainY },
               { plateauEnd, sustainY },
               { plateauEnd + (w - plateauEnd) * r, h } } };
}

void ADSRShape::paint (juce::Graphics& g)
{
    const auto corners = outline ((float) getWidth(), (float) getHeight(), attack, decay, sustain, release);

    juce::Path path;
    path.startNewSubPath (corners[0]);

    for (size_t i = 1; i < corners.size(); ++i)
        path.lineTo (corners[i]);

    // Closing runs the path back along the bottom to the start, so the filled area is bounded by
    // the floor.
    path.closeSubPath();

    g.setColour (juce::Colour (outlineFill));
    g.fillPath (path);
    g.setColour (juce::Colour (outlineStroke));
    g.strokePath (path, juce::PathStrokeType (getLineThickness (*this), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
}

//==============================================================================
ADSRContainer::ADSRContainer (Parameter* p, std::vector<Parameter*> linked, std::string n)
    : UIContainer (p, std::move (n))
{
    // The product editor shows the title again where it wants one.
    showTitle = false;

    // The container's own parameter comes first, so it gets the first slider and the leftmost
    // column.
    envelopeParameters.push_back (p);
    envelopeParameters.insert (envelopeParameters.end(), linked.begin(), linked.end());

    for (size_t i = 0; i < envelopeParameters.size(); ++i)
    {
        auto* parameter = envelopeParameters[i];
        auto slider = std::make_unique<SliderContainer> (parameter, std::string(), std::vector<std::string>());
        // Padding is off so the slider columns meet edge to edge; the resized call applies it now.
        slider->padLeft = slider->padRight = slider->padTop = slider->padBottom = false;
        slider->resized();

        if (i < shapeSliders)
        {
            slider->hideTitle();
            // Each of the first four sliders redraws the outline on every value change.
            slider->slider->onValueChange = [this] { updateShape(); };
        }
        else if (parameter != nullptr && parameter->id.find ("Velocity") != std::string::npos)
        {
            // Other extra sliders keep an empty title.
            slider->setTitleText ("VELOCITY");
        }

        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }

    // Last, so it lies over the sliders.
    addAndMakeVisible (shape);
}

ADSRContainer::~ADSRContainer()
{
    // The sliders' callbacks point here: they go first.
    sliders.clear();
}

void ADSRContainer::updateShape()
{
    auto position = [this] (size_t i)
    {
        // With fewer than four sliders the missing stages stay at 0.
        if (i >= sliders.size())
            return 0.0f;

        auto& s = *sliders[i]->slider;
        return (float) s.valueToProportionOfLength (s.getValue());
    };

    shape.attack = position (0);
    shape.decay = position (1);
    shape.sustain = position (2);
    shape.release = position (3);
    shape.repaint();
}

void ADSRContainer::resized()
{
    UIContainer::resized();

    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    // At least 1, so an empty container does not divide by zero.
    const auto n = (float) juce::jmax ((size_t) 1, sliders.size());
    const auto m = uiMetricsOf (*this).getMargin();

    const auto top = getPaddingTop() + (showTitle ? titleHeight : 0.0f);
    const auto left = padLeft ? m : 0.0f;
    const auto right = padRight ? m : 0.0f;
    const auto iw = W - left - right;
    const auto ih = H - getPaddingBottom();
    // Worked: width 500 without margins and five sliders give columns of 100.
    const auto column = iw / n;

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto x = (float) i * column + left;

        if (i < shapeSliders)
        {
            sliders[i]->setBounds ((int) x, (int) top, (int) column, (int) (ih - top));
        }
        else
        {
            // Under a title of their own, so they start higher; narrower by a gap on the left.
            const auto half = 0.075f * W / n;
            // Extra sliders start two margins from the top when padded. With W 500 and five
            // sliders the gap is 0.075 * 500 / 5 = 7.5, so the fifth slider starts at 407 and is
            // 92 wide.
            const auto y0 = padTop ? 2.0f * m : 0.0f;
            sliders[i]->setBounds ((int) (x + half), (int) y0, (int) (column - half), (int) (ih - y0));
        }

        sliders[i]->resized();
    }

    // Over the first four columns, one line below the title.
    const auto t = getLineThickness (*this);
    // The outline spans four columns, iw * 4 / n: 400 of 500 in the example.
    shape.setBounds ((int) left, (int) (top + t), (int) (iw * (float) shapeSliders / n), (int) (ih - top - t));
}

void ADSRContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;

    for (auto& slider : sliders)
    {
        slider->attachToState (s);

        // The sliders are no controls of the editor: their live values arrive through here.
        wantsRefresh = wantsRefresh || slider->wantsRefresh;
    }

    // A slider whose parameter already held the slider's start value sent no change.
    updateShape();
}

void ADSRContainer::setAccentColour (juce::Colour colour)
{
    // The container keeps its own accent; the sliders take the section's.
    for (auto& slider : sliders)
        slider->setAccentColour (colour);
}

void ADSRContainer::refresh()
{
    for (auto& slider : sliders)
        slider->refresh();
}

void ADSRContainer::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() || delegate == nullptr)
        return;

    const auto x = e.getPosition().x;
    // With width 500 and five parameters, x 230 first falls below 500 * 3 / 5 = 300, which picks
    // the third parameter. A click past the width picks none.
    const auto n = envelopeParameters.size();

    for (size_t i = 1; i <= n; ++i)
    {
        if ((float) getWidth() * (float) i / (float) n > (float) x)
        {
            // A null parameter in that column ends the search without an editor.
            if (auto* parameter = envelopeParameters[i - 1])
            {
                std::vector<ControlEditorParameterInfo> entries;
                entries.emplace_back (juce::String::fromUTF8 (parameter->id.c_str()), parameter);
                delegate->showControlEditor (std::move (entries));
            }

            return;
        }
    }
}
