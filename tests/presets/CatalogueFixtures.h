/*
 * Writes preset files through PresetParser and pack-info plists into temporary folders, and joins
 * a PresetManager to a FakeProcessor that keeps the state, favourites and replacement count the
 * manager hands it. Catalogue builds the processor first, since its members are declared in that
 * order, and gives the processor the manager pointer before initialise runs, because
 * loadFavourites applies stored text only when that pointer is set.
 */
#pragma once

// Preset folders on disk and a stand-in processor for the preset manager's tests.

#include "presets/FavouritesStore.h"
#include "presets/PresetManager.h"
#include "presets/TemporaryTree.h"
#include "support/MessageLoop.h"
#include "support/TestKernel.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

// A preset as the parser writes it: the given categories and parameter values.
inline std::unique_ptr<juce::XmlElement> presetDocument (const std::vector<juce::String>& categories,
                                                         const std::map<juce::String, float>& values = {})
{
    PresetParser parser;
    TestParameterList parameters;
    juce::ValueTree state ("Parameters");

    // Only the ids given get a PARAM child, in the map's sorted order; with no values the state
    // has no children.
    for (const auto& [id, value] : values)
        state.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);

    return parser.writePreset (state, parameters, categories);
}

inline void writePresetFile (const juce::File& file, const std::vector<juce::String>& categories,
                             const std::map<juce::String, float>& values = {})
{
    // The folder is made first so writeTo has somewhere to write; ASSERT_TRUE in a void function
    // ends it at once on failure.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (presetDocument (categories, values)->writeTo (file));
}

// A pack-info file: the pack's name, whether it is the maker's own, and the presets its
// archive delivers from packageURL.
inline void writePackInfo (const juce::File& pack, const juce::String& packName, bool makerPack,
                           const std::vector<juce::String>& catalogue = {}, const juce::String& packageURL = {})
{
    juce::XmlElement plist ("plist");
    auto* dict = plist.createNewChildElement ("dict");
    // Each call appends a key element and then its string element, the dict's form of one entry,
    // so the order of calls is the order in the file.
    const auto pair = [dict] (const juce::String& key, const juce::String& text)
    {
        dict->createNewChildElement ("key")->addTextElement (key);
        dict->createNewChildElement ("string")->addTextElement (text);
    };

    if (makerPack)
        pair ("VornixPack", "yes");

    pair ("PackName", packName);

    // With the defaults only PackName, and the maker flag when asked, are written.
    if (packageURL.isNotEmpty())
        pair ("PackageURL", packageURL);

    if (! catalogue.empty())
    {
        // The catalogue goes under the key PresetParser declares, as an array of string elements
        // in the order given.
        dict->createNewChildElement ("key")->addTextElement (PresetParser::catalogueKey);
        auto* array = dict->createNewChildElement ("array");

        for (const auto& name : catalogue)
            array->createNewChildElement ("string")->addTextElement (name);
    }

    ASSERT_TRUE (plist.writeTo (pack.getChildFile ("packInfo.plist")));
}

// The processor's side of the manager: a parameter tree over the test parameter list, and
// the favourites kept in a settings file the way the processor keeps them.
class FakeProcessor : public PresetManagerDelegate
{
public:
    // The state gets one PARAM per host parameter at its default value, the same form
    // presetDocument writes.
    explicit FakeProcessor (const PresetFolders& folders) : favourites (folders.settingsRoot)
    {
        for (auto* p : parameters.hostParameters)
            state.appendChild (juce::ValueTree ("PARAM", { { "id", juce::String (p->id) }, { "value", p->defaultValue } }), nullptr);
    }

    void replaceState (juce::ValueTree newState) override
    {
        state = newState;
        // Tests read this count to tell whether the manager replaced the state.
        ++replacements;
    }

    juce::Result saveFavourites (juce::String text) override
    {
        // The text is kept even when the store's save fails; the store's result goes back to the
        // manager.
        savedFavourites = text;
        return favourites.save (text);
    }

    void loadFavourites() override
    {
        // Empty text, or no manager yet, applies nothing.
        if (const auto text = favourites.load(); text.isNotEmpty() && manager != nullptr)
            manager->applyFavourites (text);
    }

    ParameterList* getParameterList() override { return &parameters; }
    // A deep copy, so the manager can't change this tree through what it receives.
    juce::ValueTree copyState() override { return state.createCopy(); }

    float valueOf (const juce::String& id) const
    {
        // An id with no PARAM child yields an invalid tree, whose missing property converts to 0.
        return (float) state.getChildWithProperty ("id", id).getProperty ("value");
    }

    void setValue (const juce::String& id, float value)
    {
        state.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
    }

    TestParameterList parameters;
    juce::ValueTree state { "Parameters" };
    PresetManager* manager = nullptr;
    FavouritesStore favourites;
    juce::String savedFavourites;
    int replacements = 0;
};

// A manager initialised over a tree, with its stand-in processor.
struct Catalogue
{
    explicit Catalogue (const PresetFolders& folders)
        : processor (folders),
          manager ("tdrpx", "Default", std::make_unique<PresetParser>(), folders)
    {
        processor.manager = &manager;
        // The processor's current state is passed as the manager's starting state.
        manager.initialise (&processor, nullptr, processor.copyState());
    }

    Preset* find (const juce::String& folderName, const juce::String& name) const
    {
        // Both the preset name and its owner folder's name must match exactly; no match gives
        // nullptr.
        for (auto* p : manager.getPresets())
            if (p->name == name && p->owner->name == folderName)
                return p;

        return nullptr;
    }

    std::vector<juce::String> visibleNames() const
    {
        std::vector<juce::String> names;

        // Names come as "folder/preset" in the manager's visible order.
        for (auto* p : manager.getVisiblePresets())
            names.push_back (p->owner->name + "/" + p->name);

        return names;
    }

    FakeProcessor processor;
    PresetManager manager;
};

