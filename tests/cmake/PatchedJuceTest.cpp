// The build compiles JUCE from a patched copy of some of its modules, and some patches change
// inline code in their headers: one translation unit that found the system's headers first
// would carry the other definition (and the VST3 wrapper its allocating channel mapping).

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
    // The folders a compile command searches for <...> includes, in the compiler's order:
    // every -I folder before every -isystem one.
    juce::StringArray searchOrder (const juce::String& command)
    {
        juce::StringArray words, ordinary, system;
        words.addTokens (command, " ", "\"");

        for (int i = 0; i < words.size(); ++i)
        {
            if (words[i] == "-isystem" && i + 1 < words.size())
                system.add (words[++i]);
            else if (words[i].startsWith ("-I"))
                ordinary.add (words[i].substring (2));
        }

        ordinary.addArray (system);
        return ordinary;
    }
}

TEST (BuildSetup, EveryTranslationUnitFindsThePatchedJuceHeadersFirst)
{
    const auto commands = juce::JSON::parse (juce::File (TINDREL_BINARY_DIR).getChildFile ("compile_commands.json"));
    ASSERT_TRUE (commands.isArray());

    const auto patched = juce::File (TINDREL_BINARY_DIR).getChildFile ("juce-patched").getFullPathName();
    const auto system = juce::File (TINDREL_JUCE_MODULES_DIR).getFullPathName();
    int searching = 0;

    for (const auto& entry : *commands.getArray())
    {
        const auto order = searchOrder (entry["command"].toString());
        const auto systemAt = order.indexOf (system);

        if (systemAt < 0)
            continue;

        ++searching;
        const auto patchedAt = order.indexOf (patched);
        EXPECT_TRUE (patchedAt >= 0 && patchedAt < systemAt) << entry["file"].toString();
    }

    EXPECT_GT (searching, 0);
}
