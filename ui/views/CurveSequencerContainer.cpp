/*
 * Implements the sequencer grid and the container that owns its sixteen step columns. The
 * container builds one step per value parameter (with curve parameters when exactly 32 are given),
 * puts the grid over the steps and lays both out in its content area. The grid turns presses and
 * drags into step values or curve types; it writes them to the steps and to their audio parameters
 * between beginMouseEdit and recordPendingUndo. Each refresh takes values that arrived from the
 * state, repaints the steps that need it and runs the previous step's curve to the changed step's
 * start. Kernel feedback drives the play marker and the step flashes.
 */
#include "ui/views/CurveSequencerContainer.h"

#include "ui/controls/UIMetrics.h"

#include <cmath>

namespace
{
    // The share of the height given to the step bodies when curve footers exist; the remaining 12
    // % is the footer strip.
    constexpr float stepAreaWithFooters = 0.88f;
    // Flash length in ticks for a grouping of 1; flashDuration divides it by the grouping.
    constexpr float flashTicksPerGroup = 12.0f;

    // Lines from the top value 1 down to 0, each labelled with its fraction.
    std::vector<GuideLine> defaultGuideLines()
    {
        return { { 1.0f, "1" },         { 0.75f, "3/4" }, { 0.6666667f, "2/3" }, { 0.5f, "1/2" },
                 { 0.33333334f, "1/3" }, { 0.25f, "1/4" }, { 0.0f, "0" } };
    }

    // Scales a channel by about 0.77 (200 becomes 153) to make the darker colour of alternate step
    // groups.
    juce::uint8 darkenedChannel (juce::uint8 c) noexcept
    {
        return (juce::uint8) ((float) c * 0.7692308f);
    }
}

//==============================================================================
CurveSequencerGrid::CurveSequencerGrid() : labelFont (getUIFont (*this))
{
    guideLines = defaultGuideLines();

    // One hidden label per line; paint shows it only while its line lies inside the step area.
    for (const auto& line : guideLines)
    {
        addLabel();
        guideLabels.back()->setText (line.label, juce::dontSendNotification);
    }
}

CurveSequencerGrid::~CurveSequencerGrid() = default;

void CurveSequencerGrid::addLabel()
{
    auto label = std::make_unique<juce::Label>();
    label->setFont (labelFont);
    label->setJustificationType (juce::Justification::right);
    label->setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.5f));
    // Labels let clicks through so the grid keeps getting its mouse events.
    label->setInterceptsMouseClicks (false, false);
    addChildComponent (*label);
    guideLabels.push_back (std::move (label));
}

int CurveSequencerGrid::shownStepCount() const noexcept
{
    // The upper bound is at least 1, so an empty step list still gives 1; a count of 0 gives 1,
    // and 20 with 16 steps gives 16.
    return juce::jlimit (1, juce::jmax (1, (int) steps.size()), activeStepCount);
}

int CurveSequencerGrid::stepIndexAt (int x) const
{
    const auto n = shownStepCount();

    // A zero width would divide by zero.
    if (getWidth() <= 0)
        return 0;

    // With a width of 400 and 8 shown steps, x = 150 gives floor(3.0) = 3; drags beyond either
    // edge are clamped to the first or last shown step.
    return juce::jlimit (0, n - 1, (int) std::floor ((float) x / (float) getWidth() * (float) n));
}

float CurveSequencerGrid::lineY (float value) const noexcept
{
    const auto A = stepAreaHeight();
    // The zoom centre stays at (1 - zoomCentre) * A and the other values spread from it by 1 /
    // zoom; zoom is held at 0.01 or more to avoid dividing by zero. With centre 1, zoom 1 and A =
    // 200, the value 0.5 lies at y = 100.
    return (zoomCentre - value) * A / juce::jmax (0.01f, zoom) + (1.0f - zoomCentre) * A;
}

