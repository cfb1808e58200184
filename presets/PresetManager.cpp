#include "presets/PresetManager.h"

#include "core/LocaleFreeText.h"
#include "core/TextSteps.h"
#include "presets/FavouritesList.h"
#include "presets/RegularFile.h"
#include "presets/UserPresetsImage.h"
#include "presets/WholeFileWriter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace
{
    // The regular files in folder with that extension: a FIFO, device or socket of that name
    // is no preset.
    std::vector<juce::File> filesWithExtension (const juce::File& folder, const std::string& extension)
    {
        std::vector<juce::File> files;

        if (! folder.isDirectory())
            return files;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*." + juce::String (extension),
                                                                juce::File::findFiles))
            if (isRegularFile (entry.getFile()))
                files.push_back (entry.getFile());

        return files;
    }

    // A pack image is a few hundred kilobytes, shown in a box a few hundred pixels wide. A
    // small file can declare far more pixels than that (a plain one compresses a
    // thousandfold), and every instance would decode and hold them all.
    constexpr juce::int64 maxPackImageFileSize = 16 * 1024 * 1024;
    constexpr juce::uint32 maxPackImageSide = 2048;

    // The width and height a PNG file's header declares; none without a header.
    std::optional<std::pair<juce::uint32, juce::uint32>> declaredPngSize (const juce::MemoryBlock& data)
    {
        const auto* bytes = static_cast<const char*> (data.getData());

        if (data.getSize() < 24 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
            return std::nullopt;

        return std::pair { juce::ByteOrder::bigEndianInt (bytes + 16), juce::ByteOrder::bigEndianInt (bytes + 20) };
    }

    // The image of a pack folder's "packImage.png"; null when there is none, it doesn't
    // decode or it is larger than a pack image is shown. Only the PNG reader sees it: JUCE's
    // JPEG reader, for one, carries on after the JPEG library reported a fatal error, and a
    // JPEG cut short crashes it.
    juce::Image readPackImage (const juce::File& file)
    {
        const auto data = readRegularFile (file, maxPackImageFileSize);

        if (! data.has_value())
            return {};

        if (const auto size = declaredPngSize (*data); ! size.has_value() || size->first > maxPackImageSide
                                                       || size->second > maxPackImageSide)
            return {};

        juce::PNGImageFormat png;
        juce::MemoryInputStream stream (*data, false);

        if (! png.canUnderstand (stream) || ! stream.setPosition (0))
            return {};

        return png.decodeImage (stream);
    }

    template <typename T>
    std::vector<T*> pointersTo (const std::vector<std::unique_ptr<T>>& owned)
    {
        std::vector<T*> pointers;

        for (const auto& item : owned)
            pointers.push_back (item.get());

        return pointers;
    }

    Preset* findUserPresetAt (const std::vector<std::unique_ptr<Preset>>& presets, const juce::String& path)
    {
        for (const auto& p : presets)
            if (p->storage == PresetStorage::userFile && p->path == path)
                return p.get();

        return nullptr;
    }

    // The file with that path among those listed in folder.
    std::optional<juce::File> listedFileAt (const juce::File& folder, const std::string& extension, const juce::String& path)
    {
        for (const auto& file : filesWithExtension (folder, extension))
            if (file.getFullPathName() == path)
                return file;

        return std::nullopt;
    }

    // Calls fn with each favourite a line may name a preset by: its folder and name, and for a
    // user preset its folder and its file's own name ("USER/mine.tdrpx"), which tells apart
    // files whose names meet in another letter case. No other preset's name is such a file
    // name: a name that is text is upper case, the extension is not. A file name holding bytes
    // that are no UTF-8 is the name itself, which no other file shares.
    template <typename Fn>
    void forEachFavouriteOf (const Preset& p, Fn&& fn)
    {
        fn (FavouritesList::Entry { p.owner->name, p.name });

        if (p.storage != PresetStorage::userFile)
            return;

        if (auto fileName = fileNameForPath (p.path); fileName != p.name && ! textSteps::holdsNoScalarValue (fileName))
            fn (FavouritesList::Entry { p.owner->name, std::move (fileName) });
    }
}

