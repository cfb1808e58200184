// The tindrel_host program as a user runs it, on the built bundle: without a display,
// and with its editor on an X server.

#include "core/ParameterIndex.h"
#include "plugin/BuiltPlugin.h"
#include "presets/SampleFixtures.h"
#include "presets/TemporaryTree.h"
#include "support/Descriptors.h"
#include "support/EditorRig.h"
#include "support/HostileXml.h"
#include "support/MessageLoop.h"
#include "support/PageFaults.h"
#include "support/WavFiles.h"
#include "support/XServer.h"
#include "tools/HostPath.h"
#include "tools/MidiSources.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/SimpleButtonContainer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    juce::StringArray joined (juce::StringArray first, const juce::StringArray& second)
    {
        first.addArray (second);
        return first;
    }

    // Under AddressSanitizer the program is built with it too. GCC 12's leak check guesses
    // where a library loaded at run time (the plug-in) keeps its threads' storage from a
    // header glibc no longer writes; where the guess goes wrong its scan at exit faults, and
    // the program exits 1 after work that succeeded. Without that tracking (the option
    // below) the leak check still runs.
    constexpr bool underAddressSanitizer =
       #if defined (__SANITIZE_ADDRESS__)
        true;
       #else
        false;
       #endif

    // The sanitizer's options for the program: this process's, then those every run needs,
    // then extra ones.
    juce::String sanitizerOptions (const juce::String& extra = {})
    {
        juce::StringArray options;
        options.add (juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {}));
        options.add ("intercept_tls_get_addr=0");
        options.add (extra);
        options.removeEmptyStrings();
        return options.joinIntoString (":");
    }

    // A run ended by a fault signal sent from outside meets the program's own handler, as
    // it does without a sanitizer, rather than the sanitizer's report.
    const juce::String faultsToTheProgram = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";

    // How the program starts: with DISPLAY removed from its environment (and the sanitizer's
    // options given, if any), or on a virtual X server of its own, where its windows and
    // the real pointer it moves meet no other test's (ctest runs tests side by side on one
    // server); the server's messages go to a file in the tests' home folder.
    juce::StringArray withoutDisplay (const juce::String& extraSanitizerOptions = {})
    {
        juce::StringArray launcher { "/usr/bin/env", "-u", "DISPLAY" };

        if (underAddressSanitizer && extraSanitizerOptions.isNotEmpty())
            launcher.add ("ASAN_OPTIONS=" + sanitizerOptions (extraSanitizerOptions));

        return launcher;
    }

    juce::StringArray onItsOwnXServer()
    {
        const auto log = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("xvfb-run.log");
        return { "xvfb-run", "--auto-servernum", "--server-args=" + juce::String (ownXServerArguments), "--error-file=" + log.getFullPathName() };
    }

    // Runs the program with nothing on its standard input and collects the output streams
    // asked for; the others are read and dropped. A run that a signal ended has the exit
    // code a shell gives it: 128 + the signal. Arguments are bytes as textFromBytes keeps
    // them (a file name need not be UTF-8). whileRunning, if given, gets the process id once
    // the program has started.
    Run runHost (const juce::StringArray& args, int streams = juce::ChildProcess::wantStdOut,
                 const juce::StringArray& launcher = withoutDisplay(), const std::function<void (pid_t)>& whileRunning = {})
    {
        auto command = launcher;
        command.add (TINDREL_HOST_BINARY);
        command.addArray (args);

        std::vector<std::string> bytes;
        std::vector<char*> argv;

        for (const auto& argument : command)
            bytes.push_back (bytesFromText (argument));

        for (auto& argument : bytes)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        std::vector<std::string> variables;
        std::vector<char*> environment;

        for (auto** variable = environ; *variable != nullptr; ++variable)
            if (! (underAddressSanitizer && juce::String (*variable).startsWith ("ASAN_OPTIONS=")))
                variables.push_back (*variable);

        if (underAddressSanitizer)
            variables.push_back (("ASAN_OPTIONS=" + sanitizerOptions()).toStdString());

        for (auto& variable : variables)
            environment.push_back (variable.data());

        environment.push_back (nullptr);

        Run run;
        int input[2], output[2], dropped[2];

        if (::pipe2 (input, O_CLOEXEC) != 0)
            return run;

        if (::pipe2 (output, O_CLOEXEC) != 0 || ::pipe2 (dropped, O_CLOEXEC) != 0)
        {
            ::close (input[0]);
            ::close (input[1]);
            return run;
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, input[0], STDIN_FILENO);

        for (const auto& [stream, wanted] : { std::pair { STDOUT_FILENO, juce::ChildProcess::wantStdOut },
                                             std::pair { STDERR_FILENO, juce::ChildProcess::wantStdErr } })
            posix_spawn_file_actions_adddup2 (&actions, (streams & wanted) != 0 ? output[1] : dropped[1], stream);

        // Whatever this process ignores or blocks, the program meets signals as a shell's would.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t signals;
        sigemptyset (&signals);
        posix_spawnattr_setsigmask (&attributes, &signals);
        sigfillset (&signals);
        posix_spawnattr_setsigdefault (&attributes, &signals);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t pid = 0;
        const auto spawned = ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environment.data());
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);

        // The program's standard input ends at once: this end of the pipe closes unwritten.
        for (const auto descriptor : { input[0], input[1], output[1], dropped[1] })
            ::close (descriptor);

        if (spawned == 0 && whileRunning)
            whileRunning (pid);

        // Both pipes to their ends, so that the program never waits on a full one.
        std::string text;
        pollfd pipes[] { { output[0], POLLIN, 0 }, { dropped[0], POLLIN, 0 } };

        while (spawned == 0 && (pipes[0].fd >= 0 || pipes[1].fd >= 0))
        {
            if (::poll (pipes, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;

                break;
            }

            for (auto& pipe : pipes)
            {
                if (pipe.fd < 0 || pipe.revents == 0)
                    continue;

                char buffer[4096];
                const auto n = ::read (pipe.fd, buffer, sizeof (buffer));

                if (n > 0 && &pipe == &pipes[0])
                    text.append (buffer, (size_t) n);
                else if (n == 0 || (n < 0 && errno != EINTR))
                    pipe.fd = -1;
            }
        }

        ::close (output[0]);
        ::close (dropped[0]);
        run.output = textFromBytes (text.data(), text.size());

        int status = 0;

        if (spawned == 0 && ::waitpid (pid, &status, 0) == pid)
            run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

        return run;
    }

    juce::String bundlePath()
    {
        return builtPluginBundle().getFullPathName();
    }

    juce::String demoNotes()
    {
        return juce::File (TINDREL_SOURCE_DIR).getChildFile ("tools/demo/demo.notes").getFullPathName();
    }
}

TEST (TindrelHost, InfoDescribesTheBundle)
{
    const auto run = runHost ({ "info", bundlePath() });

    EXPECT_EQ (run.exitCode, 0);
    EXPECT_THAT (run.output.toStdString(), ::testing::HasSubstr ("VORNIX Tindrel 2"));
    EXPECT_THAT (run.output.toStdString(), ::testing::HasSubstr ("\"Main Output\" (Stereo)"));
}

