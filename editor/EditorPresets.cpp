// The editor's side of the header and the preset browser: their requests become calls on
// the preset manager and the processor, after which the header and the browser get the
// new lists and the selected preset. Message thread only.

#include "editor/Editor.h"

namespace
{
    const juce::String onlyUserPresets ("Only your own presets can be changed or deleted.");
}

void Editor::makeHeader()
{
    header = std::make_unique<PluginHeader> (design->getHeaderImage(), design->getHeaderExtraA(), design->getHeaderExtraB(),
                                             design->getPresetCategories(), design->hasPresetPackInfo());
    header->setPresetManager (&presetManager);
    header->delegate = this;
    header->presetBrowser->categoriesSelector->setCategories (presetManager.categoryFilter);
    header->showCurrentPresetName();
}

void Editor::refreshHeader()
{
    header->refreshPresetState();

    header->undoButton->setEnabled (processor.canUndo());
    header->redoButton->setEnabled (processor.canRedo());

    // A download that failed leaves its preset to be chosen again.
    if (awaitingDownload != nullptr && awaitingDownload->owner->packState == PackState::none)
        awaitingDownload = nullptr;
}

Preset* Editor::getShownPreset() const
{
    return awaitingDownload != nullptr ? awaitingDownload : presetManager.getSelectedPreset();
}

bool Editor::needsDownload (const Preset& preset) const
{
    if (preset.storage != PresetStorage::packFile || preset.owner->packageURL.isEmpty())
        return false;

    juce::String path;

    {
        const auto lock = presetManager.lockCatalogue();
        path = preset.path;
    }

    // A refresh points a catalogue preset at its download's place before the file is
    // there; an empty file is no preset either.
    return fileAt (path).getSize() == 0;
}

void Editor::refreshPresetList()
{
    if (header == nullptr)
        return;

    header->setPresetList (presetManager.getVisiblePresets());

    // The awaited pack arrived: its preset loads now.
    if (awaitingDownload != nullptr && ! needsDownload (*awaitingDownload))
    {
        loadPreset (std::exchange (awaitingDownload, nullptr));
        return;
    }

    if (auto* shown = getShownPreset())
        header->presetBrowser->selectPreset (shown);
}

//==============================================================================
void Editor::selectFolder (PresetDirectory* folder)
{
    presetManager.selectedDirectory = folder;
    refreshPresetList();
}

void Editor::loadPreset (Preset* preset)
{
    if (preset == nullptr)
        return;

    // A pack preset whose pack isn't downloaded yet has nothing to load: its pack is
    // fetched, the browser shows the download, and the preset loads when it is there. A
    // pack that can't be fetched leaves the preset to load as it is (the DEFAULT values).
    if (needsDownload (*preset))
    {
        awaitingDownload = preset;
        presetManager.startDownload (*preset->owner, processor.getDownloadQueue());

        if (preset->owner->packState == PackState::downloading)
        {
            header->presetBrowser->selectPreset (preset);
            return;
        }
    }

    awaitingDownload = nullptr;

    if (presetManager.loadPreset (preset))
        if (auto* selected = presetManager.getSelectedPreset())
            header->presetBrowser->selectPreset (selected);
}

juce::Result Editor::savePreset (Preset* preset)
{
    if (preset == nullptr || preset->storage != PresetStorage::userFile)
        return juce::Result::fail (onlyUserPresets);

    // Its own file: another whose name differs only in letter case is another preset.
    Preset* saved = nullptr;

    if (const auto result = presetManager.saveOverUserPreset (preset, &saved); result.failed())
        return result;

    showSavedPreset (saved);
    return juce::Result::ok();
}

juce::Result Editor::savePresetAs (juce::String name, std::vector<juce::String> categories)
{
    Preset* saved = nullptr;

    if (const auto result = presetManager.saveUserPreset (name, categories, &saved); result.failed())
        return result;

    showSavedPreset (saved);
    return juce::Result::ok();
}

void Editor::showSavedPreset (Preset* saved)
{
    header->setPresetList (presetManager.getVisiblePresets());

    if (saved == nullptr)
        return;

    awaitingDownload = nullptr;
    presetManager.loadPreset (saved);

    if (auto* selected = presetManager.getSelectedPreset())
        header->presetBrowser->selectPreset (selected);
}

juce::Result Editor::deletePreset (Preset* preset)
{
    // Packs and DEFAULT are never deleted, whatever their names.
    if (preset == nullptr || preset->storage != PresetStorage::userFile)
        return juce::Result::fail (onlyUserPresets);

    if (! presetManager.deleteUserPreset (preset))
        return juce::Result::fail ("The preset file could not be deleted.");

    header->setPresetList (presetManager.getVisiblePresets());
    return juce::Result::ok();
}

void Editor::setCategoryFilter (std::vector<juce::String> categories)
{
    presetManager.categoryFilter = std::move (categories);
    refreshPresetList();
}

void Editor::setSearchText (juce::String text)
{
    presetManager.searchText = text;
    refreshPresetList();
}

juce::Result Editor::favouritesChanged (PresetObject* item, bool favourite)
{
    // The mark is set under the manager's lock (a pack refresh rewrites the marks on its
    // thread) and stored at once.
    auto result = juce::Result::ok();

    if (item != nullptr && item->kind == PresetObject::preset)
        result = presetManager.setFavourite (static_cast<Preset*> (item), favourite);

    refreshPresetList();
    return result;
}

void Editor::randomise()
{
    processor.randomiseParameters();
}

void Editor::undo()
{
    if (processor.canUndo())
        processor.undo();
}

void Editor::redo()
{
    if (processor.canRedo())
        processor.redo();
}

void Editor::browserClosed()
{
    // Favourites another instance stored meanwhile.
    processor.loadFavourites();
    refreshPresetList();
}
