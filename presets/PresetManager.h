#pragma once

#include "presets/FavouritesList.h"
#include "presets/Preset.h"
#include "presets/PresetDirectory.h"
#include "presets/PresetFolders.h"
#include "presets/PresetManagerDelegate.h"
#include "presets/PresetParser.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class DSPKernel;

// The catalogue of presets: the DEFAULT preset, the user's presets, the presets of the
// installed packs (and those their archives deliver), the folders of the preset browser,
// the favourites, the browser's filters and the current preset.
//
// Threads: everything runs on the message thread except where noted. The category scan and
// the pack refresh run on worker threads that the manager owns; they and the host's state
// restore reach the catalogue under the catalogue lock. Presets are deleted only on the
// message thread (user presets on every user reload), so a Preset* the message thread
// holds stays valid until it saves or deletes a user preset. The audio thread never
// touches the catalogue.
class PresetManager : public PresetDirectoryDelegate
{
public:
    PresetManager (std::string fileExtension, std::string defaultPresetName, std::unique_ptr<PresetParser> parser,
                   PresetFolders folders);

    // Stops the background work first.
    ~PresetManager() override;

    // Stops the category scan, waits for every background task and starts none from now on.
    // Any thread; the owner calls it before anything a task may reach goes away.
    void stopBackgroundWork();

    // Builds the catalogue, loads the DEFAULT preset (defaultState, the processor's
    // starting parameters) and starts the category scan. Once, from the processor.
    void initialise (PresetManagerDelegate* delegate, DSPKernel* kernel, juce::ValueTree defaultState);

    // A pack was installed: the next refresh picks up its files. Any thread.
    void presetDirectoryChanged (PresetDirectory* folder) override;

    // Fetches a pack's archive through the queue, or marks the pack installed when all its
    // presets have files (PresetDirectory::startDownload, under the catalogue lock).
    void startDownload (PresetDirectory& folder, PresetDownloadQueue& queue);

    // Applies the preset's values and sample and makes it current. False for null and for
    // the current preset (which is only selected). A missing or broken file loads as the
    // DEFAULT values with the default sample.
    virtual bool loadPreset (Preset* preset);

    virtual void setKernel (DSPKernel*) {}

    // Called after a preset's parameters were applied, with its own copy of what was read.
    virtual void presetLoaded (Preset*, PresetReadResult) {}

    // Makes the user preset whose file has that very name (with its extension), else the
    // first preset of that name (any case), current and selected, loading it when load is
    // set; false when there is none. A file's name (text ending in the extension, which no
    // preset's name is) finds that file alone. Without load also on the host's thread.
    bool selectPresetByName (const juce::String& name, bool load);

    // After a host state was restored (on the host's thread): the preset it names becomes
    // current. A name this instance doesn't list (a pack or user preset away for now) leaves
    // no preset current, so that a save asks for a name rather than overwriting the preset
    // that was current before, and stays the name of the next state.
    void restorePresetName (const juce::String& name);

    // The presets that pass the folder, category and search filters, in catalogue order.
    std::vector<Preset*> getVisiblePresets() const;

    // Writes the current state as the user preset of that name and reloads the user
    // presets: over the preset whose file has that very name, else the one preset of that
    // name in another case (as saveOverUserPreset), else into a new file. Fails, writing
    // nothing, for a name that is no plain file name, when there is no user presets folder,
    // when several files spell the name in other cases and none as given (which one is meant
    // can't be told), or when the file can't be written. The saved preset is not made
    // current; saved, when given, is set to it.
    juce::Result saveUserPreset (const juce::String& name, const std::vector<juce::String>& categories,
                                 Preset** saved = nullptr);

    // SAVE of a user preset: writes the current state, with the preset's categories, into
    // its own file (for a file of the older location, one of that file's name in the presets
    // folder, and that file goes; the older location's file of that very name, which a file
    // of the presets folder hides, goes too). Otherwise as saveUserPreset.
    juce::Result saveOverUserPreset (Preset* preset, Preset** saved = nullptr);

    // Why a name can't be a user preset's (a failed result), or ok.
    static juce::Result checkUserPresetName (const juce::String& name);

    // Deletes the preset's own file (never another whose name differs in a byte or only in
    // letter case), with the older location's file of its very name that a file of the
    // presets folder hid, reloads and forgets the current and selected preset; false when it
    // has no file and for a preset that is no user preset.
    bool deleteUserPreset (Preset* preset);

    // The browser's star: adds the preset's favourites line ("<folder>/<the name it shows>"),
    // or takes every line naming it away, and stores the favourites. A user preset is also
    // named by its file's own name ("USER/mine.tdrpx", the line of one whose name other files
    // give too, which stays its line once they are gone); a line of a name stars every user
    // preset of that name, and un-starring one gives the others lines of their own. Apart
    // from deleting a user preset, nothing else removes a line. A failure to store them says
    // why; the mark stays.
    juce::Result setFavourite (Preset* preset, bool isFavourite);

    // Hands the favourites text (FavouritesList.h) to the delegate: the lines of listed
    // presets in catalogue order, then the others as they came. Its outcome.
    juce::Result saveFavourites();

    // Takes the lines of a stored favourites text and sets the marks from them. Any thread.
    void applyFavourites (const juce::String& text);

    // When a reload was requested, clears the request and refreshes the packs in the
    // background. The processor's timer calls it; nothing starts once the background work
    // was stopped.
    // Whether one was requested.
    bool startRequestedRefresh();

    // Points the packs' catalogue presets at their downloaded files, sorts and reapplies
    // the favourites. Runs on a worker thread.
    void refreshPacks();