PresetManager::PresetManager (std::string extension, std::string defaultName, std::unique_ptr<PresetParser> p,
                              PresetFolders f)
    : fileExtension (std::move (extension)),
      defaultPresetName (std::move (defaultName)),
      folders (std::move (f)),
      parser (std::move (p))
{
    auto user = std::make_unique<PresetDirectory> (DirectoryType::user, juce::String());
    userDirectory = user.get();

    directories.push_back (std::make_unique<PresetDirectory> (DirectoryType::all, juce::String()));
    directories.push_back (std::make_unique<PresetDirectory> (DirectoryType::favourites, juce::String()));
    directories.push_back (std::move (user));
}

PresetManager::~PresetManager()
{
    stopBackgroundWork();

    // The folders forget their presets at once: a preset deleted while listed searches its
    // folder's list, which for every preset of a large pack would take quadratic time.
    for (auto& folder : directories)
        folder->presets.clear();
}

void PresetManager::stopBackgroundWork()
{
    const std::lock_guard<std::mutex> lock (tasksMutex);
    active = false;

    // No task takes tasksMutex, so waiting under it can't deadlock; a refresh asked for
    // meanwhile finds the work stopped.
    for (auto& task : tasks)
        task.wait();

    tasks.clear();
}

void PresetManager::startTask (std::function<void()> fn)
{
    const std::lock_guard<std::mutex> lock (tasksMutex);

    if (! active)
        return;

    tasks.erase (std::remove_if (tasks.begin(), tasks.end(),
                                 [] (const auto& task) { return task.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }),
                 tasks.end());

    tasks.push_back (std::async (std::launch::async, std::move (fn)));
}

//==============================================================================
void PresetManager::initialise (PresetManagerDelegate* d, DSPKernel* kernel, juce::ValueTree state)
{
    delegate = d;
    defaultState = state;
    setKernel (kernel);

    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        scanFactoryPacks();
        addDefaultPreset();
    }

    reloadUserPresets();

    userDirectory->packName = "User Presets";
    userDirectory->packDescription = "Your own amazing presets!";
    userDirectory->packImage = makeUserPresetsImage();

    if (! defaultPresetName.empty())
        selectPresetByName (juce::String (defaultPresetName), true);

    startTask ([this] { scanCategories(); });
}

void PresetManager::scanFactoryPacks()
{
    const auto root = folders.getFactoryFolder ("Presets");

    if (! root.isDirectory())
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
    {
        auto& folder = *directories.emplace_back (std::make_unique<PresetDirectory> (entry.getFile().getFullPathName(), folders));
        folder.delegate = this;
        const juce::File path (folder.path);

        for (const auto& file : filesWithExtension (path, fileExtension))
            addPackPreset (file, folder);

        if (const auto info = path.getChildFile ("packInfo.plist"); isRegularFile (info))
        {
            const auto document = openPresetDocument (info);
            folder.setPackInfo (parser->readPackInfo (document.get()));
            addDownloadablePresets (folder, findCatalogueFiles (folder));
        }

        folder.packImage = readPackImage (path.getChildFile ("packImage.png"));
    }
}

void PresetManager::addPackPreset (const juce::File& file, PresetDirectory& folder)
{
    const auto path = file.getFullPathName();
    presets.push_back (std::make_unique<Preset> (path, presetNameForPath (path), &folder,
                                                 std::vector<juce::String> { folder.name }, std::vector<juce::String>()));
}

std::vector<PresetManager::CatalogueFile> PresetManager::findCatalogueFiles (const PresetDirectory& folder) const
{
    std::vector<CatalogueFile> files;

    if (folder.downloadCatalogue.empty())
        return files;

    const auto downloads = folder.getDownloadFolder();

    for (const auto& name : folder.downloadCatalogue)
    {
        // A name that would lead out of the download folder gets no file.
        const auto file = childFileWithin (downloads, name + "." + fileExtension);
        files.push_back ({ name, file != juce::File() ? file.getFullPathName() : juce::String(), isRegularFile (file) });
    }

    return files;
}

