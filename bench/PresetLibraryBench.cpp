// What a preset library costs an instance: the preset catalogue built while the processor is
// constructed (the preset manager's initialise: the packs, the user presets with their
// categories, the favourites, the DEFAULT preset loaded with its sample), and its
// destruction, which waits for the catalogue's background work. Libraries:
//   0  nothing installed, no user presets
//   1  400 user presets of realistic size (each carries a 10 s stereo sample: 3.5 MB)
//   2  a pack whose information lists 100,000 presets its archive delivers
//   3  a pack of 100,000 (small) preset files
//   4  library 2 and 60,000 favourites (a settings file of 1.4 MB), 40,000 of them presets
//      of that pack and 20,000 of a pack that isn't installed
//
// The libraries are written to temporary folders before timing starts and stay in the page
// cache. Each iteration's time is one catalogue's construction plus its destruction;
// construct_ms and destroy_ms split it; favourites counts the presets starred.
//
// BM_favouriteStar times one star click on library 4: a preset starred and unstarred again,
// each storing the favourites (merged with the settings file, which is rewritten).
//
// BM_packInstall/<entries>/<replacing> times the install of a downloaded pack archive of that
// many presets (2 KB each) into a pack folder not there yet (0), or into one that holds the same
// pack already (1): unpacked, synced and each file renamed into place, replacing the earlier
// one (in_place_ms), then the install's folder removed (removal_ms); entry_us is the whole per
// entry. The archive is copied to where the download puts it between the timed spans.
//
// BM_packInstallOverUserFiles/<files> times the install of an archive of 1,000 presets over
// the same pack, whose folder also holds that many files of the user's (4 KiB each, half of
// them beside the presets, half in folders of their own), which the install never touches:
// it costs what it costs over none.

#include "BenchmarkHelpers.h"

#include "core/TindrelDSPKernel.h"
#include "presets/FavouritesStore.h"
#include "presets/PackInstall.h"
#include "presets/TindrelPresetManager.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <stdio.h>
#include <map>
#include <memory>

namespace
{
    // The processor's side of the manager: its parameter tree, and the favourites in a
    // settings file.
    class LibraryProcessor : public PresetManagerDelegate
    {
    public:
        LibraryProcessor (TindrelDSPKernel& k, const PresetFolders& folders) : kernel (k), favourites (folders.settingsRoot)
        {
            for (auto* p : kernel.getParameterList().hostParameters)
                state.appendChild (juce::ValueTree ("PARAM", { { "id", juce::String (p->id) }, { "value", p->defaultValue } }), nullptr);
        }

        void replaceState (juce::ValueTree newState) override { state = newState; }
        juce::Result saveFavourites (juce::String text) override { return favourites.save (text); }

        void loadFavourites() override
        {
            if (const auto text = favourites.load(); text.isNotEmpty() && manager != nullptr)
                manager->applyFavourites (text);
        }

        ParameterList* getParameterList() override { return &kernel.getParameterList(); }
        juce::ValueTree copyState() override { return state.createCopy(); }

        PresetManager* manager = nullptr;

    private:
        TindrelDSPKernel& kernel;
        juce::ValueTree state { "Parameters" };
        FavouritesStore favourites;
    };

    struct Library
    {
        explicit Library (int kind)
        {
            root.createDirectory();
            folders = { root.getChildFile ("factory"), root.getChildFile ("user"), root.getChildFile ("settings"), {} };

            if (kind == 1)
                writeUserPresets (400);
            else if (kind == 2)
                writeCatalogue (100000);
            else if (kind == 3)
                writePackFiles (100000);
            else if (kind == 4)
            {
                writeCatalogue (100000);
                writeFavourites (60000);
            }
        }

        ~Library() { root.deleteRecursively(); }

        // A preset as the product saves it: the parameters at their defaults and the
        // benchmark sample.
        void writeUserPresets (int count)
        {
            TindrelDSPKernel kernel;
            writeBenchmarkSample (kernel.sampleBuffer);
            TindrelPresetParser parser;
            parser.getAdapter().setKernel (&kernel);

            LibraryProcessor processor (kernel, folders);
            const auto presets = folders.userRoot.getChildFile ("Presets");
            presets.createDirectory();

            const char* const categories[] { "bass", "lead", "pads", "keys", "fxs" };

            for (int i = 0; i < 5; ++i)
                parser.writePreset (processor.copyState(), kernel.getParameterList(), { categories[i] })
                    ->writeTo (presets.getChildFile ("Template " + juce::String (i) + ".tdrpx"));

            for (int i = 5; i < count; ++i)
                presets.getChildFile ("Template " + juce::String (i % 5) + ".tdrpx")
                    .copyFileTo (presets.getChildFile ("Preset " + juce::String (i) + ".tdrpx"));
        }