    // The current preset's name for the host state (the name it shows, which names its file
    // when other files give its name too); when there is none, the unlisted name a restored
    // state gave, else the default preset name. Any thread but the audio thread.
    juce::String getCurrentPresetName() const;
    // The name a restored state gave that this instance doesn't list, while no preset has been
    // made current since; else empty.
    juce::String getUnlistedPresetName() const;

    Preset* getCurrentPreset() const;
    Preset* getSelectedPreset() const;

    // Every preset in catalogue order (DEFAULT first).
    std::vector<Preset*> getPresets() const;

    // The folders in the browser's order: ALL, USER, FAVOURITES, then the packs.
    std::vector<PresetDirectory*> getDirectories() const;
    PresetDirectory* getUserDirectory() const noexcept { return userDirectory; }

    // Held while reading the fields of presets that worker threads change (path, favourite
    // mark, folder names, categories).
    std::unique_lock<std::recursive_mutex> lockCatalogue() const { return std::unique_lock<std::recursive_mutex> (mutex); }

    PresetParser& getParser() const noexcept { return *parser; }
    const PresetFolders& getFolders() const noexcept { return folders; }

    // The current preset changed since it was loaded; set on every parameter change.
    std::atomic<bool> presetModified { false };
    // The header shows the current preset's name again and clears this.
    std::atomic<bool> presetStateChanged { true };
    // The preset list changed; the editor fetches the visible presets again and clears this.
    std::atomic<bool> presetListChanged { false };
    // A pack was installed (or the plug-in just started): a pack refresh is due.
    std::atomic<bool> reloadRequested { true };

    // The "PresetName" of the last restored host state (the restoring thread).
    juce::String restoredPresetName;

    // The browser's filters: the folder (null for ALL), the categories and the search text.
    PresetDirectory* selectedDirectory = nullptr;
    std::vector<juce::String> categoryFilter;
    juce::String searchText;

    const std::string fileExtension;
    const std::string defaultPresetName;

protected:
    PresetManagerDelegate* delegate = nullptr;
    juce::ValueTree defaultState;

private:
    struct UserPresetFile
    {
        juce::File file;
        juce::String name;
        std::vector<juce::String> categories;
        bool nameShared = false;    // another file listed has that name
    };

    // A name of a pack's download catalogue and the file it downloads to.
    struct CatalogueFile
    {
        juce::String name;
        juce::String path;          // empty when the name would lead out of the download folder
        bool downloaded = false;
    };

    void scanFactoryPacks();
    void addPackPreset (const juce::File& file, PresetDirectory& folder);
    // Looks at the disk, so it runs outside the catalogue lock.
    std::vector<CatalogueFile> findCatalogueFiles (const PresetDirectory& folder) const;
    void addDownloadablePresets (PresetDirectory& folder, const std::vector<CatalogueFile>& files);
    void addDefaultPreset();
    void reloadUserPresets();
    // None when there is no user presets folder.
    std::optional<std::vector<UserPresetFile>> listUserPresetFiles() const;
    // The files listed as user presets: the presets folder's, then the older location's but
    // where the presets folder has a file of that very name. None when there is no user
    // presets folder.
    std::optional<std::vector<juce::File>> findUserPresetFiles() const;
    void sortPresets();
    void scanCategories();

    // Sets every preset's mark from the favourites lines. Catalogue lock held.
    void markFavourites();

    // Takes the favourites lines naming that preset away. Catalogue lock held.
    void removeFavouriteLines (const FavouritesList::Entry& entry);

    // Deletes the older location's file of that very name, when it is listed there.
    void deleteOlderUserPresetFile (const juce::String& fileName);

    // Writes the current state into file (in the presets folder), deletes the older
    // location's file of its name, reloads and sets saved.
    juce::Result saveUserPresetFile (const juce::File& file, const std::vector<juce::String>& categories, Preset** saved);

    const PresetFolders folders;
    std::unique_ptr<PresetParser> parser;

    // Folders before presets: presets unregister from their owner when deleted.
    std::vector<std::unique_ptr<PresetDirectory>> directories;
    std::vector<std::unique_ptr<Preset>> presets;
    PresetDirectory* userDirectory = nullptr;

    Preset* currentPreset = nullptr;
    Preset* selectedPreset = nullptr;
    juce::String unlistedPresetName;   // see getUnlistedPresetName

    // A favourites line as it was written, and the favourite it names (none for a line
    // this version can't read).
    struct FavouriteLine
    {
        juce::String text;
        std::optional<FavouritesList::Entry> entry;
    };

    // The favourites lines as last read, with this instance's stars and un-stars applied.
    // Lines this version can't read, and lines of presets this instance doesn't list (a
    // pack or a user preset away for a moment), are kept as they are: they are someone's
    // favourites all the same.
    std::vector<FavouriteLine> favouriteLines;

    // Guards the preset list and the presets' changing fields, the folders' preset lists,
    // the favourites lines, and the current and selected preset. Recursive: the refresh
    // reapplies the favourites through the delegate while it holds it.
    mutable std::recursive_mutex mutex;

    // Starts fn on a worker thread unless the background work was stopped.
    void startTask (std::function<void()> fn);

    // Cleared for good by stopBackgroundWork; the category scan ends when it sees it.
    std::atomic<bool> active { true };

    // The worker threads' futures. The constructing thread (initialise), the message thread
    // (the processor's timer) and the destroying thread reach them.
    std::mutex tasksMutex;
    std::vector<std::future<void>> tasks;   // tasksMutex
};