TEST (TindrelHost, RendersTheDemoIntoAWavOfTheRequestedLength)
{
    const juce::TemporaryFile wav (".wav");
    const auto run = runHost ({ "render", bundlePath(), "--notes", demoNotes(), "--out", wav.getFile().getFullPathName(),
                                "--rate", "48000", "--block", "300", "--seconds", "2.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto reader = openWav (wav.getFile());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 120000);
}

TEST (TindrelHost, RendersToTheEndOfTheNotesWithoutALength)
{
    const juce::TemporaryFile wav (".wav");
    const juce::TemporaryFile state (".state");
    const auto run = runHost ({ "render", bundlePath(), "--notes", demoNotes(), "--out", wav.getFile().getFullPathName(),
                                "--float", "--state-out", state.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MidiMessageSequence notes;
    ASSERT_TRUE (parseNoteList (juce::File (demoNotes()).loadFileAsString(), notes).wasOk());

    const auto reader = openWav (wav.getFile());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_GT (reader->lengthInSamples, (juce::int64) (notes.getEndTime() * 44100.0));

    // The saved state goes back into the plug-in.
    const auto info = runHost ({ "info", bundlePath(), "--state-in", state.getFile().getFullPathName() });
    EXPECT_EQ (info.exitCode, 0);
}

namespace
{
    // A WAV file's samples, every channel.
    juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
    {
        const auto reader = openWav (file);
        juce::AudioBuffer<float> audio;

        if (reader == nullptr)
            return audio;

        sampleRate = reader->sampleRate;
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    float toDecibels (float gain)
    {
        return juce::Decibels::gainToDecibels (gain, -200.0f);
    }
}

namespace
{
    struct LongDelay
    {
        const char* name;
        double seconds;         // the delay time
        const char* feedback;
        const char* mix;
        bool dryNote;           // the note itself is heard before its first echo
    };

    void PrintTo (const LongDelay& delay, std::ostream* out)
    {
        *out << delay.name;
    }

    // The sounds of a file: stretches above -80 dBFS, apart by more than 0.2 s of quiet below it.
    struct Sound
    {
        int start, end;
        float peak;
    };

    std::vector<Sound> soundsOf (const juce::AudioBuffer<float>& audio, double rate)
    {
        std::vector<Sound> sounds;
        const auto threshold = juce::Decibels::decibelsToGain (-80.0f);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            float peak = 0.0f;

            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                peak = juce::jmax (peak, std::abs (audio.getSample (channel, i)));

            if (peak < threshold)
                continue;

            if (sounds.empty() || i - sounds.back().end > (int) (0.2 * rate))
                sounds.push_back ({ i, i, peak });

            sounds.back().end = i;
            sounds.back().peak = juce::jmax (sounds.back().peak, peak);
        }

        return sounds;
    }
}

// A short note through a long delay with much feedback, rendered to its end: every echo a
// listener hears is in the file, one a delay time after the other, down to the quietest
// ones at -60 to -80 dBFS, though a second or two of silence lies between two echoes (and,
// at full mix, between the note and its first echo). The file ends half a second after the
// last sound above -80 dBFS, with no warning.
class TindrelHostLongDelay : public ::testing::TestWithParam<LongDelay> {};

TEST_P (TindrelHostLongDelay, KeepsTheQuietEchoesAndEndsHalfASecondAfterTheSound)
{
    const auto& delay = GetParam();
    const juce::TemporaryFile notes (".notes");
    ASSERT_TRUE (notes.getFile().replaceWithText ("0 60 100 0.05\n"));
    const juce::TemporaryFile wav (".wav");

    const auto run = runHost ({ "render", bundlePath(), "--notes", notes.getFile().getFullPathName(),
                                "--out", wav.getFile().getFullPathName(), "--float", "--rate", "48000", "--block", "256",
                                "--set", "AmpRelease=2ms", "--set", "DelayState=On", "--set", "DelaySyncMode=Off",
                                "--set", "DelayFreeTime=" + juce::String (delay.seconds) + "s", "--set", juce::String ("DelayFeedback=") + delay.feedback,
                                "--set", juce::String ("DelayMix=") + delay.mix, "--set", "DelayPingPong=Off" },
                              juce::ChildProcess::wantStdErr);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.output, "");

    double rate = 0.0;
    const auto audio = readWav (wav.getFile(), rate);
    ASSERT_EQ (rate, 48000.0);

    const auto sounds = soundsOf (audio, rate);
    ASSERT_GT (sounds.size(), 2u);

    // The note, then its echoes a delay time apart, each quieter than the one before (at
    // half mix the first is louder than the dry note).
    EXPECT_NEAR (sounds[0].start / rate, delay.dryNote ? 0.0 : delay.seconds, 0.02) << "the first sound";

    for (size_t i = 1; i < sounds.size(); ++i)
    {
        EXPECT_NEAR ((sounds[i].start - sounds[i - 1].start) / rate, delay.seconds, 0.02) << "echo " << i;

        if (i > 1)
        {
            EXPECT_LT (sounds[i].peak, sounds[i - 1].peak) << "echo " << i;
        }
    }

    const auto quietEchoes = std::count_if (sounds.begin(), sounds.end(), [] (const Sound& s) { return toDecibels (s.peak) < -60.0f; });
    EXPECT_GE (quietEchoes, 3) << "echoes between -60 and -80 dBFS";
    EXPECT_LT (toDecibels (sounds.back().peak), -75.0f) << "the quietest echo";

    // Half a second of quiet after the last sound, and no more.
    EXPECT_EQ (audio.getNumSamples() - 1 - sounds.back().end, (int) (0.5 * rate));
}

INSTANTIATE_TEST_SUITE_P (TindrelHost, TindrelHostLongDelay,
                          ::testing::Values (LongDelay { "OneSecondHalfMix", 1.0, "60%", "50%", true },
                                             LongDelay { "TwoSecondsFullMix", 2.0, "50%", "100%", false }),
                          [] (const ::testing::TestParamInfo<LongDelay>& info) { return std::string (info.param.name); });

// A sound that goes on past the longest the host listens after the last event (a note held
// by the pedal, looping) is cut there, and the host says so on standard error; the file
// still holds the sound to its end.
TEST (TindrelHost, SaysSoWhenItCutsASoundThatGoesOn)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("held.wav");

    // 480 ticks per quarter note at 120 BPM: the pedal down, a note for 0.1 s, the pedal held.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 96.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const auto midi = folder.getChildFile ("held.mid");
    {
        juce::FileOutputStream out (midi);
        ASSERT_TRUE (file.writeTo (out));
    }

    const auto run = runHost ({ "render", bundlePath(), "--midi", midi.getFullPathName(), "--out", wav.getFullPathName(),
                                "--rate", "48000", "--set", "LoopMode=1" },
                              juce::ChildProcess::wantStdErr);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.output.trimEnd(), "tindrel_host: warning: the sound had not died away 30 s after the last event; "
                                     + wav.getFullPathName() + " ends there (--seconds renders longer)");

    double rate = 0.0;
    const auto audio = readWav (wav, rate);
    ASSERT_EQ (rate, 48000.0);
    EXPECT_NEAR (audio.getNumSamples() / rate, 30.1, 0.02);
    EXPECT_GT (toDecibels (audio.getMagnitude (audio.getNumSamples() - (int) (0.1 * rate), (int) (0.1 * rate))), -40.0f)
        << "the sound goes on to the end";

    folder.deleteRecursively();
}

// Replacing an output keeps the permissions of the file it replaces (a umask of 022 would
// give a new file 0644): a rendered WAV, a saved state, an editor's screenshot.
TEST (TindrelHost, ReplacedOutputsKeepTheirPermissions)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto notes = folder.getChildFile ("one.notes");
    ASSERT_TRUE (notes.replaceWithText ("0 60 100 0.2\n"));

    const std::vector<std::pair<const char*, mode_t>> outputs { { "kept.wav", 0640 }, { "kept.state", 0600 }, { "kept.png", 0604 } };

    for (const auto& [name, mode] : outputs)
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("older"));
        ASSERT_EQ (::chmod (folder.getChildFile (name).getFullPathName().toRawUTF8(), mode), 0);
    }

    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    const juce::StringArray withUmask { "/bin/sh", "-c", "umask 022 && exec \"$0\" \"$@\"" };

    auto headless = withUmask;
    headless.addArray (withoutDisplay());
    const auto render = runHost ({ "render", bundlePath(), "--notes", path ("one.notes"), "--out", path ("kept.wav"),
                                   "--state-out", path ("kept.state"), "--seconds", "0.2" },
                                 juce::ChildProcess::wantStdErr, headless);
    EXPECT_EQ (render.exitCode, 0) << render.output;

    auto onXServer = withUmask;
    onXServer.addArray (onItsOwnXServer());
    const auto editor = runHost ({ "editor", bundlePath(), "screenshot " + path ("kept.png") },
                                 juce::ChildProcess::wantStdErr, onXServer);
    EXPECT_EQ (editor.exitCode, 0) << editor.output;

    for (const auto& [name, mode] : outputs)
    {
        struct stat info {};
        ASSERT_EQ (::stat (path (name).toRawUTF8(), &info), 0) << name;
        EXPECT_EQ (info.st_mode & 07777, mode) << name;
        EXPECT_NE (folder.getChildFile (name).loadFileAsString(), "older") << name << " was not replaced";
    }

    folder.deleteRecursively();
}

// A note list saved with a byte-order mark (UTF-8, or UTF-16 in either byte order, as
// editors on other systems save text) renders as the same list without one.
TEST (TindrelHost, ReadsANoteListWithAByteOrderMarkAsOneWithout)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());

    const juce::String text = "# a chord\r\n0 60 100 0.2\r\n0 64 90 0.2\r\n";
    const auto utf16 = [&text] (bool bigEndian)
    {
        juce::MemoryOutputStream out;
        out.writeByte (bigEndian ? (char) 0xfe : (char) 0xff);
        out.writeByte (bigEndian ? (char) 0xff : (char) 0xfe);

        for (auto character : text)
            bigEndian ? out.writeShortBigEndian ((short) character) : out.writeShort ((short) character);

        return out.getMemoryBlock();
    };

    const std::vector<std::pair<const char*, juce::MemoryBlock>> lists {
        { "plain", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) },
        { "utf8-bom", juce::MemoryBlock ((juce::String::charToString (0xfeff) + text).toRawUTF8(), text.getNumBytesAsUTF8() + 3) },
        { "utf16le-bom", utf16 (false) },
        { "utf16be-bom", utf16 (true) },
    };

    juce::MemoryBlock plainRender;

    for (const auto& [name, bytes] : lists)
    {
        SCOPED_TRACE (name);
        const auto list = folder.getChildFile (juce::String (name) + ".notes");
        const auto wav = folder.getChildFile (juce::String (name) + ".wav");
        ASSERT_TRUE (list.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto run = runHost ({ "render", bundlePath(), "--notes", list.getFullPathName(), "--out", wav.getFullPathName(),
                                    "--seconds", "0.3" }, juce::ChildProcess::wantStdErr);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::MemoryBlock rendered;
        ASSERT_TRUE (wav.loadFileAsData (rendered));

        if (plainRender.isEmpty())
        {
            double rate = 0.0;
            ASSERT_GT (toDecibels (readWav (wav, rate).getMagnitude (0, (int) (0.3 * 44100))), -30.0f) << "the chord sounds";
            plainRender = rendered;
        }

        EXPECT_TRUE (rendered == plainRender) << "renders as the list without a mark";
    }

    folder.deleteRecursively();
}

// Options named in capitals, under the locales hosts run in too: under tr_TR the C library
// upper-cases "i" to "İ" and lower-cases "I" to "ı". The host takes its locale from its
// environment.
TEST (TindrelHost, TakesOptionsNamedInCapitalsUnderEveryLocale)
{
    REQUIRE_LOCALES (turkishLocale);

    for (const auto* name : { "C", utf8Locale, turkishLocale })
    {
        SCOPED_TRACE (name);
        const juce::TemporaryFile state (".state");
        auto launcher = withoutDisplay();
        launcher.add ("LC_ALL=" + juce::String (name));
        const auto run = runHost ({ "state", bundlePath(), "--state-out", state.getFile().getFullPathName(),
                                    "--set", "SlideMode=RELATIVE", "--set", "ModWheelDestination1=VIBRATOAMOUNT" },
                                  juce::ChildProcess::wantStdErr, launcher);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::MemoryBlock saved;
        ASSERT_TRUE (state.getFile().loadFileAsData (saved));
        auto host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->restoreState (saved).wasOk());
        EXPECT_EQ (host->findParameter ("SlideMode")->getCurrentValueAsText(), "Relative");
        EXPECT_EQ (host->findParameter ("ModWheelDestination1")->getCurrentValueAsText(), "VibratoAmount");
    }
}

