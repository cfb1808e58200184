#include <gtest/gtest.h>

#include "support/ChildRoutine.h"
#include "tools/ApplicationProcess.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Started by a test to do its part in another process.
    if (int status = 0; childRoutines::runIfAsked (argc, argv, status))
        return status;

    // Tests never touch the real home folder: settings, presets and documents all
    // resolve under a temporary one.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tindrel-tests-" + juce::String (juce::Time::currentTimeMillis()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest (&argc, argv);

    int result;
    {
        juce::ScopedJuceInitialiser_GUI juce;

        // Editor tests put windows on a bare Xvfb.
        declareJuceApplicationProcess();
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
