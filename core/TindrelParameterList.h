/*
 * Declares the instrument's parameter table as a ParameterList that answers the paired-id and
 * randomise-exclusion queries itself. Its add helpers each place one entry at a given slot index,
 * from a plain range with flags, ready-made traits, a sync-rate set, or a display count for
 * UI-only entries.
 */
#pragma once

#include "core/Parameter.h"

#include <string>
#include <utility>
#include <vector>

// The instrument's 160 parameter slots: 150 host parameters and 10 UI-only entries.
class TindrelParameterList : public ParameterList
{
public:
    // The size of the table, shared by all entries.
    static constexpr int numSlots = 160;

    TindrelParameterList();

    std::vector<int> getPairedParameterIds() const override;
    std::vector<int64_t> getRandomiseExclusions() const override;

    void addParameter (int index, const std::string& id, float min, float max, float defaultValue,
                       int valueKind, std::initializer_list<uint32_t> flags, float scale = 1.0f);
    void addParameter (int index, const std::string& id, const ParameterTraits& traits,
                       float defaultValue, int displayValueCount = 0);
    void addSyncRateParameter (int index, const std::string& id, const SyncRateParameter::RateSet& rateSet,
                               SyncRateParameter::Rate defaultRate);
    void addUiParameter (int index, const std::string& id, int displayValueCount);

private:
    void buildTable();
};