namespace
{
    // Every file under a folder, by the bytes of its name: its kind and its bytes, to show
    // that a run left it alone.
    void addEntries (const std::string& root, const std::string& relative, std::map<std::string, std::string>& files)
    {
        auto* folder = ::opendir ((root + "/" + relative).c_str());

        if (folder == nullptr)
            return;

        while (const auto* entry = ::readdir (folder))
        {
            const std::string entryName = entry->d_name;

            if (entryName == "." || entryName == "..")
                continue;

            const auto name = relative.empty() ? entryName : relative + "/" + entryName;
            const auto path = root + "/" + name;
            struct stat info {};

            if (::lstat (path.c_str(), &info) != 0)
            {
                files[name] = "gone";
            }
            else if (S_ISLNK (info.st_mode))
            {
                char target[4096] {};
                files[name] = "link to " + std::string (target, (size_t) juce::jmax ((ssize_t) 0, ::readlink (path.c_str(), target, sizeof (target))));
            }
            else if (S_ISDIR (info.st_mode))
            {
                files[name] = "folder";
                addEntries (root, name, files);
            }
            else if (! S_ISREG (info.st_mode))
            {
                files[name] = "special " + std::to_string (info.st_mode & S_IFMT) + " " + std::to_string (info.st_rdev);
            }
            else
            {
                std::ifstream in (path, std::ios::binary);
                const std::string content ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
                files[name] = std::to_string (std::hash<std::string>() (content)) + " " + std::to_string (content.size())
                            + " mode " + std::to_string (info.st_mode & 07777);
            }
        }

        ::closedir (folder);
    }

    std::map<std::string, std::string> snapshot (const juce::File& folder)
    {
        std::map<std::string, std::string> files;
        addEntries (folder.getFullPathName().toStdString(), {}, files);
        return files;
    }

    // The outputs' temporary files (".<name>.<hex>.Tindrel2.tmp") in the folder.
    std::set<std::string> temporaryFiles (const juce::File& folder)
    {
        std::set<std::string> names;

        if (auto* entries = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = ::readdir (entries))
                if (entry->d_name[0] == '.' && juce::String (entry->d_name).endsWith (".tmp"))
                    names.insert (entry->d_name);

            ::closedir (entries);
        }