float CurveSequencerGrid::valueAt (float y) const
{
    const auto A = stepAreaHeight();
    // The top of the step area is 1 and its bottom edge is 0, clamped; a zero-height area gives 0.
    const auto value = A > 0.0f ? juce::jlimit (0.0f, 1.0f, (A - y) / A) : 0.0f;

    // A relaxed load is enough, because the flag only switches behaviour and guards no other data.
    if (! snapToGuideLines.load (std::memory_order_relaxed))
        return value;

    // The nearest line wins; of two equally near, the earlier.
    auto best = 1.0f, result = 1.0f;

    // With no guide lines nothing beats the starting distance of 1, so the result stays 1.
    for (const auto& line : guideLines)
    {
        // This is the value at the height where lineY draws the line, so a snapped step lands on
        // the line as drawn under the zoom rather than on its unzoomed value.
        const auto candidate = (line.value - zoomCentre) / juce::jmax (0.01f, zoom) + zoomCentre;

        if (std::abs (candidate - value) < best)
        {
            best = std::abs (candidate - value);
            result = candidate;
        }
    }

    return result;
}

void CurveSequencerGrid::writeCurveType (CurveSequencerStep& step, int type)
{
    step.setCurveType (type);
    // The container's next refresh repaints the step and reruns its neighbour's curve.
    step.needsUpdate = true;

    // The type is written as its plain value; a step that is not yet attached changes only on
    // screen.
    if (step.curveAudioParameter != nullptr)
        writePlainValue (*step.curveAudioParameter, (float) type);
}

void CurveSequencerGrid::mouseDown (const juce::MouseEvent& e)
{
    // Right presses are left alone here; mouseDrag and mouseUp ignore them too.
    if (e.mods.isRightButtonDown())
        return;

    // This opens the edit that mouseUp closes with recordPendingUndo, so one press with its drag
    // becomes one undo step.
    if (state != nullptr)
        beginMouseEdit (*state);

    mouseDownPosition = e.getPosition();
    // A press below the step area edits footers for the whole drag, wherever the mouse moves
    // afterwards.
    pressedInFooter = (float) e.y > stepAreaHeight();
    pressedStep = stepIndexAt (e.x);
    // The press itself sets the step under it, as the first point of a drag.
    mouseDrag (e);
}

void CurveSequencerGrid::mouseDrag (const juce::MouseEvent& e)
{
    // With steps present, stepIndexAt stays below shownStepCount, which never exceeds the number
    // of steps.
    if (e.mods.isRightButtonDown() || steps.empty())
        return;

    const auto index = stepIndexAt (e.x);
    auto& step = *steps[(size_t) index];

    if (pressedInFooter)
    {
        // Dragging across footers copies the pressed step's type to every other step it passes;
        // the pressed step itself changes only by the click in mouseUp.
        if (index != pressedStep && pressedStep >= 0 && step.curveParameter != nullptr)
            writeCurveType (step, steps[(size_t) pressedStep]->curveType);

        return;
    }

    const auto result = valueAt (e.position.y);
    step.value = result;
    step.needsUpdate = true;

    if (step.valueAudioParameter != nullptr)
        writePlainValue (*step.valueAudioParameter, step.valueMin + (step.valueMax - step.valueMin) * result);
}

void CurveSequencerGrid::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // A footer click changes the type only when the release is over the pressed step and inside
    // the grid, so dragging off cancels it.
    if (pressedInFooter && pressedStep >= 0 && pressedStep < (int) steps.size() && stepIndexAt (e.x) == pressedStep
        && getLocalBounds().contains (e.getPosition()))
    {
        auto& step = *steps[(size_t) pressedStep];

        if (step.curveParameter != nullptr)
            writeCurveType (step, step.curveType >= 0 ? (step.curveType + 1) % StepCurve::count : StepCurve::hold);
    }

    // The next press decides the mode afresh.
    pressedInFooter = false;

    // The press's writes close its undo step.
    if (state != nullptr)
        recordPendingUndo (*state);
}

void CurveSequencerGrid::setGuideLines (std::vector<GuideLine> lines)
{
    guideLines = std::move (lines);

    // Texts are blanked first, so labels left over from a longer earlier list show nothing; labels
    // are added but never removed.
    for (auto& label : guideLabels)
        label->setText ({}, juce::dontSendNotification);

    while (guideLabels.size() < guideLines.size())
        addLabel();

    combinedGuideStroke = true;

    for (size_t i = 0; i < guideLines.size(); ++i)
    {
        // The lines share one stroke only when every alpha equals the first; an empty list leaves
        // this true, but paint checks for lines.
        combinedGuideStroke = combinedGuideStroke && guideLines[i].alpha == guideLines.front().alpha;
        guideLabels[i]->setText (guideLines[i].label, juce::dontSendNotification);
    }

    repaint();
}

