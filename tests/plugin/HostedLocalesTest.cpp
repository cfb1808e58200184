// The built VST3 under the locales hosts set (GTK and Qt hosts set it from LANG): a
// session saved under one comes back with the same values and sound under another.

#include "plugin/BuiltPlugin.h"

#include "support/Locales.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

namespace
{
    const auto hostLocales = { "C", germanLocale, turkishLocale };

    struct Restored
    {
        float volume = 0.0f, attack = 0.0f;     // normalised
        juce::String volumeText, attackText;
        juce::AudioBuffer<float> audio;
    };

    // Runs check on a fresh instance loaded under each of the locales in turn.
    void underEachLocale (std::initializer_list<const char*> locales, const std::function<void (const char*, HeadlessHost&)>& check)
    {
        for (const auto* name : locales)
        {
            SCOPED_TRACE (name);
            const ScopedLocale locale (name);
            ASSERT_TRUE (locale.isSet());
            auto host = loadBuiltPlugin();
            ASSERT_NE (host, nullptr);
            check (name, *host);
        }
    }

    // A fresh instance loaded under the current locale, given the state, playing one note.
    Restored restoreAndPlay (const juce::MemoryBlock& state)
    {
        Restored result;
        auto host = loadBuiltPlugin();

        if (host == nullptr)
            return result;

        EXPECT_TRUE (host->restoreState (state).wasOk());

        const auto* volume = host->findParameter ("Volume");
        const auto* attack = host->findParameter ("AmpAttack");

        if (volume == nullptr || attack == nullptr)
        {
            ADD_FAILURE() << "no Volume or AmpAttack parameter";
            return result;
        }

        result.volume = volume->getValue();
        result.attack = attack->getValue();
        result.volumeText = volume->getCurrentValueAsText();
        result.attackText = attack->getCurrentValueAsText();

        juce::MidiBuffer note;
        note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        note.addEvent (juce::MidiMessage::noteOff (1, 60), 80000);
        result.audio = host->render (note, 88200).audio;
        return result;
    }
}

TEST (BuiltPluginLocales, ASessionRestoresTheSameValuesAndSoundUnderEveryHostLocale)
{
    REQUIRE_LOCALES (germanLocale, turkishLocale);

    std::map<std::string, juce::MemoryBlock> savedUnder;

    underEachLocale (hostLocales, [&savedUnder] (const char* name, HeadlessHost& host)
    {
        ASSERT_TRUE (host.setParameterText ("Volume", "-9.5dB").wasOk());
        ASSERT_TRUE (host.setParameterText ("AmpAttack", "1.5s").wasOk());
        savedUnder[name] = host.saveState();
    });

    const auto underC = restoreAndPlay (savedUnder["C"]);

    // Not the defaults (0dB, 2ms): a slow swell, well below full level.
    EXPECT_EQ (underC.attackText, "1.5s");
    EXPECT_EQ (underC.volumeText, "-10dB");
    const auto early = measureLevel (underC.audio, 0, 2205);
    const auto late = measureLevel (underC.audio, 66150, 22050);
    EXPECT_GT (late.rms, 0.0f);
    EXPECT_LT (early.rms, 0.1f * late.rms);

    // A session saved under C restored under a host's locale, and one saved under it
    // restored under C.
    for (const auto& [saved, restoredUnder] : { std::pair { "C", germanLocale }, std::pair { "C", turkishLocale },
                                                std::pair { germanLocale, "C" }, std::pair { turkishLocale, "C" } })
    {
        SCOPED_TRACE (juce::String ("saved under ") + saved + ", restored under " + restoredUnder);
        const ScopedLocale locale (restoredUnder);
        ASSERT_TRUE (locale.isSet());
        const auto restored = restoreAndPlay (savedUnder[saved]);

        EXPECT_EQ (restored.volume, underC.volume);
        EXPECT_EQ (restored.attack, underC.attack);
        EXPECT_EQ (restored.volumeText, underC.volumeText);
        EXPECT_EQ (restored.attackText, underC.attackText);

        ASSERT_EQ (restored.audio.getNumChannels(), underC.audio.getNumChannels());
        ASSERT_EQ (restored.audio.getNumSamples(), underC.audio.getNumSamples());

        for (int channel = 0; channel < underC.audio.getNumChannels(); ++channel)
            EXPECT_EQ (std::memcmp (restored.audio.getReadPointer (channel), underC.audio.getReadPointer (channel),
                                    sizeof (float) * (size_t) underC.audio.getNumSamples()), 0)
                << "channel " << channel << " sounds different";
    }
}