        return names;
    }

    bool isCharacterDevice (const char* path)
    {
        struct stat info {};
        return ::stat (path, &info) == 0 && S_ISCHR (info.st_mode);
    }

    // JUCE's binary XML, as hosts and JUCE plug-ins save states.
    juce::MemoryBlock binaryXml (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // A host's saved state around the plug-in's own state and an IComponent text as given.
    juce::MemoryBlock wrapperState (const juce::String& componentText)
    {
        return binaryXml ("<VST3PluginState><IComponent>" + componentText + "</IComponent></VST3PluginState>");
    }

    juce::MemoryBlock wrapperState (const juce::MemoryBlock& pluginState)
    {
        return wrapperState (pluginState.toBase64Encoding());
    }

    // The text of JUCE's binary XML.
    juce::String textOf (const juce::MemoryBlock& state)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
    }

    // In one allocation each: a string grown one element at a time is copied at every step.
    juce::String nested (const juce::String& tag, int depth)
    {
        return juce::String::repeatedString ("<" + tag + ">", depth) + juce::String::repeatedString ("</" + tag + ">", depth);
    }

    // A standard MIDI file of one track with the given division and track bytes.
    juce::MemoryBlock midiFile (std::initializer_list<int> division, std::initializer_list<int> track)
    {
        juce::MemoryOutputStream out;
        out.write ("MThd", 4);
        out.writeIntBigEndian (6);
        out.writeShortBigEndian (0);
        out.writeShortBigEndian (1);

        for (auto byte : division)
            out.writeByte ((char) byte);

        out.write ("MTrk", 4);
        out.writeIntBigEndian ((int) track.size());

        for (auto byte : track)
            out.writeByte ((char) byte);

        return out.getMemoryBlock();
    }

    // How a case runs the host: as it is, under a file-size limit of 32 KB (as a full disk
    // would stop a write), on an X server of its own, with its standard input from a
    // pipe, ended by a signal once its output's temporary file is there, or under a UTF-8
    // locale (which the host takes from its environment, as DAWs do).
    enum class How { plain, underFileSizeLimit, onXServer, withInputFromShell, signalledWhileWriting, inUtf8Locale };

    struct Case
    {
        juce::StringArray args;
        int exitCode;                   // 128 + n: ended by signal n
        std::string message;            // empty: success, nothing on standard error
        How how = How::plain;
        juce::String input {};          // How::withInputFromShell: the command whose output it reads
        int signal = 0;                 // How::signalledWhileWriting
        std::string written {};         // the one file in the folder a successful run writes
    };

    // Collects the host's standard error.
    Run runHostWithErrors (const Case& c, const juce::File& folder)
    {
        const auto headless = withoutDisplay();

        switch (c.how)
        {
            case How::underFileSizeLimit:
                return runHost (c.args, juce::ChildProcess::wantStdErr,
                                joined ({ "/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"" }, headless));

            case How::onXServer:
                return runHost (c.args, juce::ChildProcess::wantStdErr, onItsOwnXServer());

            case How::withInputFromShell:
                return runHost (c.args, juce::ChildProcess::wantStdErr,
                                joined ({ "/bin/sh", "-c", c.input + " | \"$@\"", "sh" }, headless));

            case How::signalledWhileWriting:
            {
                // Once a temporary file of its own is there (not one an earlier run left). The
                // signals that dump core dump none here, and the faults reach the program's
                // own handlers, not a sanitizer's.
                const auto earlier = temporaryFiles (folder);

                return runHost (c.args, juce::ChildProcess::wantStdErr,
                                joined ({ "/bin/sh", "-c", "ulimit -c 0 && exec \"$0\" \"$@\"" }, withoutDisplay (faultsToTheProgram)),
                                [&folder, &earlier, signal = c.signal] (pid_t pid)
                {
                    // A limit only against a hang: the signal is sent once the file is there.
                    for (int i = 0; i < 6000 && temporaryFiles (folder) == earlier; ++i)
                        juce::Thread::sleep (10);

                    EXPECT_NE (temporaryFiles (folder), earlier) << "no temporary file appeared";
                    ::kill (pid, signal);
                });
            }

            case How::inUtf8Locale:
                return runHost (c.args, juce::ChildProcess::wantStdErr, joined (headless, { "LC_ALL=" + juce::String (utf8Locale) }));

            case How::plain:
                break;
        }

        return runHost (c.args, juce::ChildProcess::wantStdErr);
    }

    // The command line's answers to bad inputs, by theme. Each theme runs in a folder of its
    // own, so that CTest runs the themes side by side.
    enum class Theme
    {
        outputs, devices, sameFile, screenshots, paths, notesAndMidiFiles, eventsAtOneInstant, boundedInputs,
        states, parameters, commandLine, repeatedOptions, signals, declaredEntities, entityLookalikes
    };

    std::string nameOf (Theme theme)
    {
        switch (theme)
        {
            case Theme::outputs:            return "Outputs";
            case Theme::devices:            return "Devices";
            case Theme::sameFile:           return "OneFileByTwoNames";
            case Theme::screenshots:        return "Screenshots";
            case Theme::paths:              return "PathsAsBytes";
            case Theme::notesAndMidiFiles:  return "NotesAndMidiFiles";
            case Theme::eventsAtOneInstant: return "EventsAtOneInstant";
            case Theme::boundedInputs:      return "InputsReadToTheirLimit";
            case Theme::states:             return "States";
            case Theme::parameters:         return "Parameters";
            case Theme::commandLine:        return "CommandLine";
            case Theme::repeatedOptions:    return "NothingTakenThatWouldChange";
            case Theme::signals:            return "Signals";
            case Theme::declaredEntities:   return "StatesDeclaringEntities";
            case Theme::entityLookalikes:   return "StatesThatOnlyLookLikeDeclarations";
        }

        return "Unknown";
    }

    // A theme's cases run as parts of a few cases each: a part of those that load the
    // plug-in takes a few seconds on a quiet machine, several times that on a busy one.
    struct ThemePart
    {
        Theme theme;
        int part, parts;
    };

    std::vector<ThemePart> themeParts()
    {
        const std::vector<std::pair<Theme, int>> themes {
            { Theme::outputs, 1 }, { Theme::devices, 1 }, { Theme::sameFile, 1 }, { Theme::screenshots, 2 }, { Theme::paths, 1 },
            { Theme::notesAndMidiFiles, 2 }, { Theme::eventsAtOneInstant, 1 }, { Theme::boundedInputs, 2 }, { Theme::states, 3 },
            { Theme::parameters, 3 }, { Theme::commandLine, 2 }, { Theme::repeatedOptions, 2 }, { Theme::signals, 4 },
            { Theme::declaredEntities, 4 }, { Theme::entityLookalikes, 3 },
        };

        std::vector<ThemePart> parts;

        for (const auto& [theme, count] : themes)
            for (int part = 0; part < count; ++part)
                parts.push_back ({ theme, part, count });

        return parts;
    }

    std::string nameOf (const ThemePart& p)
    {
        return nameOf (p.theme) + (p.parts > 1 ? "_Part" + std::to_string (p.part + 1) : std::string());
    }

    void PrintTo (const ThemePart& p, std::ostream* out)
    {
        *out << nameOf (p);
    }
}

// Every answer of the command line to a bad input: the exit status, one line on standard
// error that says what went wrong, and no harm to any file that was there. The folder holds
// what a user already has, and a device node of the test's own for the outputs that go to
// a device: no run writes to a device of the machine.
class TindrelHostBadInputs : public ::testing::TestWithParam<ThemePart>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());

        // What a user already has: a WAV file, a good state and a folder.
        {
            auto host = loadBuiltPlugin();
            ASSERT_NE (host, nullptr);
            goodState = host->saveState();

            for (const auto& p : host->getParameters())
                if (p.name == "Volume")
                    volumeId = p.id.toStdString();

            ASSERT_FALSE (volumeId.empty());
        }

        const auto xml = juce::AudioProcessor::getXmlFromBinary (goodState.getData(), (int) goodState.getSize());
        ASSERT_NE (xml, nullptr);
        ASSERT_TRUE (componentState.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
        ASSERT_GT (componentState.getSize(), 1000u);

        writeText ("kept.wav", "a recording that must survive");
        write ("kept.state", goodState);
        ASSERT_TRUE (folder.getChildFile ("folder").createDirectory());
        ASSERT_EQ (::mkfifo (path ("pipe").toRawUTF8(), 0600), 0);
        ASSERT_TRUE (folder.getChildFile ("missing").createSymbolicLink (folder.getChildFile ("nowhere"), false));

        // A read-only file (no write permission for anyone, which root could write all the
        // same), links to files and to the folder itself, and a folder whose name is not UTF-8.
        writeText ("readonly.wav", "a recording no one may write");
        ASSERT_EQ (::chmod (path ("readonly.wav").toRawUTF8(), 0444), 0);
        ASSERT_EQ (::symlink ("one.notes", path ("notes-link").toRawUTF8()), 0);
        ASSERT_EQ (::symlink ("kept.wav", path ("kept-link").toRawUTF8()), 0);
        ASSERT_EQ (::symlink (".", path ("here").toRawUTF8()), 0);
        ASSERT_TRUE (folder.getChildFile ("elsewhere").createDirectory());
        writeText ("elsewhere/target.png", "an older screenshot");
        ASSERT_EQ (::symlink ("elsewhere/target.png", path ("shot-link.png").toRawUTF8()), 0);

        // The null device's own node, where this process may make one and open it.
        if (::mknod (path ("null-copy").toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0)
        {
            if (const auto descriptor = ::open (path ("null-copy").toRawUTF8(), O_WRONLY | O_CLOEXEC); descriptor >= 0)
            {
                ::close (descriptor);
                hasDevice = true;
            }
        }

        ASSERT_EQ (::mkdir ((folderBytes() + "/" + notUtf8).c_str(), 0755), 0);
        std::ofstream (folderBytes() + "/" + notUtf8 + "/one.notes") << "0 60 100 0.2\n";

        writeText ("one.notes", "0 60 100 0.2\n");
        writeText ("late.notes", "50000 60 100 1\n");
        writeText ("endless.notes", "1e300 60 100 1e300\n");
        writeText ("script.txt", "size\n");
        write ("nul.notes", juce::MemoryBlock ("0 60 100 0.2\n0 62 100 0.2\n\0 64 100 0.2\n", 39));

        // One note more at an instant than a block carries, and as many as it carries twice,
        // one sample apart (at 44.1 kHz).
        writeText ("crowd.notes", juce::String::repeatedString ("0 60 100 1\n", 2049));
        writeText ("dense.notes", juce::String::repeatedString ("0 60 100 1\n", 2048) + juce::String::repeatedString ("0.00002 62 100 1\n", 2048));

        write ("half.state", juce::MemoryBlock (goodState.getData(), goodState.getSize() / 2));
        writeText ("garbage.state", "not a state at all");
        write ("deep.state", binaryXml (nested ("a", 200000)));
        write ("negative-size.state", wrapperState ("-5.AAAA"));
        write ("huge-size.state", wrapperState ("2000000000.AAAA"));
        write ("inner-garbage.state", wrapperState (juce::MemoryBlock ("VC2!garbage", 11)));
        write ("inner-cut.state", wrapperState (juce::MemoryBlock (componentState.getData(), componentState.getSize() / 2)));
        write ("inner-deep.state", wrapperState (binaryXml (nested ("Parameters", 100))));
        write ("entity.state", binaryXml ("<!DOCTYPE VST3PluginState [<!ENTITY a \"x&a;\">]><VST3PluginState><IComponent>&a;</IComponent></VST3PluginState>"));
        write ("inner-entity.state", wrapperState (binaryXml ("<!DOCTYPE Parameters [<!ENTITY a \"x&a;\">]><Parameters PresetName=\"&a;\"/>")));

        // 1 tick per quarter note, or 25 frames of 0 ticks, or none at all.
        const std::initializer_list<int> oneNote { 0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00 };
        write ("division0.mid", midiFile ({ 0x00, 0x00 }, oneNote));
        write ("smpte0.mid", midiFile ({ 0xe7, 0x00 }, oneNote));
        // The slowest tempo (16.7 s a quarter note) and the longest delta time before a note-off.
        write ("forever.mid", midiFile ({ 0x00, 0x01 }, { 0x00, 0xff, 0x51, 0x03, 0xff, 0xff, 0xff, 0x00, 0x90, 60, 100,
                                                         0xff, 0xff, 0xff, 0x7f, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00 }));
        write ("one.mid", midiFile ({ 0x01, 0xe0 }, oneNote));
        // 30 frames with drops (29.97 a second) of 40 ticks.
        write ("smpte2997.mid", midiFile ({ 0xe3, 40 }, oneNote));
        // A data byte before any status byte, then a good note.
        write ("garbage.mid", midiFile ({ 0x01, 0xe0 }, { 0x00, 0x40, 0x00, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0,
                                                         0x00, 0xff, 0x2f, 0x00 }));
        // A tempo event without its three bytes, then a good note; a tempo of 1 µs a quarter
        // note (60,000,000 bpm), as a synced arpeggiator would be handed it.
        write ("tempo-empty.mid", midiFile ({ 0x01, 0xe0 }, { 0x00, 0xff, 0x51, 0x00, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0,
                                                             0x00, 0xff, 0x2f, 0x00 }));
        write ("tempo-fast.mid", midiFile ({ 0x01, 0xe0 }, { 0x00, 0xff, 0x51, 0x03, 0x00, 0x00, 0x01, 0x00, 0x90, 60, 100,
                                                            0x60, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00 }));
        // A track cut short after the delta time of its note-off, and one whose end-of-track
        // event has lost its length.
        write ("cut.mid", midiFile ({ 0x01, 0xe0 }, { 0x00, 0x90, 60, 100, 0x60 }));
        write ("cut-meta.mid", midiFile ({ 0x01, 0xe0 }, { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xff, 0x2f }));
        // A byte of padding after the end-of-track event, as some writers leave.
        write ("padded.mid", midiFile ({ 0x01, 0xe0 }, { 0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00, 0x00 }));
    }

    void TearDown() override
    {
        folder.deleteRecursively();
    }

    juce::String path (const std::string& name) const
    {
        return folder.getChildFile (name).getFullPathName();
    }

    // Names as bytes, for those that are not UTF-8.
    std::string folderBytes() const
    {
        return folder.getFullPathName().toStdString();
    }

    juce::String rawPath (const std::string& name) const
    {
        const auto bytes = folderBytes() + "/" + name;
        return textFromBytes (bytes.data(), bytes.size());
    }

    void write (const std::string& name, const juce::MemoryBlock& data)
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (data.getData(), data.getSize())) << name;
    }

    void writeText (const std::string& name, const juce::String& text)
    {
        write (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    std::vector<Case> casesOf (Theme theme);

    // Runs the cases one after the other in the folder.
    void check (const std::vector<Case>& cases)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.args.joinIntoString (" ") + (c.how == How::underFileSizeLimit ? " (at most 32 KB a file)" : "")
                          + (c.input.isNotEmpty() ? " (reading " + c.input + ")" : "")
                          + (c.signal != 0 ? " (signal " + juce::String (c.signal) + ")" : ""));
            auto before = snapshot (folder);
            const auto run = runHostWithErrors (c, folder);

            EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
            EXPECT_THAT (run.output.toStdString(), ::testing::HasSubstr (c.message));
            EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;

            if (c.message.empty())
            {
                EXPECT_EQ (run.output, "");
            }

            auto after = snapshot (folder);

            if (! c.written.empty())
            {
                EXPECT_NE (after[c.written], before[c.written]);
                after.erase (c.written);
                before.erase (c.written);
            }

            EXPECT_EQ (after, before);

            if (hasDevice)
            {
                EXPECT_TRUE (isCharacterDevice (path ("null-copy").toRawUTF8())) << "the device node was replaced";
            }
        }
    }

    const juce::TemporaryFile folderName;
    const juce::File folder = folderName.getFile();
    const std::string notUtf8 = "caf\xe9";
    juce::MemoryBlock goodState, componentState;
    std::string volumeId;
    bool hasDevice = false;
};