void CurveSequencerGrid::resized()
{
    // The font is 6 % of the grid's height; only labels whose font differs are updated, which
    // spares needless repaints.
    labelFont = getUIFont (*this).withHeight (0.06f * (float) getHeight());

    for (auto& label : guideLabels)
    {
        if (label->getFont() != labelFont)
        {
            label->setFont (labelFont);
            label->repaint();
        }
    }
}

void CurveSequencerGrid::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto A = stepAreaHeight();
    const auto t = getLineThickness (*this);
    const juce::PathStrokeType guideStroke (0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    auto guideColour = [this] (float alpha)
    {
        // Alpha is scaled by 0.8, so the default 0.4 draws at 0.32; when dimmed, every line uses
        // one faint white.
        return dimmed ? juce::Colour (0x1affffff) : juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, alpha * 0.8f));
    };

    juce::Path combined;

    for (size_t i = 0; i < guideLines.size(); ++i)
    {
        const auto& line = guideLines[i];
        const auto y = lineY (line.value);
        auto* label = i < guideLabels.size() ? guideLabels[i].get() : nullptr;

        // Lines that the zoom pushes below the step area are skipped, and their labels are hidden.
        if (y > A)
        {
            if (label != nullptr)
                label->setVisible (false);

            continue;
        }

        juce::Path single;
        // Lines of one alpha gather into a single path that is stroked once after the loop;
        // otherwise each line is stroked in its own colour.
        auto& path = combinedGuideStroke ? combined : single;
        path.startNewSubPath (0.0f, y);
        path.lineTo (w, y);

        if (! combinedGuideStroke)
        {
            g.setColour (guideColour (line.alpha));
            g.strokePath (single, guideStroke);
        }

        if (label != nullptr)
        {
            const auto fontHeight = labelFont.getHeight();
            // The label box is two font heights tall, with its top 1.5 font heights above the
            // line, or at the line when the label sits below it.
            const auto labelTop = line.labelBelow ? y : y - 1.5f * fontHeight;
            label->setBounds (0, (int) labelTop, (int) w, (int) (2.0f * fontHeight));
            label->setVisible (true);
        }
    }

    if (combinedGuideStroke && ! guideLines.empty())
    {
        g.setColour (guideColour (guideLines.front().alpha));
        g.strokePath (combined, guideStroke);
    }

    const auto n = shownStepCount();
    juce::Path separators;

    // A separator at the left edge of each shown step, drawn down through the footer strip.
    for (int i = 0; i < n; ++i)
    {
        const auto x = (float) i * w / (float) n;
        separators.startNewSubPath (x, 0.0f);
        separators.lineTo (x, h);
    }

    // The line between the step bodies and the footer strip.
    separators.startNewSubPath (0.0f, A);
    separators.lineTo (w, A);

    g.setColour (dimmed ? juce::Colour (0x66ffffff) : juce::Colours::white);
    g.strokePath (separators, juce::PathStrokeType (0.5f * t));
    g.drawRect (0.0f, 0.0f, w, h, 0.5f * t);
}

//==============================================================================
CurveSequencerContainer::CurveSequencerContainer (Parameter* p, std::vector<Parameter*> linked, std::string n)
    : UIContainer (p, std::move (n))
{
    std::vector<Parameter*> parameters { p };
    // The main parameter comes first and the linked ones follow it.
    parameters.insert (parameters.end(), linked.begin(), linked.end());

    // Exactly 32 parameters means the second 16 are curve types; any other count gives no footers,
    // and steps past the list get no value parameter.
    const bool withCurves = parameters.size() == 2 * numSteps;
    stepAreaFraction = withCurves ? stepAreaWithFooters : 1.0f;

    for (int i = 0; i < numSteps; ++i)
    {
        auto* valueParameter = (size_t) i < parameters.size() ? parameters[(size_t) i] : nullptr;
        // Step i's curve type sits 16 places after its value.
        auto* curveParameter = withCurves ? parameters[(size_t) (i + numSteps)] : nullptr;
        auto step = std::make_unique<CurveSequencerStep> (i, valueParameter, curveParameter);
        step->delegate = this;
        step->stepAreaFraction = stepAreaFraction;
        // The grid borrows raw pointers, while the container owns the steps.
        grid.steps.push_back (step.get());
        addAndMakeVisible (*step);
        steps.push_back (std::move (step));
    }

    // Over the steps: it draws its lines on them and takes every mouse event.
    grid.stepAreaFraction = stepAreaFraction;
    addAndMakeVisible (grid);

    wantsRefresh = true;
    applyStepColours();
}