void PresetManager::addDownloadablePresets (PresetDirectory& folder, const std::vector<CatalogueFile>& files)
{
    if (files.empty())
        return;

    // The folder's presets by name, the last of a name in the list winning; looked up once
    // per catalogue name, which may be one of a hundred thousand.
    std::unordered_map<juce::String, Preset*> byName;

    for (const auto& p : presets)
        if (p->owner == &folder)
            byName[p->name] = p.get();

    for (const auto& file : files)
    {
        if (auto* found = byName[file.name])
        {
            if (file.path.isNotEmpty())
                found->path = file.path;
        }
        else
        {
            presets.push_back (std::make_unique<Preset> (file.downloaded ? file.path : juce::String(), file.name, &folder,
                                                         std::vector<juce::String> { folder.name }, std::vector<juce::String>()));
            byName[file.name] = presets.back().get();
        }
    }
}

void PresetManager::addDefaultPreset()
{
    std::sort (directories.begin(), directories.end(),
               [] (const auto& a, const auto& b) { return comparePresetDirectories (*a, *b); });
    sortPresets();

    presets.insert (presets.begin(), std::make_unique<Preset> ("DEFAULT", directories.front().get(),
                                                               std::vector<juce::String>(), std::vector<juce::String>()));
}

void PresetManager::sortPresets()
{
    std::sort (presets.begin(), presets.end(), [] (const auto& a, const auto& b) { return comparePresets (*a, *b); });
}

//==============================================================================
void PresetManager::presetDirectoryChanged (PresetDirectory*)
{
    reloadRequested = true;
}

void PresetManager::startDownload (PresetDirectory& folder, PresetDownloadQueue& queue)
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    folder.startDownload (queue);
}

bool PresetManager::loadPreset (Preset* preset)
{
    if (preset == nullptr || delegate == nullptr)
        return false;

    juce::String path;

    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        selectedPreset = preset;

        if (preset == currentPreset)
            return false;

        path = preset->path;
    }

    PresetReadResult result;

    if (preset->storage == PresetStorage::defaultState)
    {
        result.state = defaultState.createCopy();
    }
    else
    {
        const auto document = openPresetDocument (fileAt (path));
        result = parser->readPreset (defaultState, document.get(), *delegate->getParameterList());
    }

    delegate->replaceState (result.state);

    // After the replacement, whose parameter changes mark the preset modified.
    presetModified = false;
    presetStateChanged = true;

    presetLoaded (preset, result);

    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        currentPreset = preset;
        unlistedPresetName = {};
    }

    delegate->stateChangedOutsideParameters();
    return true;
}

bool PresetManager::selectPresetByName (const juce::String& name, bool load)
{
    Preset* found = nullptr;

    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);

        // A user preset's file's own name, as a host's state keeps a preset whose name
        // other files give too, names that file, and no preset once it is gone: a preset's
        // name of text is upper case, the extension is not.
        for (const auto& p : presets)
        {
            if (p->storage == PresetStorage::userFile && fileNameForPath (p->path) == name)
            {
                found = p.get();
                break;
            }
        }

        const auto wanted = presetNameOf (name);
        const bool namesAFile = wanted != name && name.endsWith ("." + juce::String (fileExtension));

        for (size_t i = 0; found == nullptr && ! namesAFile && i < presets.size(); ++i)
            if (presets[i]->name == wanted)
                found = presets[i].get();

        if (found == nullptr)
            return false;

        if (! load)
        {
            currentPreset = selectedPreset = found;
            unlistedPresetName = {};
            return true;
        }
    }

    loadPreset (found);
    return true;
}

std::vector<Preset*> PresetManager::getVisiblePresets() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    const juce::String folderName = selectedDirectory != nullptr ? selectedDirectory->name : juce::String ("ALL");
    const auto search = localeFree::toLowerCase (searchText);

    const auto inFolder = [&folderName] (const Preset& p)
    {
        return std::find (p.folderNames.begin(), p.folderNames.end(), folderName) != p.folderNames.end();
    };

    const auto inCategories = [this] (const Preset& p)
    {
        if (categoryFilter.empty())
            return true;

        for (const auto& wanted : categoryFilter)
            for (const auto& category : p.categories)
                if (localeFree::equalsIgnoringCase (wanted, category))
                    return true;

        return false;
    };

    std::vector<Preset*> visible;

    for (const auto& p : presets)
        if (inFolder (*p) && inCategories (*p) && (search.isEmpty() || localeFree::toLowerCase (p->name).contains (search)))
            visible.push_back (p.get());

    return visible;
}

