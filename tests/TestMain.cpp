#include <gtest/gtest.h>

#include "support/ChildRoutine.h"
#include "tools/ApplicationProcess.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

#if defined (__SANITIZE_ADDRESS__)
// Tests load the built plug-in into this process. GCC 12's leak check guesses where a library
// loaded at run time keeps its threads' storage from a header glibc no longer writes; where the
// guess goes wrong its scan at exit faults and a test that passed fails. Without that tracking
// the leak check still runs (as for the host the tests start; see the README). Options in
// ASAN_OPTIONS come after these.
extern "C" __attribute__ ((used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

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