CurveSequencerContainer::~CurveSequencerContainer()
{
    // The grid's borrowed pointers and the last play step are dropped before the owning list is
    // destroyed.
    grid.steps.clear();
    lastPlayStep = nullptr;
}

void CurveSequencerContainer::resized()
{
    UIContainer::resized();

    const auto area = getContentArea();
    grid.setBounds (area);

    const auto n = grid.shownStepCount();
    // Each shown step is one nth of the width wide. The x is floored and the width rounded up, so
    // columns overlap rather than leave gaps: 400 px over 6 steps puts step 1 at 66, 67 wide.
    const auto r = (float) area.getWidth() / (float) n;

    for (int i = 0; i < numSteps; ++i)
    {
        auto& step = *steps[(size_t) i];
        step.setBounds ((int) (getPaddingLeft() + std::floor (r * (float) i)), area.getY(), (int) std::ceil (r),
                        area.getHeight());
        // Steps past the shown count stay laid out but hidden.
        step.setVisible (i < n);
    }
}

void CurveSequencerContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    grid.state = &s;

    for (auto& step : steps)
        step->attachToState (s);
}

void CurveSequencerContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);

    for (auto& step : steps)
    {
        step->colour = colour;
        step->footer.colour = colour;
        step->footer.repaint();
    }

    // Every step first gets the plain accent, then the alternating group colours replace it.
    applyStepColours();
}

void CurveSequencerContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);

    for (auto& step : steps)
    {
        step->dimmed = shouldBeDimmed;
        step->footer.dimmed = shouldBeDimmed;
        step->repaint();
        step->footer.repaint();
    }

    grid.dimmed = shouldBeDimmed;
    grid.repaint();
}

int CurveSequencerContainer::groupSize() const noexcept
{
    // Fractional groupings count in quarter or sixteenth steps; nothing usable gives 16.
    for (const auto factor : { 1.0f, 4.0f, 16.0f })
    {
        // Example: 4 gives 4; 0.5 gives 0, then 2 in quarter steps; 20 is capped at 16. NaN and
        // values of 0 or less fail every test and give 16.
        const auto g = std::floor (factor * stepGrouping);

        if (g >= 1.0f)
            return g < (float) numSteps ? (int) g : numSteps;
    }

    return numSteps;
}

float CurveSequencerContainer::flashDuration() const noexcept
{
    // A grouping of 4 gives 3 ticks and 24 gives 0.5, which is raised to 1; a grouping that is not
    // finite or not positive counts as 1, giving 12 ticks.
    const auto grouping = std::isfinite (stepGrouping) && stepGrouping > 0.0f ? stepGrouping : 1.0f;
    return juce::jmax (flashTicksPerGroup / grouping, 1.0f);
}

void CurveSequencerContainer::applyStepColours()
{
    const auto a = accentColour;
    const auto b = juce::Colour (darkenedChannel (a.getRed()), darkenedChannel (a.getGreen()), darkenedChannel (a.getBlue()),
                                 a.getAlpha());
    const auto g = groupSize();

    for (size_t i = 0; i < steps.size(); ++i)
    {
        // With a group size of 4, steps 0 to 3 take the accent, 4 to 7 the darker colour, and so
        // on.
        const auto colour = ((int) i / g) % 2 == 0 ? a : b;
        steps[i]->colour = colour;
        steps[i]->footer.colour = colour;
        steps[i]->repaint();
        steps[i]->footer.repaint();
    }
}