//==============================================================================
void PresetManager::reloadUserPresets()
{
    const auto listed = listUserPresetFiles();

    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);

        // The current and selected preset are found again by their files among the new
        // objects: files whose names differ only in letter case are presets of one name.
        const auto userPresetPath = [] (const Preset* p)
        {
            return p != nullptr && p->storage == PresetStorage::userFile ? std::optional<juce::String> (p->path) : std::nullopt;
        };

        const auto currentPath = userPresetPath (currentPreset);
        const auto selectedPath = userPresetPath (selectedPreset);

        presets.erase (std::remove_if (presets.begin(), presets.end(),
                                       [] (const auto& p) { return p->storage == PresetStorage::userFile; }),
                       presets.end());

        if (listed.has_value())
            for (const auto& file : *listed)
                presets.push_back (makeUserPreset (file.file.getFullPathName(), file.name, userDirectory, file.categories,
                                                   file.nameShared));

        if (currentPath.has_value())
            currentPreset = findUserPresetAt (presets, *currentPath);

        if (selectedPath.has_value())
            selectedPreset = findUserPresetAt (presets, *selectedPath);

        markFavourites();
        presetListChanged = true;

        if (! listed.has_value())
            return;

        sortPresets();
    }

    if (delegate != nullptr)
        delegate->loadFavourites();
}

std::optional<std::vector<juce::File>> PresetManager::findUserPresetFiles() const
{
    const auto folder = folders.getUserFolder ("Presets");

    if (! folder.isDirectory())
        return std::nullopt;

    auto files = filesWithExtension (folder, fileExtension);
    std::unordered_set<juce::String> fileNames;

    for (const auto& file : files)
        fileNames.insert (file.getFileName());

    // Files of the older location, unless the presets folder has one of that very name: one
    // whose name differs in letter case is another preset.
    for (const auto& file : filesWithExtension (folders.getUserFolder ({}), fileExtension))
        if (fileNames.count (file.getFileName()) == 0)
            files.push_back (file);

    return files;
}

std::optional<std::vector<PresetManager::UserPresetFile>> PresetManager::listUserPresetFiles() const
{
    const auto files = findUserPresetFiles();

    if (! files.has_value())
        return std::nullopt;

    std::vector<UserPresetFile> listed;

    for (const auto& file : *files)
        listed.push_back ({ file, presetNameForPath (file.getFullPathName()),
                            readPresetFileCategories (file, parser->keyAfterCategories) });

    // Files whose names meet in another letter case are a preset each, which shows its file's name.
    std::unordered_map<juce::String, int> filesOfName;

    for (const auto& file : listed)
        ++filesOfName[file.name];

    for (auto& file : listed)
        file.nameShared = filesOfName[file.name] > 1;

    return listed;
}

juce::Result PresetManager::checkUserPresetName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return juce::Result::fail ("A preset needs a name.");

    if (name.containsAnyOf ("/\\"))
        return juce::Result::fail ("A preset name can't contain / or \\.");

    if (name == "." || name == "..")
        return juce::Result::fail ("A preset can't be named . or ..");

    // Older versions of the plug-in take a double quote in the favourites text for a quote
    // mark, so they could never show such a preset's star.
    for (auto c : name)
        if (c < 0x20 || c == 0x7f || c == '"')
            return juce::Result::fail ("A preset name can't contain double quotes or control characters.");

    return juce::Result::ok();
}

