#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The drawing units of one editor, all derived from the height H it first opened at
// (unit H / 360). Every control and view scales its strokes, margins and fonts by them,
// so the whole interface keeps its proportions at any window size.
//
// Each editor owns one set and its controls find it through their parent chain, so two
// editors of two instances at different sizes never draw at each other's scale. A
// component outside any editor gets the neutral set (every value 1.0).
struct UIMetrics
{
    float designHeight = 1.0f;        // H
    float currentHeight = 1.0f;       // the editor's height now; the only value a resize changes
    float controlAreaFraction = 1.0f; // (H - header - page tabs - keyboard strip) / H
    float lineUnit = 1.0f;            // 1.5 x H / 360
    float fontUnit = 1.0f;            // 20 x H / 360
    float marginUnit = 1.0f;          // 2.2 x H / 360
    float headerHeight = 1.0f;        // 35 x H / 360
    float pageSelectorHeight = 1.0f;  // 25 x H / 360 with more than one page, else 0
    float keyboardHeight = 1.0f;      // 50 x H / 360 with a keyboard strip, else 0

    // The metrics of an editor opening at height h.
    static UIMetrics forInitialHeight (float h, bool hasPageSelector, bool hasKeyboard) noexcept;

    // A design length u in pixels at the current size.
    float scale (float u) const noexcept
    {
        return (currentHeight / designHeight) * (controlAreaFraction * u);
    }

    // Scaled lengths that never get thinner than one pixel.
    float getLineThickness() const noexcept;
    float getHalfLineThickness() const noexcept { return 0.5f * getLineThickness(); }
    float getMargin() const noexcept;
    float getDoubleMargin() const noexcept { return 2.0f * getMargin(); }

    // Oswald Light at the scaled font unit (not clamped).
    juce::Font getUIFont() const;

    // The neutral set, for components that are in no editor.
    static const UIMetrics& neutral() noexcept;
};

// Implemented by the component that owns a set of metrics (the editor).
class UIMetricsSource
{
public:
    virtual ~UIMetricsSource() = default;
    virtual const UIMetrics& getUIMetrics() const noexcept = 0;
};

// The metrics of the editor a component sits in (itself included), else the neutral set.
const UIMetrics& uiMetricsOf (const juce::Component* component) noexcept;

inline const UIMetrics& uiMetricsOf (const juce::Component& component) noexcept { return uiMetricsOf (&component); }

// The helpers every drawing routine uses, for the editor the component sits in.
inline juce::Font getUIFont (const juce::Component& c)         { return uiMetricsOf (c).getUIFont(); }
inline float getLineThickness (const juce::Component& c)       { return uiMetricsOf (c).getLineThickness(); }
inline float getHalfLineThickness (const juce::Component& c)   { return uiMetricsOf (c).getHalfLineThickness(); }
inline float getDoubleMargin (const juce::Component& c)        { return uiMetricsOf (c).getDoubleMargin(); }
