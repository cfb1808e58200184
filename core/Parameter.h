#pragma once

#include "engine/RampedValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ModulationTargetList;

// Converts count values in place between a parameter's plain range and 0..1.
using BlockMapping = void (*) (float min, float max, float* values, int count);

// How a value is shown (and which host parameter type carries it).
namespace ValueKind
{
    enum : int
    {
        number = 0,
        integer = 1,
        toggle = 2,
        percent = 3,
        seconds = 4,
        milliseconds = 5,
        degrees = 6,
        rate = 7,
        frequency = 8,
        other = 9,
        decibels = 10
    };
}

namespace ParameterFlags
{
    enum : uint32_t
    {
        unsmoothed = 0x02,        // no ramp: set at once and handed to the change handler
        rampInHertz = 0x04,       // frequency ramps in hertz instead of note space
        rateInHertz = 0x10,       // a rate shows hertz instead of its period
        storedAsText = 0x20,      // preset files keep the value text
        displayPlain = 0x80,      // display value in plain units, not normalised
        alwaysFlagged = 0x100     // display flag always raised
    };
}

class ParameterBase
{
public:
    ParameterBase (int index, std::string id, int displayValueCount);
    virtual ~ParameterBase();

    const int index;
    const std::string id;
    const int displayValueCount;
};

// UI-only entry: a display value or an action; no host parameter.
class ParameterUI : public ParameterBase
{
public:
    using ParameterBase::ParameterBase;
};

// Turns value changes into per-sample ramps (smoothed parameters) or stores them.
class ParameterSmoother
{
public:
    ParameterSmoother (bool smoothed, bool roundToInteger);

    float getCurrentValue() const noexcept { return ramp != nullptr ? ramp->getTarget() : value; }

    std::unique_ptr<RampedValue> ramp;
    float value = 0.0f;
    const bool roundToInteger;
};

// The range record from which parameters are made.
struct ParameterTraits
{
    ParameterTraits() = default;
    ParameterTraits (float min, float max, int valueKind, std::initializer_list<uint32_t> flags = {}, float scale = 1.0f);

    float min = 0.0f, max = 1.0f;
    int valueKind = ValueKind::number;
    uint32_t flags = 0;
    float scale = 1.0f;
    std::vector<float> valueTable;
    std::vector<std::string> choices;
    const ModulationTargetList* modulationTargets = nullptr;
    BlockMapping toPlain = nullptr;
    BlockMapping toNormalised = nullptr;
    std::function<std::string (int)> textFunction;

    // Each returns a copy with the field set, so table rows read as one expression.
    ParameterTraits withMapping (BlockMapping plain, BlockMapping normalised) const;
    ParameterTraits withChoices (std::vector<std::string> texts) const;
    ParameterTraits withValueTable (std::vector<float> table) const;
    ParameterTraits withTextFunction (std::function<std::string (int)> function) const;
};

class Parameter : public ParameterBase
{
public:
    Parameter (int index, std::string id, const ParameterTraits& traits, float defaultValue, int displayValueCount);

    virtual std::string getText (float value) const;

    // The plain value a text names: the inverse of getText for the texts it makes (option
    // and function texts, units such as "ms", "s", "Hz", "dB", "%", periods of rates).
    // A number without a unit is a plain value, one beyond a float's range the largest
    // float of its sign. None for text that names no value: no number (localeFree's
    // reader), "nan", "inf", a number beyond a double's range, or a unit the parameter
    // neither shows nor converts ("3 sec", "0x1p3").
    virtual std::optional<float> getValueForText (const std::string& text) const;

    std::string formatNumber (float value, int decimals) const;
    float nearestValueIndex (float value, float currentIndex) const;

    bool hasFlag (uint32_t flag) const noexcept { return (flags & flag) != 0; }
    bool isSmoothed() const noexcept { return ! hasFlag (ParameterFlags::unsmoothed); }

    // Single-value forms of the block mappings (linear when there is none).
    float toPlainValue (float normalised) const;
    float toNormalisedValue (float plain) const;

    const float min, max, defaultValue;
    const int valueKind;
    const uint32_t flags;
    const float scale;
    const std::vector<float> valueTable;
    const std::vector<std::string> choices;
    const ModulationTargetList* const modulationTargets;
    const BlockMapping toPlain;
    const BlockMapping toNormalised;
    const std::function<float (float)> snapFunction;
    const std::function<std::string (int)> textFunction;

    // Run-time state, written by the kernel.
    float currentIndex = 0.0f;
    ParameterSmoother smoother;

private:
    // Whether a unit typed after a number is one this parameter reads (see getValueForText).
    bool readsUnit (const std::string& unit) const;
};

// A tempo-synced rate chosen from a list of (numerator, denominator) pairs.
class SyncRateParameter : public Parameter
{
public:
    using Rate = std::pair<int, int>;

    // Mode 0: stepped, the change handler receives the ratio. Mode 1: smoothed, the
    // engine receives the ratio through the value table.
    struct RateSet
    {
        std::vector<Rate> rates;
        int mode = 0;
    };

    SyncRateParameter (int index, std::string id, const RateSet& rateSet, Rate defaultRate);

    std::string getText (float value) const override;
    std::optional<float> getValueForText (const std::string& text) const override;

    static std::string rateToText (Rate rate);

    const std::vector<Rate> rates;

private:
    static ParameterTraits makeTraits (const RateSet& rateSet);
    static float positionOf (const std::vector<Rate>& rates, Rate rate);
};

class ParameterList
{
public:
    explicit ParameterList (int slotCount);
    virtual ~ParameterList();

    ParameterList (const ParameterList&) = delete;
    ParameterList& operator= (const ParameterList&) = delete;

    virtual std::vector<int> getPairedParameterIds() const = 0;
    virtual std::vector<int64_t> getRandomiseExclusions() const { return {}; }

    int getNumSlots() const noexcept { return (int) byIndex.size(); }

    // The entry at index; throws std::out_of_range for an index outside the list or an
    // empty slot.
    ParameterBase& getEntry (int index) const;

    // The entry at index, or null for an index outside the list or an empty slot.
    ParameterBase* findEntry (int index) const noexcept;

    // The host parameter at index, or null for a UI-only entry.
    Parameter* getParameter (int index) const;

    // The host parameter with this id, or null.
    Parameter* findParameter (const std::string& id) const;

    // The smoother's current value as the engine receives it: plain x scale, or the
    // value-table entry; 0 for a UI-only entry.
    float getCurrentValue (int index) const;

    uint64_t smoothingSamples = 0;
    std::vector<Parameter*> hostParameters;

protected:
    // Stores a host parameter at its index and appends it to the host order.
    void registerParameter (std::unique_ptr<Parameter> parameter);
    void registerEntry (std::unique_ptr<ParameterBase> entry);

private:
    std::vector<std::unique_ptr<ParameterBase>> byIndex;
    std::vector<Parameter*> parametersByIndex;   // the host parameters of byIndex, found once
};