// Values typed into the host's fields: numbers with a decimal point, options named in
// capitals (under tr_TR the C library upper-cases "i" to "İ" and lower-cases "I" to "ı").
TEST (BuiltPluginLocales, TypedValuesAreTakenTheSameUnderEveryHostLocale)
{
    REQUIRE_LOCALES (germanLocale, turkishLocale);

    struct Typed
    {
        const char* parameter;
        const char* text;       // empty: the number below, as a plain value
        float number;
        const char* shown;      // empty: refused
    };

    const Typed typed[] = {
        { "Volume", "", -9.5f, "-10dB" },
        { "AmpAttack", "1.5s", 0.0f, "1.5s" },
        { "SlideMode", "RELATIVE", 0.0f, "Relative" },
        { "ModWheelDestination1", "VIBRATOAMOUNT", 0.0f, "VibratoAmount" },
        { "ModWheelDestination1", "filtercutoff", 0.0f, "FilterCutoff" },
        // Beyond the range by more than the 12dB shown can round from.
        { "Volume", "12.6", 0.0f, "" },
    };

    underEachLocale (hostLocales, [&typed] (const char*, HeadlessHost& host)
    {
        for (const auto& t : typed)
        {
            SCOPED_TRACE (juce::String (t.parameter) + " " + t.text);
            const auto result = *t.text != 0 ? host.setParameterText (t.parameter, t.text)
                                             : host.setParameterPlain (t.parameter, t.number);

            if (*t.shown == 0)
            {
                EXPECT_TRUE (result.failed());
                continue;
            }

            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            const auto& parameter = *host.findParameter (t.parameter);
            EXPECT_EQ (parameter.getCurrentValueAsText(), t.shown);

            if (*t.text == 0)
            {
                EXPECT_EQ (HeadlessHost::plainToNormalised (parameter, t.number), parameter.getValue());
            }
        }
    });
}

// Text a host hands the plug-in's value fields that names no value (VST3's
// getParamValueByString) keeps the value, under every host locale: never NaN for the host to
// store, nor another value. A number beyond the range goes to its end.
TEST (BuiltPluginLocales, TypedTextThatNamesNoValueKeepsTheValue)
{
    REQUIRE_LOCALES (germanLocale, turkishLocale);

    struct Typed
    {
        const char* parameter;
        const char* text;
        float normalised;       // negative: the value kept
    };

    // Set first, away from the defaults and the ends.
    const std::map<std::string, const char*> startingValues {
        { "Volume", "-6dB" }, { "FilterCutoff", "1000Hz" }, { "Octave", "1" }, { "Reverse", "On" },
        { "ArpeggiatorSyncRate", "1/4" }, { "VibratoSpeed", "250ms" },
    };

    const Typed typed[] = {
        { "Volume", "nan", -1.0f },          { "Volume", "-NaN", -1.0f },       { "Volume", "inf", -1.0f },
        { "Volume", "-Infinity", -1.0f },    { "Volume", "1e400", -1.0f },      { "FilterCutoff", "nan", -1.0f },
        { "Octave", "nan", -1.0f },          { "Octave", "1e400", -1.0f },      { "Reverse", "nan", -1.0f },
        { "ArpeggiatorSyncRate", "inf", -1.0f },
        { "Volume", "1e39", 1.0f },          { "Volume", "-1e39", 0.0f },       { "FilterCutoff", "1e30Hz", 1.0f },
        { "Octave", "4294967296", 1.0f },    { "VibratoSpeed", "0ms", 1.0f },
    };

    underEachLocale (hostLocales, [&] (const char*, HeadlessHost& host)
    {
        for (const auto& t : typed)
        {
            SCOPED_TRACE (juce::String (t.parameter) + " \"" + t.text + "\"");
            ASSERT_TRUE (host.setParameterText (t.parameter, startingValues.at (t.parameter)).wasOk());
            const auto* parameter = host.findParameter (t.parameter);
            const auto kept = parameter->getValue();

            EXPECT_EQ (parameter->getValueForText (t.text), t.normalised < 0.0f ? kept : t.normalised);
        }
    });
}

// A session's values are read as the plug-in reads numbers, whatever the host's locale: one
// it refuses ("0x1p10", which JUCE alone reads as 0 and FilterCutoff as 20Hz) counts as
// missing, and the parameter takes its default.
TEST (BuiltPluginLocales, SessionValuesThatAreNoNumbersTakeTheDefault)
{
    REQUIRE_LOCALES (germanLocale, turkishLocale);

    struct Stored
    {
        const char* value;
        bool read;      // else the default
    };

    const Stored stored[] = {
        { "1024", true },      { " 1.024e3 ", true },  { "+1024.0", true },
        { "0x1p10", false },   { "0X400", false },     { "1024,0", false },    { "1e400", false },
        { "nan", false },      { "inf", false },       { "1024Hz", false },    { "", false },
    };

    juce::MemoryBlock session;
    juce::String defaultText;

    {
        auto host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);
        defaultText = host->findParameter ("FilterCutoff")->getCurrentValueAsText();
        ASSERT_TRUE (host->setParameterText ("FilterCutoff", "8000Hz").wasOk());
        session = host->saveState();
    }

    underEachLocale ({ "C", germanLocale }, [&] (const char*, HeadlessHost& host)
    {
        for (const auto& s : stored)
        {
            SCOPED_TRACE (juce::String ("FilterCutoff stored as \"") + s.value + "\"");
            const auto changed = withPluginState (session, [&s] (juce::XmlElement& plugin)
            {
                for (auto* child : plugin.getChildWithTagNameIterator ("PARAM"))
                    if (child->getStringAttribute ("id") == "FilterCutoff")
                        child->setAttribute ("value", s.value);
            });

            ASSERT_TRUE (host.restoreState (changed).wasOk());

            // 1024Hz on the host's steps of 0.001.
            EXPECT_EQ (host.findParameter ("FilterCutoff")->getCurrentValueAsText(), s.read ? "1026Hz" : defaultText);
        }
    });
}