void CurveSequencerContainer::setActiveStepCount (int count)
{
    activeStepCount = juce::jlimit (1, numSteps, count);
    grid.activeStepCount = activeStepCount;
    grid.repaint();

    for (int j = 0; j < activeStepCount; ++j)
    {
        auto& step = *steps[(size_t) j];
        // The first step's previous is the last shown step, so the sequence wraps around.
        auto& previous = *steps[(size_t) (j == 0 ? activeStepCount - 1 : j - 1)];
        // A fall step starts at 1, so the curve before it must end at 1.
        previous.nextValue = step.curveType == StepCurve::fall ? 1.0f : step.value;
        previous.repaint();
    }

    // Lays out the steps again so that those past the count are hidden.
    resized();
}

void CurveSequencerContainer::setRandomness (float newRandomness)
{
    // NaN and infinities become 0.
    randomness = std::isfinite (newRandomness) ? juce::jlimit (0.0f, 1.0f, newRandomness) : 0.0f;

    for (auto& step : steps)
    {
        step->randomness = randomness;
        step->repaint();
    }
}

void CurveSequencerContainer::showPlayingStep (float kernelStep)
{
    // Only a whole step 0..15 is playing; NaN, negative and huge values name none.
    const auto playing = kernelStep > -0.5f && kernelStep < (float) numSteps - 0.5f ? (int) std::lround (kernelStep) : -1;

    // Flashes only when the playing step changes; the -1 stored when stopped lets the same step
    // flash again.
    if (playing >= 0 && playing != lastFlashedStep)
        steps[(size_t) playing]->startFlash (flashDuration());

    lastFlashedStep = playing;
}

void CurveSequencerContainer::stepValueChanged (int stepIndex, float value)
{
    if (stepIndex < 0 || stepIndex >= numSteps)
        return;

    const auto n = grid.shownStepCount();
    // The previous step is taken among the shown steps, wrapping step 0 to the last shown one.
    auto& previous = *steps[(size_t) (stepIndex == 0 ? n - 1 : stepIndex - 1)];
    previous.nextValue = steps[(size_t) stepIndex]->curveType == StepCurve::fall ? 1.0f : value;
    previous.repaint();
}

void CurveSequencerContainer::showPlayPosition()
{
    const auto p = currentStepFeedback[0];
    // A position of 5.25 names step 5 at a quarter of its width; NaN and positions outside 0..16
    // leave the markers as they are.
    const auto index = std::isfinite (p) ? std::floor (p) : -1.0f;

    if (! (index >= 0.0f && index < (float) numSteps))
        return;

    auto* step = steps[(size_t) index].get();

    // Clears the marker of the step that showed it last.
    if (lastPlayStep != nullptr && lastPlayStep != step)
    {
        lastPlayStep->playPosition = -1.0f;
        lastPlayStep->needsUpdate = true;
    }

    // A step is marked for repaint only when its position or value changed.
    if (step->playPosition != p - index || step->playValue != currentStepFeedback[1])
    {
        step->playPosition = p - index;
        step->playValue = currentStepFeedback[1];
        step->needsUpdate = true;
    }

    lastPlayStep = step;
}

void CurveSequencerContainer::refresh()
{
    // This runs before the step loop so that the marker changes set needsUpdate in time for this
    // refresh.
    if (! dimmed && currentStepFeedback != nullptr)
        showPlayPosition();

    for (auto& step : steps)
    {
        step->takeArrivedValues();

        // A changed step is repainted with its footer, and its previous step's curve end follows
        // the new value.
        if (step->needsUpdate)
        {
            step->repaint();
            step->footer.repaint();
            stepValueChanged (step->index, step->value);
            step->needsUpdate = false;
        }
        else if (! step->dimmed && step->advanceFlash())
        {
            step->repaint();
        }
    }
}

void CurveSequencerContainer::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() || delegate == nullptr)
        return;

    // The press is taken into grid coordinates; below the step area it means the curve parameter,
    // otherwise the value parameter.
    const auto inGrid = e.getPosition() - grid.getPosition();
    auto& step = *steps[(size_t) grid.stepIndexAt (inGrid.x)];
    auto* target = (float) inGrid.y > grid.stepAreaHeight() ? step.curveParameter : step.valueParameter;

    if (target == nullptr)
        return;

    std::vector<ControlEditorParameterInfo> entries;
    entries.emplace_back (juce::String::fromUTF8 (target->id.c_str()), target);
    delegate->showControlEditor (std::move (entries));
}
