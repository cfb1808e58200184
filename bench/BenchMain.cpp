// The benchmark program's main. JUCE is set up here, once, for every benchmark, and shut down
// before main returns: JUCE's shutdown deletes its DeletedAtShutdown singletons through a
// registry that is a function-local static, made by the first such singleton. A JUCE set up by
// a static object inside a benchmark is made before that registry, so it is shut down after the
// registry is destroyed, at exit, and the shutdown reads freed memory.

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    size_t run = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        run = benchmark::RunSpecifiedBenchmarks();
    }

    benchmark::Shutdown();

    // A filter that matches nothing is a mistake (a renamed case, a typo), not a run.
    return run > 0 ? 0 : 1;
}
