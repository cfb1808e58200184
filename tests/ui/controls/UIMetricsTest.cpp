/*
 * Checks how controls read their scaling. A component with no UIMetricsSource ancestor gets
 * neutral metrics of scale one, while components anywhere under a MetricsOwner read that owner's
 * metrics, scaled by its currentHeight. UIMetrics::forInitialHeight derives layout units and
 * section heights from an opening height and from whether page tabs and a keyboard are shown.
 * UIFonts::make returns the embedded Oswald faces.
 */
#include "ui/controls/UIFonts.h"
#include "ui/controls/UIMetrics.h"

#include <gtest/gtest.h>

namespace
{
    // An editor stand-in that owns a set of metrics.
    struct MetricsOwner : juce::Component, UIMetricsSource
    {
        // Public, so each test can copy in forInitialHeight's result and then change only
        // currentHeight.
        UIMetrics metrics;
        const UIMetrics& getUIMetrics() const noexcept override { return metrics; }
    };

    // Expected derived sizes at one currentHeight, with the design metrics otherwise unchanged.
    struct ScaleCase
    {
        const char* name;
        float currentHeight;
        float lineThickness, fontHeight, doubleMargin;
    };
}

TEST (UIMetrics, NeutralBeforeAnyEditorOpens)
{
    juce::Component loose;
    const auto& m = uiMetricsOf (loose);
    // Nothing above loose owns metrics, so a length stays unscaled and the derived sizes fall back
    // to units of one.
    EXPECT_FLOAT_EQ (m.scale (7.0f), 7.0f);
    EXPECT_FLOAT_EQ (getLineThickness (loose), 1.0f);
    EXPECT_FLOAT_EQ (getHalfLineThickness (loose), 0.5f);
    EXPECT_FLOAT_EQ (getDoubleMargin (loose), 2.0f);
    EXPECT_FLOAT_EQ (getUIFont (loose).getHeight(), 1.0f);
}

TEST (UIMetrics, DesignHeightAndHalfSize)
{
    const auto opened = UIMetrics::forInitialHeight (590.0f, true, true);
    // At the design height the derived sizes are the units times this fraction: 2.4583 × 0.6944 ≈
    // 1.7072 for the line, 32.778 × 0.6944 ≈ 22.762 for the font and 2 × 3.6056 × 0.6944 ≈ 5.0077
    // for the double margin, which is the first row of cases below.
    EXPECT_NEAR (opened.controlAreaFraction, 250.0f / 360.0f, 1e-6f);
    EXPECT_NEAR (opened.lineUnit, 2.4583333f, 1e-5f);
    EXPECT_NEAR (opened.fontUnit, 32.777779f, 1e-4f);
    EXPECT_NEAR (opened.marginUnit, 3.6055555f, 1e-5f);
    EXPECT_NEAR (opened.headerHeight, 57.361111f, 1e-4f);
    EXPECT_NEAR (opened.pageSelectorHeight, 40.972221f, 1e-4f);
    EXPECT_NEAR (opened.keyboardHeight, 81.944443f, 1e-4f);

    // At half size the line stops at one pixel (unclamped it would be 0.85359).
    const ScaleCase cases[] = {
        { "design size", 590.0f, 1.70718f, 22.7623f, 5.00772f },
        { "half size",   295.0f, 1.0f,     11.3812f, 2.50386f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MetricsOwner editor;
        editor.metrics = opened;
        editor.metrics.currentHeight = c.currentHeight;
        // The control sits one level under the editor and innerPart sits two levels under it, so
        // the lookup has to walk past a plain parent.
        juce::Component control, innerPart;
        editor.addChildComponent (control);
        control.addChildComponent (innerPart);

        EXPECT_NEAR (getLineThickness (innerPart), c.lineThickness, 1e-4f);
        EXPECT_NEAR (getUIFont (innerPart).getHeight(), c.fontHeight, 1e-3f);
        EXPECT_NEAR (getDoubleMargin (innerPart), c.doubleMargin, 1e-4f);
    }
}

TEST (UIMetrics, TwoEditorsKeepTheirOwnScale)
{
    MetricsOwner big, small;
    big.metrics = UIMetrics::forInitialHeight (590.0f, true, true);
    small.metrics = big.metrics;
    small.metrics.currentHeight = 295.0f;
    juce::Component inBig, inSmall;
    big.addChildComponent (inBig);
    small.addChildComponent (inSmall);

    // Both editors hold the same metrics except that small has half the currentHeight, so its
    // children get half the font height and neither editor's scale leaks into the other's
    // children.
    EXPECT_NEAR (getUIFont (inBig).getHeight(), 2.0f * getUIFont (inSmall).getHeight(), 1e-3f);
}

TEST (UIMetrics, OneEditorWithoutTabsOrKeyboard)
{
    const auto m = UIMetrics::forInitialHeight (360.0f, false, false);
    EXPECT_FLOAT_EQ (m.pageSelectorHeight, 0.0f);
    EXPECT_FLOAT_EQ (m.keyboardHeight, 0.0f);
    // Without tabs or a keyboard their heights drop to zero, and the control area grows from 250
    // to 325 parts of 360.
    EXPECT_NEAR (m.controlAreaFraction, 325.0f / 360.0f, 1e-6f);
}

TEST (UIFonts, EmbeddedOswaldWeights)
{
    struct FontCase { UIFonts::Weight weight; const char* style; };
    const FontCase cases[] = {
        { UIFonts::Weight::light, "Light" },
        { UIFonts::Weight::regular, "Regular" },
        { UIFonts::Weight::bold, "Bold" },
    };

    for (const auto& c : cases)
    {
        const auto font = UIFonts::make (c.weight, 20.0f);
        auto typeface = font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Oswald");
        // The style must match the weight, so each weight resolves to its own embedded face.
        EXPECT_EQ (typeface->getStyle(), c.style);
        EXPECT_FLOAT_EQ (font.getHeight(), 20.0f);
        // Real glyphs, not a fallback: "W" is wider than "i".
        EXPECT_GT (font.getStringWidthFloat ("W"), font.getStringWidthFloat ("i"));
    }
}