std::vector<Case> TindrelHostBadInputs::casesOf (Theme theme)
{
    const auto bundle = bundlePath();
    const auto notes = path ("one.notes");
    const auto device = path ("null-copy");

    switch (theme)
    {
        // A folder, a pipe, a dangling link and a missing folder are refused; a full disk
        // leaves the old file; a file no one may write is not replaced, by root either.
        case Theme::outputs: return {
            { { "render", bundle, "--notes", notes, "--out", path ("folder") }, 1, "it is a directory" },
            { { "state", bundle, "--state-out", path ("folder") }, 1, "it is a directory" },
            { { "render", bundle, "--notes", notes, "--out", path ("pipe") }, 1, "not a regular file" },
            { { "render", bundle, "--notes", notes, "--out", path ("nowhere") }, 1, "link to a file that does not exist" },
            { { "render", bundle, "--notes", notes, "--out", path ("missing/out.wav") }, 1, "No such file or directory" },
            { { "render", bundle, "--notes", notes, "--out", path ("kept.wav") }, 1, "File too large", How::underFileSizeLimit },
            { { "state", bundle, "--state-out", path ("kept.state") }, 1, "File too large", How::underFileSizeLimit },
            { { "render", bundle, "--notes", notes, "--out", path ("readonly.wav") }, 1, "readonly.wav: it is read-only" },
            { { "state", bundle, "--state-out", path ("readonly.wav") }, 1, "readonly.wav: it is read-only" },
        };

        // A device is written in place, never replaced, and is one file for both outputs; a
        // screenshot too.
        case Theme::devices: return {
            { { "render", bundle, "--notes", notes, "--out", device, "--state-out", device }, 2, "name the same file" },
            { { "render", bundle, "--notes", notes, "--out", device, "--seconds", "0.5" }, 0, "" },
            { { "state", bundle, "--state-out", device }, 0, "" },
            { { "editor", bundle, "screenshot " + device }, 0, "", How::onXServer },
        };

        // An output that is an input, or another output, by whatever name: refused before
        // any work.
        case Theme::sameFile: return {
            { { "render", bundle, "--notes", notes, "--out", notes }, 2, "--out and --notes name the same file" },
            { { "render", bundle, "--notes", path ("notes-link"), "--out", notes }, 2, "--out and --notes name the same file" },
            { { "render", bundle, "--midi", path ("one.mid"), "--out", path ("new.wav"), "--state-out", path ("one.mid") }, 2,
              "--state-out and --midi name the same file" },
            { { "state", bundle, "--state-in", path ("kept.state"), "--state-out", path ("kept.state") }, 2,
              "--state-out and --state-in name the same file" },
            { { "editor", bundle, "--script", path ("script.txt"), "--state-out", path ("script.txt") }, 2,
              "--state-out and --script name the same file" },
            { { "render", bundle, "--notes", notes, "--out", path ("kept.wav"), "--state-out", path ("kept-link") }, 2,
              "--out and --state-out name the same file" },
            { { "render", bundle, "--notes", notes, "--out", path ("new.wav"), "--state-out", path ("here") + "/new.wav" }, 2,
              "--out and --state-out name the same file" },
        };

        // Screenshots go as --out does: a folder, an input and a read-only file are refused
        // before the editor opens; a link's file is written through it.
        case Theme::screenshots: return {
            { { "editor", bundle, "screenshot " + path ("folder") }, 1, "it is a directory" },
            { { "editor", bundle, "--state-in", path ("kept.state"), "screenshot " + path ("kept.state") }, 2, "name the same file" },
            { { "editor", bundle, "screenshot " + path ("readonly.wav") }, 1, "it is read-only" },
            { { "editor", bundle, "screenshot " + path ("shot-link.png") }, 0, "", How::onXServer, {}, 0, "elsewhere/target.png" },
        };

        // Paths are bytes: a folder whose name is not UTF-8 is read from and written into; a
        // name with a line break is shown escaped, in a message of one line.
        case Theme::paths: return {
            { { "render", bundle, "--notes", rawPath (notUtf8 + "/one.notes"), "--out", rawPath (notUtf8 + "/out.wav"), "--seconds", "0.5" },
              0, "", How::plain, {}, 0, notUtf8 + "/out.wav" },
            { { "render", bundle, "--notes", notes, "--out", path ("new\nline/out.wav") }, 1, "new\\x0Aline/out.wav" },
        };

        // Unreadable, beyond the longest render, malformed, damaged, or at a tempo the play
        // head doesn't run at; a file at 29.97 frames a second renders, and one padded after
        // its end-of-track event.
        case Theme::notesAndMidiFiles: return {
            { { "render", bundle, "--notes", "/proc/self/mem", "--out", path ("new.wav") }, 1, "cannot read /proc/self/mem" },
            { { "render", bundle, "--notes", path ("absent.notes"), "--out", path ("new.wav") }, 1, "cannot read" },
            { { "render", bundle, "--notes", path ("late.notes"), "--out", path ("new.wav") }, 1, "past the longest render (3600 s)" },
            { { "render", bundle, "--notes", path ("endless.notes"), "--out", path ("new.wav") }, 1, "past the longest render" },
            { { "render", bundle, "--midi", path ("division0.mid"), "--out", path ("new.wav") }, 1, "malformed header" },
            { { "render", bundle, "--midi", path ("smpte0.mid"), "--out", path ("new.wav") }, 1, "malformed header" },
            { { "render", bundle, "--midi", path ("forever.mid"), "--out", path ("new.wav") }, 1, "past the longest render" },
            { { "render", bundle, "--midi", path ("kept.wav"), "--out", path ("new.wav") }, 1, "not a standard MIDI file" },
            { { "render", bundle, "--midi", path ("garbage.mid"), "--out", path ("new.wav") }, 1,
              "garbage.mid is damaged at offset 23 (0x17): a data byte with no status byte before it" },
            { { "render", bundle, "--midi", path ("tempo-empty.mid"), "--out", path ("new.wav") }, 1,
              "tempo-empty.mid is damaged at offset 23 (0x17): a tempo event of 0 bytes, where a tempo takes 3" },
            { { "render", bundle, "--midi", path ("tempo-fast.mid"), "--out", path ("new.wav"), "--set", "ArpeggiatorState=On" }, 1,
              "tempo-fast.mid has a tempo of 60000000 bpm at offset 23 (0x17); the play head runs at 1 to 999 bpm" },
            { { "render", bundle, "--midi", path ("cut.mid"), "--out", path ("new.wav") }, 1,
              "cut.mid is damaged at offset 26 (0x1a): an event cut short by the end of its track" },
            { { "render", bundle, "--midi", path ("cut-meta.mid"), "--out", path ("new.wav") }, 1,
              "cut-meta.mid is damaged at offset 31 (0x1f): an event cut short by the end of its track" },
            { { "render", bundle, "--midi", path ("smpte2997.mid"), "--out", path ("smpte.wav") }, 0, "", How::plain, {}, 0, "smpte.wav" },
            { { "render", bundle, "--midi", path ("padded.mid"), "--out", path ("padded.wav") }, 0, "", How::plain, {}, 0, "padded.wav" },
            { { "render", bundle, "--notes", path ("nul.notes"), "--out", path ("new.wav") }, 1, "nul.notes: line 3: a NUL byte" },
        };

        // A VST3 block carries 2048 events, so more at one instant are refused; as many again
        // a sample later go in a block cut short.
        case Theme::eventsAtOneInstant: return {
            { { "render", bundle, "--notes", path ("crowd.notes"), "--out", path ("new.wav") }, 1,
              "2049 events at one instant (0.000000 s); a VST3 plug-in takes at most 2048 at once" },
            { { "render", bundle, "--notes", path ("dense.notes"), "--out", path ("dense.wav"), "--seconds", "0.5" }, 0, "",
              How::plain, {}, 0, "dense.wav" },
        };

        // Every input is read to its limit and no further, whatever it is: a device or a
        // pipe that never ends, a note list longer than the limit on a pipe, which has no
        // size to tell beforehand. A pipe without a writer reads as empty; one with a writer
        // is read to its end.
        case Theme::boundedInputs: return {
            { { "render", bundle, "--notes", "/dev/zero", "--out", path ("new.wav") }, 1, "/dev/zero is larger than 32 MB" },
            { { "render", bundle, "--midi", "/dev/urandom", "--out", path ("new.wav") }, 1, "/dev/urandom is larger than 32 MB" },
            { { "info", bundle, "--state-in", "/dev/zero" }, 1, "/dev/zero is larger than 128 MB" },
            { { "editor", bundle, "--script", "/dev/urandom" }, 1, "/dev/urandom is larger than 1 MB" },
            { { "render", bundle, "--notes", "/dev/stdin", "--out", path ("new.wav") }, 1, "/dev/stdin is larger than 32 MB",
              How::withInputFromShell, "yes '0 60 100 1'" },
            { { "render", bundle, "--notes", "/dev/stdin", "--out", path ("new.wav") }, 1, "/dev/stdin is larger than 32 MB",
              How::withInputFromShell, "yes '0 60 100 1' | head -c 41943040" },
            { { "info", bundle, "--state-in", path ("pipe") }, 1, "not a saved plug-in state" },
            { { "render", bundle, "--notes", "/dev/stdin", "--out", path ("notes.wav"), "--seconds", "0.5" }, 0, "",
              How::withInputFromShell, "cat " + notes, 0, "notes.wav" },
            { { "render", bundle, "--midi", "/dev/stdin", "--out", path ("midi.wav"), "--seconds", "0.5" }, 0, "",
              How::withInputFromShell, "cat " + path ("one.mid"), 0, "midi.wav" },
        };

        // Damaged ones before the plug-in sees them, then those it refuses.
        case Theme::states: return {
            { { "info", bundle, "--state-in", path ("half.state") }, 1, "not a saved plug-in state" },
            { { "info", bundle, "--state-in", path ("garbage.state") }, 1, "not a saved plug-in state" },
            { { "info", bundle, "--state-in", path ("deep.state") }, 1, "nested too deeply" },
            { { "info", bundle, "--state-in", path ("negative-size.state") }, 1, "IComponent data is cut short" },
            { { "info", bundle, "--state-in", path ("huge-size.state") }, 1, "IComponent data is cut short" },
            { { "info", bundle, "--state-in", path ("inner-garbage.state") }, 1, "the plug-in refused the state" },
            { { "info", bundle, "--state-in", path ("inner-cut.state") }, 1, "the plug-in refused the state" },
            { { "info", bundle, "--state-in", path ("inner-deep.state") }, 1, "the plug-in refused the state" },
            { { "info", bundle, "--state-in", path ("entity.state") }, 1, "declares XML entities" },
            { { "info", bundle, "--state-in", path ("inner-entity.state") }, 1, "the plug-in refused the state" },
            { { "state", bundle, "--state-in", path ("kept.state"), "--state-out", path ("restored.state") }, 0, "",
              How::plain, {}, 0, "restored.state" },
            { { "state", bundle, "--state-in", "/dev/stdin", "--state-out", path ("piped.state") }, 0, "",
              How::withInputFromShell, "cat " + path ("kept.state"), 0, "piped.state" },
        };

        // Texts the plug-in reads are taken, values beyond the range refused, and so are
        // numbers it would read as another value and texts that are no number.
        case Theme::parameters: return {
            { { "state", bundle, "--state-out", path ("set.state"), "--set", "AmpAttack=2s", "--set", "FilterCutoff=3500Hz",
                "--set", "Lfo1SyncRate=1/16", "--set", "ModWheelDestination1=VibratoAmount", "--set", "Volume=12",
                "--set", "Retrigger=0", "--set", "AmpRelease=16000ms", "--set", "Octave=-1", "--set", "Tune=7",
                "--set", "ArpeggiatorSyncRate=1/4", "--set", "Glide=2000ms", "--set", "Fine=25%" }, 0, "",
              How::plain, {}, 0, "set.state" },
            { { "state", bundle, "--state-out", path ("glide.state"), "--set", "Glide=3 s" }, 0, "", How::plain, {}, 0, "glide.state" },
            { { "info", bundle, "--set", "Volume=1e30" }, 1, "Volume takes -60dB .. 12dB, not '1e30'" },
            { { "info", bundle, "--set", "Volume=1e39" }, 1, "Volume takes -60dB .. 12dB, not '1e39'" },
            { { "info", bundle, "--set", "Octave=1e30" }, 1, "Octave takes -2 .. 2, not '1e30'" },
            { { "info", bundle, "--set", "Octave=4294967296" }, 1, "Octave takes -2 .. 2, not '4294967296'" },
            { { "info", bundle, "--set", "ArpeggiatorSyncRate=1/0" }, 1, "'1/0' is not a value of ArpeggiatorSyncRate" },
            { { "info", bundle, "--set", "ArpeggiatorSyncRate=0/16" }, 1, "'0/16' is not a value of ArpeggiatorSyncRate" },
            { { "info", bundle, "--set", "Volume=0x1p3" }, 1, "'0x1p3' is not a value of Volume" },
            { { "info", bundle, "--set", "AmpAttack=17s" }, 1, "AmpAttack takes 2ms .. 16.0s" },
            { { "info", bundle, "--set", "Volume=loud" }, 1, "'loud' is not a value of Volume" },
            { { "info", bundle, "--set", "Glide=3 sec" }, 1, "'3 sec' is not a value of Glide" },
            { { "info", bundle, "--set", "Fine=25 cents" }, 1, "'25 cents' is not a value of Fine" },
            { { "info", bundle, "--set", "ArpeggiatorSyncRate=2beats" }, 1, "'2beats' is not a value of ArpeggiatorSyncRate" },
            { { "info", bundle, "--set", "Volume=1dBx" }, 1, "'1dBx' is not a value of Volume" },
            { { "info", bundle, "--set", "NoSuchParameter=1" }, 1, "unknown parameter 'NoSuchParameter'" },
            { { "info", bundle, "--set", "Volume=" }, 2, "--set needs <param>=<value>" },
        };

        case Theme::commandLine: return {
            { { "info", "/nonexistent/Missing.vst3" }, 1, "no plug-in bundle" },
            { { "render", bundle, "--out", path ("new.wav") }, 2, "exactly one of --notes and --midi" },
            { { "render", bundle, "--notes", notes, "--out", path ("new.wav"), "--rate", "fast" }, 2, "--rate" },
            { { "render", bundle, "--notes", notes, "--out", path ("new.wav"), "--seconds", "3601" }, 2, "--seconds needs a number from 0 to 3600" },
            { { "render", bundle, "--notes", notes, "--out", path ("new.wav"), "--bpm", "1000" }, 2, "--bpm needs a number from 1 to 999" },
            { { "render", bundle, "--notes", notes, "--out", path ("options.wav"), "--rate", "4.8e4", "--block", "256", "--seconds", "0.25",
                "--set", "Volume=-9", "--set", "Tune=3" }, 0, "", How::plain, {}, 0, "options.wav" },
            { { "play", bundle }, 2, "unknown command" },
            { { "editor", bundle, "wait 10; jump 1 2" }, 2, "unknown action 'jump'" },
            { { "editor", bundle, "click 1" }, 2, "expected click <x> <y>" },
            { { "editor", bundle, "size" }, 1, "cannot open the X display" },
        };

        // Nothing the host would change is taken: a fraction where it counts whole hertz,
        // samples or milliseconds, an option that takes one value given twice, a parameter
        // set twice by any of its names, an empty file name.
        case Theme::repeatedOptions: return {
            { { "render", bundle, "--notes", notes, "--out", path ("new.wav"), "--rate", "44100.5" }, 2,
              "--rate needs a whole number from 8000 to 384000, not '44100.5'" },
            { { "render", bundle, "--notes", notes, "--out", path ("new.wav"), "--block", "512.7" }, 2,
              "--block needs a whole number from 1 to 65536, not '512.7'" },
            { { "editor", bundle, "--settle", "100.5", "size" }, 2, "--settle needs a whole number from 0 to 10000, not '100.5'" },
            { { "editor", bundle, "--block", "0.5", "size" }, 2, "--block needs a whole number" },
            { { "render", bundle, "--notes", notes, "--out", path ("first.wav"), "--out", path ("second.wav") }, 2, "--out is given twice" },
            { { "render", bundle, "--notes", notes, "--notes", path ("late.notes"), "--out", path ("new.wav") }, 2, "--notes is given twice" },
            { { "render", bundle, "--notes", notes, "--out", path ("new.wav"), "--rate", "48000", "--rate", "44100" }, 2, "--rate is given twice" },
            { { "render", bundle, "--notes", notes, "--out", path ("new.wav"), "--float", "--float" }, 2, "--float is given twice" },
            { { "info", bundle, "--state-in", path ("kept.state"), "--state-in", path ("kept.state") }, 2, "--state-in is given twice" },
            { { "info", bundle, "--all", "--all" }, 2, "--all is given twice" },
            { { "editor", bundle, "--state-out", path ("a.state"), "--state-out", path ("b.state"), "size" }, 2, "--state-out is given twice" },
            { { "state", bundle, "--state-out", path ("new.state"), "--set", "Volume=-9", "--set", "Volume=-3" }, 2,
              "--set Volume=-3: Volume is set twice (first by --set Volume=-9)" },
            { { "state", bundle, "--state-out", path ("new.state"), "--set", "Volume=-9", "--set-normalised", volumeId + "=0.5" }, 2,
              "--set-normalised " + volumeId + "=0.5: Volume is set twice (first by --set Volume=-9)" },
            { { "info", bundle, "--state-in", "" }, 2, "--state-in needs a file name, not ''" },
            { { "render", bundle, "--notes", notes, "--out", "" }, 2, "--out needs a file name, not ''" },
            { { "editor", bundle, "--script", "", "size" }, 2, "--script needs a file name, not ''" },
        };

        // Every signal that ends a process by default (those that dump core too) ends a
        // render at once, its temporary file with it; the file it was to replace stays as
        // it was. SIGXFSZ is ignored: past a file-size limit the write fails and says so.
        case Theme::signals:
        {
            std::vector<Case> cases;

            for (const auto signal : { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                                       SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
                                       SIGRTMIN, SIGRTMIN + 1, SIGRTMAX })
                cases.push_back ({ { "render", bundle, "--notes", notes, "--out", path ("kept.wav"), "--seconds", "3600" }, 128 + signal, "",
                                   How::signalledWhileWriting, {}, signal });

            return cases;
        }

        // States that declare entities in each spelling JUCE's parser takes under a UTF-8
        // locale, around the host's state (the host refuses them) and inside the plug-in's
        // (it refuses them).
        case Theme::declaredEntities:
        {
            std::vector<Case> cases;

            for (const auto& prolog : entityDeclaringPrologs ("VST3PluginState", "x&e;"))
            {
                // Named after the spelling, for the trace of a failing case.
                const auto name = "declared, " + juce::String (prolog.what) + ".state", inner = "inner " + name;
                write (name.toStdString(), binaryXml (prolog.text + "<VST3PluginState><IComponent>&e;</IComponent></VST3PluginState>"));
                write (inner.toStdString(), wrapperState (binaryXml (prolog.text.replace ("VST3PluginState", "Parameters")
                                                                     + textOf (componentState).replace ("PresetName=\"", "PresetName=\"&e;"))));
                cases.push_back ({ { "info", bundle, "--state-in", path (name.toStdString()) }, 1, "declares XML entities", How::inUtf8Locale });
                cases.push_back ({ { "info", bundle, "--state-in", path (inner.toStdString()) }, 1, "the plug-in refused the state", How::inUtf8Locale });
            }

            return cases;
        }

        // States with markup that only holds such text, which load.
        case Theme::entityLookalikes:
        {
            std::vector<Case> cases;

            for (const auto& prolog : declarationLookalikes())
            {
                const auto name = "loads, " + juce::String (prolog.what) + ".state", inner = "inner " + name;
                write (name.toStdString(), binaryXml (prolog.text + textOf (goodState)));
                write (inner.toStdString(), wrapperState (binaryXml (prolog.text + textOf (componentState))));
                cases.push_back ({ { "info", bundle, "--state-in", path (name.toStdString()) }, 0, "", How::inUtf8Locale });
                cases.push_back ({ { "info", bundle, "--state-in", path (inner.toStdString()) }, 0, "", How::inUtf8Locale });
            }

            return cases;
        }
    }

    return {};
}