        void writeCatalogue (int count)
        {
            const auto pack = folders.factoryRoot.getChildFile ("Presets/Big");
            pack.createDirectory();

            juce::XmlElement plist ("plist");
            auto* dict = plist.createNewChildElement ("dict");
            dict->createNewChildElement ("key")->addTextElement ("PackName");
            dict->createNewChildElement ("string")->addTextElement ("Big");
            dict->createNewChildElement ("key")->addTextElement ("PackageURL");
            dict->createNewChildElement ("string")->addTextElement ("https://example.com/big.zip");
            dict->createNewChildElement ("key")->addTextElement (PresetParser::catalogueKey);
            auto* array = dict->createNewChildElement ("array");

            for (int i = 0; i < count; ++i)
                array->createNewChildElement ("string")->addTextElement ("Preset " + juce::String (i));

            plist.writeTo (pack.getChildFile ("packInfo.plist"));
        }

        void writePackFiles (int count)
        {
            const auto pack = folders.factoryRoot.getChildFile ("Presets/Many");
            pack.createDirectory();

            juce::XmlElement plist ("plist");
            auto* dict = plist.createNewChildElement ("dict");
            dict->createNewChildElement ("key")->addTextElement ("Categories");
            dict->createNewChildElement ("array")->createNewChildElement ("string")->addTextElement ("pads");
            const auto text = plist.toString();

            for (int i = 0; i < count; ++i)
                pack.getChildFile ("Preset " + juce::String (i) + ".tdrpx").replaceWithText (text);
        }

        void writeFavourites (int count)
        {
            juce::StringArray lines;

            for (int i = 0; i < count; ++i)
                lines.add ((i % 3 == 2 ? "GONE/PRESET " : "BIG/PRESET ") + juce::String (i));

            FavouritesStore (folders.settingsRoot).save (lines.joinIntoString ("\n") + "\n");
        }

        const juce::File root = juce::File::createTempFile ("tindrel-library");
        PresetFolders folders;
    };