juce::Result PresetManager::saveUserPreset (const juce::String& name, const std::vector<juce::String>& categories, Preset** saved)
{
    if (const auto check = checkUserPresetName (name); check.failed())
        return check;

    const auto folder = folders.getUserFolder ("Presets");

    if (! folder.isDirectory())
        return juce::Result::fail ("The user presets folder can't be made.");

    auto file = childFileWithin (folder, name + "." + fileExtension);
    const auto notPlain = juce::Result::fail ("A preset name must be a plain file name.");

    if (file == juce::File())
        return notPlain;

    // The preset of a file of that very name, else the one preset of that name in another
    // case; its file in the presets folder (where one of the older location moves).
    std::vector<juce::File> spellings;
    const auto wanted = presetNameOf (name);

    for (const auto& listed : findUserPresetFiles().value_or (std::vector<juce::File>()))
        if (presetNameForPath (listed.getFullPathName()) == wanted)
            spellings.push_back (listed);

    const auto exact = std::any_of (spellings.begin(), spellings.end(),
                                    [&file] (const auto& f) { return f.getFileName() == file.getFileName(); });

    if (! exact && spellings.size() > 1)
        return juce::Result::fail ("Several presets have this name in other cases: type it as its file spells it.");

    if (! exact && spellings.size() == 1)
        file = childFileWithin (folder, spellings.front().getFileName());

    if (file == juce::File())
        return notPlain;

    return saveUserPresetFile (file, categories, saved);
}

juce::Result PresetManager::saveOverUserPreset (Preset* preset, Preset** saved)
{
    if (preset == nullptr || preset->storage != PresetStorage::userFile)
        return juce::Result::fail ("Only your own presets can be saved over.");

    const auto folder = folders.getUserFolder ("Presets");

    if (! folder.isDirectory())
        return juce::Result::fail ("The user presets folder can't be made.");

    juce::String path;
    std::vector<juce::String> categories;

    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        path = preset->path;
        categories = preset->categories;
    }

    // Its own file, never another whose name differs only in letter case. A preset of the
    // older location moves into the presets folder under its file's name.
    const auto file = childFileWithin (folder, fileNameForPath (path));

    if (file == juce::File())
        return juce::Result::fail ("A preset name must be a plain file name.");

    return saveUserPresetFile (file, categories, saved);
}

juce::Result PresetManager::saveUserPresetFile (const juce::File& file, const std::vector<juce::String>& categories,
                                                Preset** saved)
{
    if (delegate == nullptr)
        return juce::Result::fail ("There is no state to save yet.");

    const auto document = parser->writePreset (delegate->copyState(), *delegate->getParameterList(), categories);

    if (document == nullptr)
        return juce::Result::fail ("The preset file could not be written.");

    // Whole or not at all: a failed write leaves the file that was there.
    juce::MemoryOutputStream text;
    document->writeTo (text);

    if (const auto written = WholeFileWriter::replace (file, text.getData(), text.getDataSize()); written.failed())
    {
        juce::Logger::writeToLog (written.getErrorMessage());
        return juce::Result::fail ("The preset file could not be written.");
    }

    // The older location's file of that very name: the preset moved out of it, or the copy
    // this file hid.
    deleteOlderUserPresetFile (file.getFileName());
    reloadUserPresets();

    if (saved != nullptr)
    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        *saved = findUserPresetAt (presets, file.getFullPathName());
    }

    return juce::Result::ok();
}

void PresetManager::deleteOlderUserPresetFile (const juce::String& fileName)
{
    const auto older = folders.getUserFolder ({});

    if (const auto file = listedFileAt (older, fileExtension, childFileWithin (older, fileName).getFullPathName()))
        file->deleteFile();
}

bool PresetManager::deleteUserPreset (Preset* preset)
{
    const auto folder = folders.getUserFolder ("Presets");

    // A pack preset or the DEFAULT preset may share its name with a user preset, whose file
    // must not go in its place.
    if (preset == nullptr || preset->storage != PresetStorage::userFile || ! folder.isDirectory())
        return false;

    // Its own file alone, found among the files listed in its folder: the name never becomes
    // a path, and a file whose name differs only in letter case is another preset.
    const auto name = preset->name;
    auto file = listedFileAt (folder, fileExtension, preset->path);
    const bool inPresetsFolder = file.has_value();

    if (! inPresetsFolder)
        file = listedFileAt (folders.getUserFolder ({}), fileExtension, preset->path);

    if (! file.has_value() || ! file->deleteFile())
        return false;

    // The preset is gone for every instance, its star with it: a later preset of that name
    // starts without one. A line of the name stars the other presets of that name too, whose
    // star it stays. Stored before the reload, which reads the stored lines again.
    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        const auto nameShared = std::any_of (presets.begin(), presets.end(), [preset] (const auto& p)
        {
            return p.get() != preset && p->storage == PresetStorage::userFile && p->name == preset->name;
        });

        forEachFavouriteOf (*preset, [&] (const FavouritesList::Entry& entry)
        {
            if (! nameShared || entry.second != name)
                removeFavouriteLines (entry);
        });

        saveFavourites();
    }

    // The older location's file of its very name, which it hid, would take its place.
    if (inPresetsFolder)
        deleteOlderUserPresetFile (file->getFileName());

    reloadUserPresets();

    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        currentPreset = selectedPreset = nullptr;
        unlistedPresetName = {};
    }

    presetStateChanged = true;
    return true;
}