TEST_P (TindrelHostBadInputs, AreAnsweredClearlyAndHarmNoFile)
{
    const auto [theme, part, parts] = GetParam();

    if (theme == Theme::devices && ! hasDevice)
        GTEST_SKIP() << "no device node can be made and opened here; outputs never go to the machine's own";

    // This part's share of the theme's cases.
    const auto cases = casesOf (theme);
    const auto begin = cases.size() * (size_t) part / (size_t) parts, end = cases.size() * (size_t) (part + 1) / (size_t) parts;
    check ({ cases.begin() + (std::ptrdiff_t) begin, cases.begin() + (std::ptrdiff_t) end });
}

INSTANTIATE_TEST_SUITE_P (ByTheme, TindrelHostBadInputs, ::testing::ValuesIn (themeParts()),
                          [] (const ::testing::TestParamInfo<ThemePart>& info) { return nameOf (info.param); });

namespace
{
    // What a report line "<prefix><text>" of the output says, for each such line in order.
    juce::StringArray reports (const juce::String& output, const juce::String& prefix)
    {
        juce::StringArray result;

        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (prefix))
                result.add (line.substring (prefix.length()));

        return result;
    }

    // "<width> x <height>" as a point.
    juce::Point<int> toSize (const juce::String& text)
    {
        return { text.upToFirstOccurrenceOf (" x ", false, false).getIntValue(),
                 text.fromFirstOccurrenceOf (" x ", false, false).getIntValue() };
    }
}