    const Library& library (int kind)
    {
        static std::map<int, std::unique_ptr<Library>> libraries;
        auto& made = libraries[kind];

        if (made == nullptr)
            made = std::make_unique<Library> (kind);

        return *made;
    }

    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

static void BM_presetCatalogue (benchmark::State& state)
{
    const auto& folders = library ((int) state.range (0)).folders;
    TindrelDSPKernel kernel;
    double construct = 0.0, destroy = 0.0, favourites = 0.0;

    for (auto _ : state)
    {
        LibraryProcessor processor (kernel, folders);
        auto start = std::chrono::steady_clock::now();

        auto manager = std::make_unique<TindrelPresetManager> (folders);
        processor.manager = manager.get();
        manager->initialise (&processor, &kernel, processor.copyState());

        const auto built = millisecondsSince (start);

        // Counted between the timed spans.
        {
            const auto lock = manager->lockCatalogue();
            const auto presets = manager->getPresets();
            favourites = (double) std::count_if (presets.begin(), presets.end(), [] (const auto* p) { return p->favourite; });
        }

        start = std::chrono::steady_clock::now();
        manager.reset();
        const auto destroyed = millisecondsSince (start);

        construct += built;
        destroy += destroyed;
        state.SetIterationTime ((built + destroyed) / 1000.0);
    }

    state.counters["construct_ms"] = benchmark::Counter (construct, benchmark::Counter::kAvgIterations);
    state.counters["destroy_ms"] = benchmark::Counter (destroy, benchmark::Counter::kAvgIterations);
    state.counters["favourites"] = favourites;
}

BENCHMARK (BM_presetCatalogue)->DenseRange (0, 4)->UseManualTime()->Unit (benchmark::kMillisecond);

static void BM_favouriteStar (benchmark::State& state)
{
    const auto& folders = library (4).folders;
    TindrelDSPKernel kernel;
    LibraryProcessor processor (kernel, folders);
    TindrelPresetManager manager (folders);
    processor.manager = &manager;
    manager.initialise (&processor, &kernel, processor.copyState());

    Preset* preset = nullptr;

    for (auto* p : manager.getPresets())
        if (p->name == "PRESET 99999")
            preset = p;

    for (auto _ : state)
    {
        manager.setFavourite (preset, true);
        manager.setFavourite (preset, false);
    }
}

BENCHMARK (BM_favouriteStar)->Unit (benchmark::kMillisecond);

// A pack archive's entries' date: a zip holds none before 1980.
static const juce::Time packDate (2024, 0, 15, 12, 0);

static void BM_packInstall (benchmark::State& state)
{
    const auto entries = (int) state.range (0);
    const bool replacing = state.range (1) != 0;
    const auto root = juce::File::createTempFile ("tindrel-packs");
    const auto packs = root.getChildFile ("Packs");
    packs.createDirectory();

    juce::MemoryOutputStream archive;

    {
        juce::ZipFile::Builder builder;
        const auto preset = juce::String::repeatedString ("<param/>", 256);

        for (int i = 0; i < entries; ++i)
            builder.addEntry (new juce::MemoryInputStream (preset.toRawUTF8(), preset.getNumBytesAsUTF8(), true), 9,
                              "PRESET " + juce::String (i) + ".tdrpx", packDate);

        builder.writeToStream (archive, nullptr);
    }

    // Installs into a pack folder; the install, up to the new folder in place, and the
    // old folder's removal take that long.
    std::weak_ptr<PackInstallLock> lock;
    const auto install = [&] (const juce::File& pack, double& installing, double& removing)
    {
        juce::String failure;
        auto running = PackInstall::start (pack, lock, failure);

        if (running == nullptr || ! running->getArchive().replaceWithData (archive.getData(), archive.getDataSize()))
            return juce::Result::fail ("no install: " + failure);

        const auto start = std::chrono::steady_clock::now();
        const auto result = running->install();
        installing = millisecondsSince (start);

        const auto removal = std::chrono::steady_clock::now();
        running.reset();
        removing = millisecondsSince (removal);
        return result;
    };

    double installing = 0.0, removing = 0.0, installs = 0.0, removals = 0.0;
    int packNumber = 0;

    if (replacing)
        install (packs.getChildFile ("KEYS"), installing, removing);

    for (auto _ : state)
    {
        const auto pack = packs.getChildFile (replacing ? juce::String ("KEYS") : "KEYS " + juce::String (packNumber++));
        const auto result = install (pack, installing, removing);

        if (result.failed())
        {
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
            break;
        }

        installs += installing;
        removals += removing;
        state.SetIterationTime ((installing + removing) / 1000.0);
    }

    state.counters["entry_us"] = benchmark::Counter ((installs + removals) * 1000.0 / entries, benchmark::Counter::kAvgIterations);
    state.counters["in_place_ms"] = benchmark::Counter (installs, benchmark::Counter::kAvgIterations);
    state.counters["removal_ms"] = benchmark::Counter (removals, benchmark::Counter::kAvgIterations);
    root.deleteRecursively();
}

BENCHMARK (BM_packInstall)->ArgsProduct ({ { 1000, 16000 }, { 0, 1 } })->UseManualTime()->Unit (benchmark::kMillisecond);

static void BM_packInstallOverUserFiles (benchmark::State& state)
{
    const auto userFiles = (int) state.range (0);
    const auto root = juce::File::createTempFile ("tindrel-packs");
    const auto pack = root.getChildFile ("Packs").getChildFile ("KEYS");
    pack.createDirectory();

    juce::MemoryOutputStream archive;

    {
        juce::ZipFile::Builder builder;
        const auto preset = juce::String::repeatedString ("<param/>", 256);

        for (int i = 0; i < 1000; ++i)
            builder.addEntry (new juce::MemoryInputStream (preset.toRawUTF8(), preset.getNumBytesAsUTF8(), true), 9,
                              "PRESET " + juce::String (i) + ".tdrpx", packDate);

        builder.writeToStream (archive, nullptr);
    }

    const juce::HeapBlock<char> take (4096, true);

    for (int i = 0; i < userFiles; ++i)
    {
        const auto file = i % 2 == 0 ? pack.getChildFile ("TAKE " + juce::String (i) + ".wav")
                                     : pack.getChildFile ("mine/session " + juce::String (i % 20) + "/TAKE " + juce::String (i) + ".wav");
        file.getParentDirectory().createDirectory();
        file.replaceWithData (take, 4096);
    }

    std::weak_ptr<PackInstallLock> lock;
    juce::String failure;

    for (auto _ : state)
    {
        auto running = PackInstall::start (pack, lock, failure);

        if (running == nullptr || ! running->getArchive().replaceWithData (archive.getData(), archive.getDataSize()))
        {
            state.SkipWithError ("no install");
            break;
        }

        const auto start = std::chrono::steady_clock::now();
        const auto result = running->install();
        running.reset();
        state.SetIterationTime (millisecondsSince (start) / 1000.0);

        if (result.failed())
        {
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
            break;
        }
    }

    root.deleteRecursively();
}

BENCHMARK (BM_packInstallOverUserFiles)->Arg (0)->Arg (20000)->UseManualTime()->Unit (benchmark::kMillisecond);