//==============================================================================
juce::Result PresetManager::setFavourite (Preset* preset, bool isFavourite)
{
    if (preset == nullptr)
        return juce::Result::ok();

    // Held until the favourites are stored: a pack refresh that re-read the stored ones
    // in between would put the old mark back, and the old text would be stored.
    const std::lock_guard<std::recursive_mutex> lock (mutex);

    const auto favouritesOf = [] (const Preset& p)
    {
        std::vector<FavouritesList::Entry> entries;
        forEachFavouriteOf (p, [&entries] (const FavouritesList::Entry& entry) { entries.push_back (entry); });
        return entries;
    };

    const auto isNamed = [this, &favouritesOf] (const Preset& p)
    {
        const auto entries = favouritesOf (p);
        return std::any_of (favouriteLines.begin(), favouriteLines.end(), [&entries] (const auto& line)
        {
            return line.entry.has_value() && std::find (entries.begin(), entries.end(), *line.entry) != entries.end();
        });
    };

    // A star adds the line of the name the preset shows: a user preset whose name other files
    // give too is named by its file's name, which stars that file alone.
    const auto ownLine = [] (const Preset& p)
    {
        FavouritesList::Entry entry { p.owner->name, p.shownName };
        return FavouriteLine { FavouritesList::lineFor (entry.first, entry.second), std::move (entry) };
    };

    if (isFavourite && ! isNamed (*preset))
        favouriteLines.push_back (ownLine (*preset));

    if (! isFavourite)
    {
        // A line of a name that files share (as an earlier version wrote it) stars each of them:
        // the others keep their stars through lines of their own.
        const auto entries = favouritesOf (*preset);
        const auto namesThis = [&entries] (const FavouritesList::Entry& entry)
        {
            return std::find (entries.begin(), entries.end(), entry) != entries.end();
        };

        std::vector<Preset*> starredAlike;

        for (const auto& p : presets)
        {
            if (p.get() != preset && p->favourite && ! namesThis (*ownLine (*p).entry))
            {
                const auto others = favouritesOf (*p);

                if (std::any_of (others.begin(), others.end(), namesThis))
                    starredAlike.push_back (p.get());
            }
        }

        for (const auto& entry : entries)
            removeFavouriteLines (entry);

        for (auto* p : starredAlike)
            if (! isNamed (*p))
                favouriteLines.push_back (ownLine (*p));
    }

    markFavourites();
    return saveFavourites();
}

void PresetManager::removeFavouriteLines (const FavouritesList::Entry& entry)
{
    favouriteLines.erase (std::remove_if (favouriteLines.begin(), favouriteLines.end(),
                                          [&entry] (const auto& line) { return line.entry == entry; }),
                          favouriteLines.end());
}

void PresetManager::markFavourites()
{
    std::unordered_set<FavouritesList::Entry, FavouritesList::EntryHash> named;

    for (const auto& line : favouriteLines)
        if (line.entry.has_value())
            named.insert (*line.entry);

    for (const auto& p : presets)
    {
        bool isFavourite = false;
        forEachFavouriteOf (*p, [&] (const FavouritesList::Entry& entry) { isFavourite = isFavourite || named.count (entry) > 0; });

        if (p->favourite != isFavourite)
            p->setFavourite (isFavourite);
    }
}

