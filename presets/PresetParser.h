#pragma once

#include "presets/PackInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ParameterList;

// What reading a preset yields.
struct PresetReadResult
{
    juce::ValueTree state;                                  // the parameter tree to apply; invalid when empty
    std::map<juce::String, juce::String> stringProperties;  // the values of the parser's registered string keys
};

// Preset files ("tdrpx") and pack-info files ("packInfo.plist"): XML property lists, a
// root element holding one dictionary whose children alternate between "key" elements
// and value elements. A preset holds its categories, the subclass's extras and one value
// per host parameter keyed by the parameter's id.
class PresetParser
{
public:
    virtual ~PresetParser();

    // The default state with every value the document names applied (as text; the
    // processor parses it when it applies the tree), and the texts of the registered
    // string keys. A null, empty or malformed document gives the default state.
    virtual PresetReadResult readPreset (const juce::ValueTree& defaultState, juce::XmlDocument* document,
                                         const ParameterList& parameters);

    // The preset document of a parameter tree; the caller writes it to the file.
    virtual std::unique_ptr<juce::XmlElement> writePreset (const juce::ValueTree& state, const ParameterList& parameters,
                                                           const std::vector<juce::String>& categories);

    // Called by writePreset between the categories and the parameter values.
    virtual void appendPresetExtras (juce::XmlElement& dict) {}

    virtual PackInfo readPackInfo (juce::XmlDocument* document);

    // The host state's extras: added to a copy of the parameter tree before it is saved,
    // and read from the restored state's XML.
    virtual void writeStateExtras (juce::ValueTree& state) {}
    // False when the extras can't be used (the restore is then refused).
    virtual bool readStateExtras (const juce::XmlElement& stateXml) { return true; }

    // Keys whose "string" values a read keeps in stringProperties.
    std::vector<juce::String> stringPropertyKeys;

    // The key writePreset puts first when a preset has no categories, if it is always the
    // same one (readPresetFileCategories).
    juce::String keyAfterCategories;

    // The key of a pack-info file's download catalogue.
    static constexpr const char* catalogueKey = "DownloadCatalogue";
};

// The categories of a parsed preset, lower case.
std::vector<juce::String> readPresetCategories (juce::XmlDocument* document);

// The categories of a preset file, lower case, as the user presets list shows them. A file
// in the writer's layout (one element per line) is read only up to its first pair, which
// holds the categories when it has any and is keyAfterCategories when it has none, never
// into the sample that follows; any other file is parsed whole, through the descriptor the
// head was read from. A file damaged after its categories is listed under them (its load
// still fails); one too large to load has none.
std::vector<juce::String> readPresetFileCategories (const juce::File& file, const juce::String& keyAfterCategories);

// Appends the categories of a preset file found by a line scan of its text, case kept:
// cheap enough to run over every pack preset, whose files carry a whole sample. Relies on
// the writer's layout of one element per line with the categories first. Reads no more
// than a preset may hold, and stops inside the file once stopRequested (when given) says so.
void scanPresetCategories (const juce::File& file, std::vector<juce::String>& categories,
                           const std::function<bool()>& stopRequested = {});

// The largest preset or pack-info file read: the longest sample text a preset may carry
// (TindrelPresetParser::maxSampleTextLength) and room for the rest, whose categories and
// values take some 10 KB. (The plug-in writes 60 s of stereo sample in about 21 MB.)
constexpr juce::int64 maxPresetFileSize = 32 * 1024 * 1024 + 64 * 1024;

// Property lists nest four levels deep; a deeper file is refused.
constexpr int maxPresetNesting = 32;

// Whether no element of an XML text lies deeper than maxDepth levels.
bool isNestedWithin (const juce::String& text, int maxDepth);

// Whether an XML text may declare entities, which JUCE's parser expands without limit: it
// holds a declaration ("<!" opening no comment or CDATA section) other than a DOCTYPE
// without an internal subset. The same in any locale, whatever the parser's case folding
// takes for "ENTITY".
bool declaresEntities (const juce::String& text);

// Whether an XML text can go to JUCE's parser: nested within maxDepth levels and declaring
// no entities.
bool isSafeToParse (const juce::String& text, int maxDepth);

// A preset or pack-info file as a document to read, or null when the file is missing, no
// regular file (RegularFile.h), unreadable, too large, nested too deeply or declaring
// entities. The text is read first and parsed from memory: a document parsed from a file
// resolves a DOCTYPE's external references against local files.
//
// A file found to hold no property list (refused here, or a document without a dictionary
// found by readPresetFileCategories) is remembered by its version (RegularFile.h): while it
// stays as it was, these readers and scanPresetCategories refuse it without opening it.
std::unique_ptr<juce::XmlDocument> openPresetDocument (const juce::File& file);
