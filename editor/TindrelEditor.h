#pragma once

#include "core/TindrelProcessor.h"
#include "editor/InstrumentEditor.h"

// The instrument's editor window: the product design's six pages of controls, with the
// looks this product gives some of them.
class TindrelEditor : public InstrumentEditor
{
public:
    explicit TindrelEditor (TindrelProcessor& processor);
    ~TindrelEditor() override;

private:
    void applyControlLooks();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TindrelEditor)
};