TEST (TindrelHost, EditorOpensInAWindowAndFollowsTheScriptWhileThePluginPlays)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto opened = folder.getFile().getChildFile ("opened.png");
    const auto dragged = folder.getFile().getChildFile ("dragged.png");

    // The drag takes the editor's own corner resizer with the real pointer: input reaches
    // the plug-in's window, at editor coordinates.
    const auto run = runHost ({ "editor", bundlePath(),
                                "size; screenshot " + opened.getFullPathName(),
                                "resize 1000 421; size",
                                "drag 995 416 795 332; size; screenshot " + dragged.getFullPathName(),
                                "note 60 100 300; wait 200; peak",
                                "set Volume=-6; set Retrigger=Off; params",
                                "close; size; open; size" },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, onItsOwnXServer());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto sizes = reports (run.output, "size: ");
    ASSERT_EQ (sizes.size(), 6) << run.output;     // five asked for, one at the end

    // The screenshot is the editor's own window as the X server shows it.
    const auto openedSize = toSize (sizes[0]);
    const auto openedImage = juce::ImageFileFormat::loadFrom (opened);
    ASSERT_TRUE (openedImage.isValid());
    EXPECT_EQ (openedImage.getWidth(), openedSize.x);
    EXPECT_EQ (openedImage.getHeight(), openedSize.y);
    EXPECT_EQ (openedImage.getPixelAt (1, 1).getARGB(), 0xff1d1d1du) << "the editor's background at the top left";

    // Asked for a size within its limits, the editor takes it (at its aspect ratio).
    const auto resized = toSize (sizes[1]);
    EXPECT_NEAR (resized.x, 1000, 1);
    EXPECT_NEAR (resized.y, 421, 1);

    const auto afterDrag = toSize (sizes[2]);
    EXPECT_LT (afterDrag.x, resized.x);
    EXPECT_LT (afterDrag.y, resized.y);
    const auto draggedImage = juce::ImageFileFormat::loadFrom (dragged);
    EXPECT_EQ (draggedImage.getBounds().getBottomRight(), afterDrag);

    // The audio runs meanwhile: the note sounds.
    const auto peaks = reports (run.output, "peak: ");
    ASSERT_EQ (peaks.size(), 1);
    EXPECT_GT (peaks[0].getFloatValue(), -40.0f) << peaks[0];

    const auto parameters = juce::StringArray::fromLines (run.output);
    EXPECT_TRUE (parameters.contains ("Volume = -6dB"));
    EXPECT_TRUE (parameters.contains ("Retrigger = Off"));

    // Closed and opened again, at its last size.
    EXPECT_EQ (sizes[3], "closed");
    EXPECT_EQ (toSize (sizes[4]), afterDrag);
}

// The built plug-in's editor in a host window, used with the real pointer: a click on a
// page tab shows that page, a click on a switch there moves its parameter, and the host
// reads the new value back.
TEST (TindrelHost, EditorTabAndSwitchClicksReachTheHost)
{
    // Where the FXs tab and the delay's on/off switch are at 1400 x 590, from the same
    // editor opened in this process.
    juce::Point<int> fxTab, delaySwitch;
    {
        TindrelProcessor processor;
        const auto editor = openEditor (processor);
        editor->setSize (1400, 590);
        editor->pageChosen (5);

        auto& tabs = editor->getPageSelector();
        fxTab = (tabs.buttons[5]->getBounds() + tabs.getPosition()).getCentre();

        auto* toggle = dynamic_cast<OnOffContainer*> (editor->getContainer (ParameterIndex::DelayState));
        ASSERT_NE (toggle, nullptr);
        delaySwitch = editor->getLocalArea (toggle->button.get(), toggle->button->getLocalBounds()).getCentre();
    }

    const auto at = [] (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); };
    const auto run = runHost ({ "editor", bundlePath(), "resize 1400 590; size", "click " + at (fxTab),
                                "click " + at (delaySwitch), "params" },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, onItsOwnXServer());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (reports (run.output, "size: ")[0], "1400 x 590");

    const auto lines = juce::StringArray::fromLines (run.output);
    EXPECT_TRUE (lines.contains ("DelayState = On")) << run.output;
    EXPECT_TRUE (lines.contains ("ReverbState = Off")) << run.output;
}

// The built plug-in in a host window: a click on the on-screen key 60 plays the
// instrument (a silent host before, a sounding block after), and a host note lights its
// key in the window's own pixels.
TEST (TindrelHost, AClickedKeySoundsAndAHostNoteLightsItsKey)
{
    juce::Point<int> key60, key64;
    {
        TindrelProcessor processor;
        const auto editor = openEditor (processor);
        editor->setSize (1400, 590);

        const auto centre = [&] (int note)
        {
            auto& key = *editor->getPerformanceView().getKeyboard().keys[(size_t) note];
            // Low on the key, below the black keys beside it.
            return editor->getLocalArea (&key, key.getLocalBounds()).getRelativePoint (0.5f, 0.85f);
        };
        key60 = centre (60);
        key64 = centre (64);
    }

    const juce::TemporaryFile shot (".png");
    const auto at = [] (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); };
    const auto run = runHost ({ "editor", bundlePath(), "resize 1400 590; wait 300; peak",
                                "click " + at (key60) + "; wait 300; peak",
                                "move 700 100; note 64 100 1500; wait 300; screenshot " + shot.getFile().getFullPathName() },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, onItsOwnXServer());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto peaks = reports (run.output, "peak: ");
    ASSERT_EQ (peaks.size(), 2) << run.output;
    EXPECT_TRUE (peaks[0].startsWith ("-INF") || peaks[0].getFloatValue() < -90.0f) << peaks[0];
    EXPECT_GT (peaks[1].getFloatValue(), -40.0f) << peaks[1];

    const auto image = juce::ImageFileFormat::loadFrom (shot.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (key64.x, key64.y).getARGB(), 0xff00b8f8u);
    EXPECT_EQ (image.getPixelAt (key60.x, key60.y).getARGB(), 0xffeee2dfu) << "released";
}

// The built plug-in in a host whose home folder is a temporary one: the preset name opens
// the browser, SAVE AS... opens its dialog, a typed name and Return save it, and the preset
// file is in the user presets folder under that home.
TEST (TindrelHost, EditorSavesAPresetIntoTheUsersFolder)
{
    juce::Point<int> presetName, saveAs;
    {
        TindrelProcessor processor;
        const auto editor = openEditor (processor);
        editor->setSize (1400, 590);
        auto& header = editor->getHeader();
        header.toggleBrowser();

        const auto centreOf = [&editor] (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()).getCentre(); };
        presetName = centreOf (*header.presetNameButton);
        saveAs = centreOf (*editor->getPresetBrowser().saveAsButton);
    }

    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    const auto screenshot = home.getFile().getChildFile ("browser.png");

    const juce::StringArray inTheTemporaryHome { "/usr/bin/env", "HOME=" + home.getFile().getFullPathName(),
                                                 "XDG_CONFIG_HOME=" + home.getFile().getChildFile (".config").getFullPathName(),
                                                 "xvfb-run", "--auto-servernum", "--server-args=" + juce::String (ownXServerArguments) };

    const auto at = [] (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); };
    const auto run = runHost ({ "editor", bundlePath(), "resize 1400 590; size", "click " + at (presetName), "click " + at (saveAs),
                                "key M; key y; key space; key P; key a; key d; key Return; wait 300",
                                "screenshot " + screenshot.getFullPathName() },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, inTheTemporaryHome);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto saved = home.getFile().getChildFile ("Documents/VORNIX/VORNIX Tindrel 2/Presets/My Pad.tdrpx");
    EXPECT_TRUE (saved.existsAsFile()) << run.output;
    EXPECT_TRUE (saved.loadFileAsString().contains ("FilterCutoff"));

    // The browser stays open, with the saved preset selected: its row is the accent.
    const auto image = juce::ImageFileFormat::loadFrom (screenshot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1400);

    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TINDREL_SNAPSHOT_DIR", {}); folder.isNotEmpty())
        screenshot.copyFileTo (juce::File (folder).getChildFile ("host-browser-saved.png"));
}

