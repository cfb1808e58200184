// The built VST3 under the locales hosts set (GTK and Qt hosts set it from LANG): a
// session saved under one comes back with the same values and sound under another.

#include "plugin/BuiltPlugin.h"

#include "support/Locales.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{
    const char* const hostLocales[] = { "C", germanLocale, turkishLocale };

    struct Restored
    {
        float volume = 0.0f, attack = 0.0f;     // normalised
        juce::String volumeText, attackText;
        juce::AudioBuffer<float> audio;
    };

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

    for (const auto* name : hostLocales)
    {
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.isSet());
        auto host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->setParameterText ("Volume", "-9.5dB").wasOk());
        ASSERT_TRUE (host->setParameterText ("AmpAttack", "1.5s").wasOk());
        savedUnder[name] = host->saveState();
    }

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

    for (const auto* name : hostLocales)
    {
        SCOPED_TRACE (name);
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.isSet());
        auto host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);

        for (const auto& t : typed)
        {
            SCOPED_TRACE (juce::String (t.parameter) + " " + t.text);
            const auto result = *t.text != 0 ? host->setParameterText (t.parameter, t.text)
                                             : host->setParameterPlain (t.parameter, t.number);

            if (*t.shown == 0)
            {
                EXPECT_TRUE (result.failed());
                continue;
            }

            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            const auto& parameter = *host->findParameter (t.parameter);
            EXPECT_EQ (parameter.getCurrentValueAsText(), t.shown);

            if (*t.text == 0)
                EXPECT_EQ (HeadlessHost::plainToNormalised (parameter, t.number), parameter.getValue());
        }
    }
}
