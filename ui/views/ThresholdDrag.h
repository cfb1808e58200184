#pragma once

#include "ui/views/ViewSupport.h"

#include <algorithm>
#include <vector>

// A vertical drag that moves one or two decibel thresholds on a -60..0 dB scale by the
// same amount, keeping the upper one at or above the lower one: the threshold drag of
// the dynamics views. Positions are fractions of the height from the bottom.
class ThresholdDrag
{
public:
    static constexpr float decibelSpan = 60.0f;

    // The fraction 0..1 of the scale at which a level in decibels lies.
    static float normalise (float dB) noexcept { return juce::jlimit (0.0f, 1.0f, (decibelSpan + dB) / decibelSpan); }

    // The level under a fraction of the height from the bottom, limited to the scale.
    static float levelAt (float position) noexcept
    {
        return juce::jlimit (-decibelSpan, 0.0f, position * decibelSpan - decibelSpan);
    }

    // Starts a drag at a position of the thresholds given, in order; missing ones are left
    // out.
    void begin (float position, std::initializer_list<juce::RangedAudioParameter*> moved)
    {
        startPosition = position;
        targets.clear();

        for (auto* p : moved)
            if (p != nullptr)
                targets.push_back ({ p, normalise (getPlainValue (*p)) });
    }

    void dragTo (float position)
    {
        for (const auto& t : targets)
        {
            const auto value = levelAt (position - startPosition + t.startPosition);
            writeIfPresent (t.parameter, value);

            if (t.parameter == upper && lower != nullptr && value < getPlainValue (*lower))
                writeIfPresent (lower, value);

            if (t.parameter == lower && upper != nullptr && value > getPlainValue (*upper))
                writeIfPresent (upper, value);
        }
    }

    void end() { targets.clear(); }

    bool isActive() const noexcept { return ! targets.empty(); }

    // The mouse on a view `height` pixels high: a press (not the right button) begins one
    // undo step and the drag of the thresholds given; a drag moves them; the release ends
    // the step.
    void press (const juce::MouseEvent& e, float height, juce::AudioProcessorValueTreeState* state,
                std::initializer_list<juce::RangedAudioParameter*> moved)
    {
        if (e.mods.isRightButtonDown() || height <= 0.0f)
            return;

        beginMouseEdit (state);
        begin (1.0f - e.position.y / height, moved);
    }

    void drag (const juce::MouseEvent& e, float height)
    {
        if (! e.mods.isRightButtonDown() && height > 0.0f)
            dragTo (1.0f - e.position.y / height);
    }

    void release (juce::AudioProcessorValueTreeState* state)
    {
        if (isActive())
            endMouseEdit (state);

        end();
    }

    struct Target
    {
        juce::RangedAudioParameter* parameter;
        float startPosition;
    };

    juce::RangedAudioParameter* upper = nullptr;
    juce::RangedAudioParameter* lower = nullptr;
    std::vector<Target> targets;
    float startPosition = 0.0f;
};