namespace
{
    // The keys that type a path into a text field, as X names them; empty for a path holding
    // a character without a key of its own here.
    juce::String keysTyping (const juce::String& path)
    {
        const std::map<juce::juce_wchar, juce::String> named { { '/', "slash" }, { '.', "period" }, { '_', "underscore" },
                                                              { '-', "minus" }, { ' ', "space" } };
        juce::StringArray keys;

        for (auto c : path)
        {
            if (const auto found = named.find (c); found != named.end())
                keys.add ("key " + found->second);
            else if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 0x80)
                keys.add ("key " + juce::String::charToString (c));
            else
                return {};
        }

        return keys.joinIntoString ("; ");
    }
}

// LOAD in a host, clicked and typed into the plug-in's own file dialog: the file is the sample
// the host saves, and the host heard that the plug-in's state changed (VST3's setDirty), as no
// parameter shows it, so a host that asks "save changes?" only when told asks. Opening the
// editor told it nothing. A `which` of the test's own, first on the host's PATH, says no to
// the desktop's dialog programs, so JUCE's own dialog opens whatever the machine has.
TEST (TindrelHost, ASampleLoadedThroughTheEditorTellsTheHost)
{
    juce::Point<int> load;
    {
        TindrelProcessor processor;
        const auto editor = openEditor (processor);
        editor->setSize (1400, 590);
        load = centreInEditor (*editor, *dynamic_cast<SimpleButtonContainer&> (*editor->getContainer (ParameterIndex::LoadSample)).button);
    }

    const TemporaryTree folder;
    const auto bin = folder.root.getChildFile ("bin");
    const auto which = bin.getChildFile ("which");
    ASSERT_TRUE (bin.createDirectory());
    ASSERT_TRUE (which.replaceWithText ("#!/bin/sh\nexit 1\n", false, false, "\n"));
    ASSERT_TRUE (which.setExecutePermission (true));

    constexpr int frames = 12345;
    std::vector<float> sine (frames);

    for (int i = 0; i < frames; ++i)
        sine[(size_t) i] = 0.5f * std::sin (0.05f * (float) i);

    const auto wav = folder.root.getChildFile ("sine.wav");
    const auto wavData = makeWavFile ({ sine }, 44100.0);
    ASSERT_TRUE (wav.replaceWithData (wavData.getData(), wavData.getSize()));
    const auto typed = keysTyping (wav.getFullPathName());
    ASSERT_TRUE (typed.isNotEmpty()) << wav.getFullPathName();
    const auto session = folder.root.getChildFile ("session.state");

    // The dialog (600 x 500) is centred on the 1920 x 1080 screen, the editor's window at its
    // top left: its file field, then its Open button.
    const auto at = [] (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); };
    const auto path = bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    const auto run = runHost ({ "editor", bundlePath(), "--state-out", session.getFullPathName(),
                                "resize 1400 590; dirty; click " + at (load) + "; wait 800; click 960 727",
                                typed, "click 1203 765; wait 800; dirty" },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr,
                              joined (onItsOwnXServer(), { "/usr/bin/env", "PATH=" + path }));
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (reports (run.output, "dirty: ").joinIntoString (", "), "0, 1") << run.output;

    juce::MemoryBlock saved;
    ASSERT_TRUE (session.loadFileAsData (saved));
    const auto sample = sampleOf (saved);
    ASSERT_EQ (sample.left.size(), (size_t) frames);
    EXPECT_NEAR (sample.left[100], sine[100], 1.0e-3f);
}

//==============================================================================
// Opening the editor, its LOAD dialog, and a web page from its header while the plug-in
// plays makes no fork in the host's process: after a fork every page the process's audio
// threads write to is copied first (a page fault each), in a DAW those of every plug-in. The
// host runs under a watch that counts its clones without CLONE_VM, and its audio thread
// counts its page faults from the end of its first block on, the editor's opening included.
// A `which` of the test's own, first on the host's PATH, notes what JUCE's file chooser asks
// for (and says no, so JUCE's own dialog opens whatever the machine has): nothing before
// LOAD is clicked. An opener of its own there notes that it ran, and runs on after the
// click has stopped waiting for it.
struct ForkCase
{
    const char* name;
    const char* clicked;            // while the note plays: "", "load" or "web link"
    const char* programsAskedFor;   // by JUCE's file chooser and the web link, in order
};

void PrintTo (const ForkCase& c, std::ostream* os)
{
    *os << c.name;
}

class TindrelHostForks : public ::testing::TestWithParam<ForkCase>
{
};

TEST_P (TindrelHostForks, NoneAndNoPageFaultOnTheAudioThread)
{
    const auto& c = GetParam();
    std::map<juce::String, juce::Point<int>> buttons;
    {
        TindrelProcessor processor;
        const auto editor = openEditor (processor);
        editor->setSize (1400, 590);
        buttons["load"] = centreInEditor (*editor, *dynamic_cast<SimpleButtonContainer&> (*editor->getContainer (ParameterIndex::LoadSample)).button);
        buttons["web link"] = centreInEditor (*editor, *editor->getHeader().webLinkButton);
    }

    const juce::TemporaryFile folder;
    const auto bin = folder.getFile().getChildFile ("bin");
    const auto asked = folder.getFile().getChildFile ("asked.txt");
    const auto which = bin.getChildFile ("which");
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (bin.createDirectory());
    ASSERT_TRUE (which.replaceWithText ("#!/bin/sh\necho \"$*\" >> '" + asked.getFullPathName() + "'\nexit 1\n", false, false, "\n"));
    ASSERT_TRUE (which.setExecutePermission (true));
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\necho xdg-open >> '" + asked.getFullPathName() + "'\n/bin/sleep 1\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    juce::String script = "resize 1400 590; faults; note 60 100 3000; wait 300";

    if (const auto button = buttons.find (c.clicked); button != buttons.end())
        script << "; click " << button->second.x << " " << button->second.y;

    script << "; wait 800; faults";

    const auto path = bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    const auto run = runHost ({ "editor", bundlePath(), script }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr,
                              joined (onItsOwnXServer(), { TINDREL_FORK_WATCH_BINARY, "/usr/bin/env", "PATH=" + path }));

    if (run.exitCode == 125 && run.output.contains ("cannot install the seccomp filter"))
        GTEST_SKIP() << "forks can't be watched here: " << run.output;

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (reports (run.output, "forks: ").joinIntoString (", "), "0") << "clones without CLONE_VM";

    // The editor's opening (and resize), then the note and the click.
    if (PageFaultCounter::isAvailable())
    {
        EXPECT_EQ (reports (run.output, "faults: ").joinIntoString (", "), "0, 0");
    }

    // The opener may note itself after the host has ended.
    juce::String programsAsked;
    eventually ([&]
    {
        auto programs = juce::StringArray::fromLines (asked.loadFileAsString());
        programs.removeEmptyStrings();
        programsAsked = programs.joinIntoString (", ");
        return programsAsked == c.programsAskedFor;
    });
    EXPECT_EQ (programsAsked, c.programsAskedFor) << script;
}

INSTANTIATE_TEST_SUITE_P (TindrelHost, TindrelHostForks, ::testing::Values (
    ForkCase { "EditorOpens", "", "" },
    ForkCase { "LoadOpensTheFileDialog", "load", "zenity, kdialog" },
    ForkCase { "TheWebLinkStartsTheOpener", "web link", "xdg-open" }
), [] (const auto& info) { return std::string (info.param.name); });

// The web button's opener, which the plug-in starts in the host's process, gets the standard
// streams and nothing else of the host: not a descriptor the host keeps open across exec
// (one is given it here), nor the host's or the plug-in's JUCE message queue. A stand-in
// opener, first on the host's PATH, lists what it was given.
TEST (TindrelHost, TheWebButtonsOpenerGetsNoDescriptorOfTheHost)
{
    const auto webButton = webLinkCentre();

    const juce::TemporaryFile folder;
    const auto bin = folder.getFile().getChildFile ("bin");
    const auto listing = folder.getFile().getChildFile ("descriptors.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (bin.createDirectory());

    // Written whole, then named: the test reads it only once it is complete.
    const auto part = "'" + listing.getFullPathName() + ".part'";
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\n/bin/sh -c '" + juce::String (descriptorListing) + "' > " + part
                                             + "; /bin/mv " + part + " '" + listing.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const auto path = bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    const auto run = runHost ({ "editor", bundlePath(), "resize 1400 590; click " + juce::String (webButton.x) + " " + juce::String (webButton.y) },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr,
                              joined (onItsOwnXServer(), { "/usr/bin/env", "PATH=" + path, "/bin/sh", "-c", "exec \"$0\" \"$@\" 5</dev/null" }));
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The opener may outlive the host.
    ASSERT_TRUE (eventually ([&] { return listing.existsAsFile(); })) << run.output;
    EXPECT_EQ (pastTheStandardStreams (listing.loadFileAsString()).joinIntoString (" "), "");
}