juce::Result PresetManager::saveFavourites()
{
    if (delegate == nullptr)
        return juce::Result::ok();

    juce::StringArray lines;

    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        std::unordered_map<FavouritesList::Entry, std::vector<size_t>, FavouritesList::EntryHash> linesNaming;
        std::vector<bool> placed (favouriteLines.size());

        for (size_t i = 0; i < favouriteLines.size(); ++i)
            if (favouriteLines[i].entry.has_value())
                linesNaming[*favouriteLines[i].entry].push_back (i);

        for (const auto& p : presets)
        {
            forEachFavouriteOf (*p, [&] (const FavouritesList::Entry& entry)
            {
                if (const auto found = linesNaming.find (entry); found != linesNaming.end())
                {
                    for (const auto i : found->second)
                    {
                        if (! placed[i])
                        {
                            placed[i] = true;
                            lines.add (favouriteLines[i].text);
                        }
                    }
                }
            });
        }

        for (size_t i = 0; i < favouriteLines.size(); ++i)
            if (! placed[i])
                lines.add (favouriteLines[i].text);
    }

    return delegate->saveFavourites (FavouritesList::textOf (lines));
}

void PresetManager::applyFavourites (const juce::String& text)
{
    std::vector<FavouriteLine> lines;

    for (const auto& line : FavouritesList::linesOf (text))
        lines.push_back ({ line, FavouritesList::entryOf (line) });

    const std::lock_guard<std::recursive_mutex> lock (mutex);
    favouriteLines.swap (lines);
    markFavourites();
}

//==============================================================================
bool PresetManager::startRequestedRefresh()
{
    if (! reloadRequested.exchange (false))
        return false;

    startTask ([this] { refreshPacks(); });
    return true;
}

void PresetManager::refreshPacks()
{
    // The disk is looked at before the lock is taken; the packs' information, which says
    // where to look, doesn't change after the factory scan.
    std::vector<std::pair<PresetDirectory*, std::vector<CatalogueFile>>> packs;

    for (auto* folder : getDirectories())
        packs.emplace_back (folder, findCatalogueFiles (*folder));

    const std::lock_guard<std::recursive_mutex> lock (mutex);

    for (const auto& [folder, files] : packs)
        addDownloadablePresets (*folder, files);

    sortPresets();
    markFavourites();

    if (delegate != nullptr)
        delegate->loadFavourites();

    presetListChanged = true;
}

void PresetManager::scanCategories()
{
    // Pack presets live as long as the manager; user presets read their categories when
    // they are listed.
    std::vector<Preset*> packPresets;

    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);

        for (const auto& p : presets)
            if (p->storage == PresetStorage::packFile)
                packPresets.push_back (p.get());
    }

    for (auto* preset : packPresets)
    {
        if (! active)
            return;

        juce::String path;

        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            path = preset->path;
        }

        std::vector<juce::String> found;

        if (const auto file = fileAt (path); file != juce::File())
            scanPresetCategories (file, found, [this] { return ! active; });

        if (! found.empty())
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            preset->categories.insert (preset->categories.end(), found.begin(), found.end());
        }

        // Light on the disk while the host may still be loading.
        juce::Thread::sleep (6);
    }
}

//==============================================================================
juce::String PresetManager::getCurrentPresetName() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);

    if (currentPreset != nullptr)
        return currentPreset->shownName;

    return unlistedPresetName.isNotEmpty() ? unlistedPresetName : juce::String (defaultPresetName);
}

juce::String PresetManager::getUnlistedPresetName() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    return unlistedPresetName;
}

void PresetManager::restorePresetName (const juce::String& name)
{
    if (! selectPresetByName (name, false))
    {
        const std::lock_guard<std::recursive_mutex> lock (mutex);
        currentPreset = selectedPreset = nullptr;
        unlistedPresetName = name;
    }

    presetStateChanged = true;
}

Preset* PresetManager::getCurrentPreset() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    return currentPreset;
}

Preset* PresetManager::getSelectedPreset() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    return selectedPreset;
}

std::vector<Preset*> PresetManager::getPresets() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    return pointersTo (presets);
}

std::vector<PresetDirectory*> PresetManager::getDirectories() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    return pointersTo (directories);
}
