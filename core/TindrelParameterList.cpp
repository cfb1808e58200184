#include "core/TindrelParameterList.h"

#include <memory>

TindrelParameterList::TindrelParameterList() : ParameterList (numSlots)
{
    buildTable();
}

std::vector<int> TindrelParameterList::getPairedParameterIds() const
{
    return { 48, 49, 71, 72 };
}

std::vector<int64_t> TindrelParameterList::getRandomiseExclusions() const
{
    return { 17, 18, 0, 47, 21, 20, 51, 48, 49, 4, 2, 25, 27, 24, 26, 29, 31, 28, 30, 33, 35, 32, 34 };
}

void TindrelParameterList::addParameter (int index, const std::string& id, float min, float max, float defaultValue,
                                         int valueKind, std::initializer_list<uint32_t> flags, float scale)
{
    addSpecParameter (index, id, ParameterSpec (min, max, valueKind, flags, scale), defaultValue);
}

void TindrelParameterList::addSpecParameter (int index, const std::string& id, const ParameterSpec& spec,
                                             float defaultValue, int displayValueCount)
{
    registerParameter (std::make_unique<Parameter> (index, id, spec, defaultValue, displayValueCount));
}

void TindrelParameterList::addSyncRateParameter (int index, const std::string& id, const SyncRateParameter::Spec& spec,
                                                 SyncRateParameter::Rate defaultRate)
{
    registerParameter (std::make_unique<SyncRateParameter> (index, id, spec, defaultRate));
}

void TindrelParameterList::addUiParameter (int index, const std::string& id, int displayValueCount)
{
    registerEntry (std::make_unique<ParameterUI> (index, id, displayValueCount));
}

void TindrelParameterList::buildTable()
{
}
