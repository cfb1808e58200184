/*
 * Builds the plug-in's editor and keeps it in step with the processor: a header, one component per
 * design page, a tab selector when there are several pages, and overlays over the page area.
 * Controls are made from the processor's parameter list using the design's descriptors and a
 * builder, then filed into sections; the editor owns them unless they are prebuilt. Rules that dim
 * controls and switches that show or hide them are checked at construction and fed by parameter
 * listener calls. They are applied on each timer tick, together with the preset list, header and
 * control ticks. The window size and last page are stored in the processor, so a reopened editor
 * restores them.
 */
#include "editor/Editor.h"

#include "core/ModulationTargets.h"
#include "ui/controls/DropdownListContainer.h"

#include <algorithm>
#include <cmath>

Editor::Editor (PluginProcessor& p, std::unique_ptr<PluginDesign> d, std::unique_ptr<ContainerBuilder> builder)
    : juce::AudioProcessorEditor (p),
      processor (p),
      presetManager (p.getPresetManager()),
      design (std::move (d)),
      pageSelector (std::make_unique<PageSelector>()),
      controlEditorOverlay (std::make_unique<ControlEditorOverlay> (p.getParameterState()))
{
    pageSelector->delegate = this;
    // The kernel's editorAttached flag is set for this editor's lifetime and cleared in the
    // destructor.
    processor.getKernel().editorAttached = true;

    // The design is initialised and the header made before any controls are built.
    design->initialise();
    makeHeader();

    // Fixed before any listener call can read them.
    readRulesAndSwitches();

    // Without a builder no controls are made; the builder is released right after either way,
    // since it is needed only here.
    if (builder != nullptr)
        buildControls (*builder);

    builder.reset();

    // A non-positive interval means no timer, so rules, the preset list and controls are then
    // never refreshed by ticks.
    if (const auto interval = design->getTimerInterval(); interval > 0)
        startTimer (interval);

    std::vector<std::string> titles;

    for (auto* page : design->pages)
    {
        addAndMakeVisible (*page);
        titles.push_back (page->title);
    }

    // The processor's remembered page is passed through validPageIndex before use.
    shownPage = design->validPageIndex (processor.lastEditorPage);

    // The tab selector always exists, but it is only set up and shown when there is more than one
    // page.
    if (design->pages.size() > 1)
    {
        pageSelector->setup (titles, shownPage);
        addAndMakeVisible (*pageSelector);
    }

    showPage (shownPage);

    // The header is added after the pages, so it sits in front of them.
    addAndMakeVisible (*header);

    // Overlays go on top of everything, hidden until asked for.
    addChildComponent (*controlEditorOverlay);

    // Added hidden after everything else, so both are in front of the control editor overlay.
    for (auto* overlay : { (Overlay*) header->presetBrowser, (Overlay*) header->overlaysManager->aboutOverlay.get() })
        addChildComponent (*overlay);

    const auto folders = presetManager.getDirectories();
    header->presetBrowser->setFolders (std::vector<PresetObject*> (folders.begin(), folders.end()));

    // Rules and switches are read and applied once, so the controls start dimmed or hidden as the
    // current values ask, before the first tick.
    refreshRulesFromProcessor();
    setInitialSize();
    refreshPresetList();

    // Set last: resized stores the window size in the processor only once this is true, so layouts
    // during construction can't overwrite the saved size.
    constructed = true;
}

Editor::~Editor()
{
    // Listening stops first, so no listener call reaches the rules or switches during teardown;
    // the timer stops before anything it ticks is cleared.
    stopListening();
    stopTimer();
    processor.getKernel().editorAttached = false;

    // The controls go before the design whose sections hold them.
    containers.clear();
}

//==============================================================================
void Editor::readRulesAndSwitches()
{
    // Every index a rule or switch names must be a parameter of this processor: the
    // values of watched ones are read by index. An entry that names anything else is a
    // fault of the design; it is left out, with a message that names it.
    auto& parameters = processor.getKernel().getParameterList();

    // Checks each named index in turn and stops at the first unknown one. The word before the
    // first blank in entry, "rule" or "switch", ends the message, as in "the rule is left out".
    const auto accepted = [&parameters] (const juce::String& entry, const std::vector<int>& named)
    {
        for (auto index : named)
        {
            if (parameters.findEntry (index) == nullptr)
            {
                juce::Logger::writeToLog ("Layout description: " + entry + " names parameter index " + juce::String (index)
                                          + ", which is no parameter of this plug-in; the " + entry.upToFirstOccurrenceOf (" ", false, false)
                                          + " is left out");
                return false;
            }
        }

        return true;
    };

    const auto designRules = design->getRules();

    for (size_t i = 0; i < designRules.size(); ++i)
    {
        auto* rule = designRules[i];
        // A rule names the parameters it dims and those its conditions read; all of them must
        // exist.
        auto named = rule->targetParameterIndices;

        for (const auto& condition : rule->conditions)
            named.push_back (condition.parameterIndex);

        // Kept rules stay in design order; the messages use the design's index i, so they still
        // point at the right entry after earlier rejections.
        if (accepted ("rule " + juce::String (i) + " (from 0)", named))
            rules.push_back (rule);
    }

    const auto designSwitches = design->getSwitches();

    for (size_t i = 0; i < designSwitches.size(); ++i)
    {
        auto* controlSwitch = designSwitches[i];
        // A switch names the parameter it watches and every parameter in each of its groups.
        std::vector<int> named { controlSwitch->parameterIndex };

        for (const auto& group : controlSwitch->groups)
            named.insert (named.end(), group.begin(), group.end());

        if (accepted ("switch " + juce::String (i) + " (from 0)", named))
            switches.push_back (controlSwitch);
    }
}

void Editor::buildControls (ContainerBuilder& builder)
{
    auto& parameters = processor.getKernel().getParameterList();

    // Maps each host parameter's id to its index for parameterChanged, which receives ids.
    for (auto* hostParameter : parameters.hostParameters)
        indexById.emplace (juce::String (hostParameter->id), hostParameter->index);

    std::vector<int> destinationDropdowns;

    // Every slot index is tried, and empty slots are skipped.
    for (int index = 0; index < parameters.getNumSlots(); ++index)
        if (auto* entry = parameters.findEntry (index))
            buildControl (builder, *entry, destinationDropdowns);

    // Sections are finished only after all controls are in them. Destination colours come last
    // because they read the colours buildControl stored.
    for (auto* section : design->getSections())
        section->finish();

    colourDestinationItems (destinationDropdowns);
}

void Editor::buildControl (ContainerBuilder& builder, ParameterBase& entry, std::vector<int>& destinationDropdowns)
{
    const auto* found = design->findDescriptor (entry.index);

    // A parameter without a descriptor, or whose descriptor has no control, gets none.
    if (found == nullptr || ! found->hasControl())
        return;

    const auto descriptor = *found;
    auto& parameters = processor.getKernel().getParameterList();

    std::vector<ParameterBase*> linked;

    // All linked parameters must exist; one missing index drops the whole control.
    for (auto index : descriptor.linkedParameterIndices)
    {
        auto* linkedEntry = parameters.findEntry (index);

        // A link outside the parameter list is a fault of the design: no control.
        if (linkedEntry == nullptr)
            return;

        linked.push_back (linkedEntry);
    }

    auto labels = descriptor.labels;

    // A dropdown without option texts lists the parameter's choices; one that chooses a
    // modulation destination colours them once every control has its section.
    if (descriptor.typeCode == ContainerType::dropdown && labels.empty())
        if (auto* parameter = dynamic_cast<Parameter*> (&entry))
        {
            labels = parameter->choices;

            if (parameter->modulationTargets != nullptr)
                destinationDropdowns.push_back (entry.index);
        }

    std::unique_ptr<UIContainer> container;

    // A prebuilt control is only bound to the parameter here, not owned; getContainer finds it
    // through its descriptor.
    if (descriptor.prebuilt != nullptr)
    {
        // A prebuilt control stays its maker's; the editor binds it and files it.
        descriptor.prebuilt->setParameter (&entry);
    }
    else
    {
        container = builder.build (&entry, descriptor.title, descriptor.typeCode, linked, labels, descriptor.values);

        // A builder that returns nothing leaves the parameter without a control.
        if (container == nullptr)
            return;
    }

    // From here both kinds are treated alike: delegate, state attachment and style flags.
    auto* control = container != nullptr ? container.get() : descriptor.prebuilt;
    control->delegate = this;
    control->attachToState (processor.getParameterState());
    control->styleFlags = descriptor.styleFlags;

    if (container != nullptr)
        containers[entry.index] = std::move (container);

    // The first section that lists the parameter holds the control; the control and its
    // linked parameters take that section's colour.
    if (auto* section = design->findSection (entry.index))
    {
        section->addContainer (entry.index, control);
        design->controlMap[entry.index].colour = section->colour;

        // Linked parameters take the same colour, which colourDestinationItems later reads for
        // destinations that name them.
        for (auto index : descriptor.linkedParameterIndices)
            design->controlMap[index].colour = section->colour;
    }
}

void Editor::colourDestinationItems (const std::vector<int>& dropdownIndices)
{
    auto& parameters = processor.getKernel().getParameterList();

    for (auto index : dropdownIndices)
    {
        auto* dropdown = dynamic_cast<DropdownListContainer*> (getContainer (index));
        auto* parameter = parameters.getParameter (index);

        // Entries whose control is not a dropdown list, or whose parameter has no targets, are
        // skipped.
        if (dropdown == nullptr || parameter == nullptr || parameter->modulationTargets == nullptr)
            continue;

        std::vector<juce::Colour> colours;

        // One colour per destination, in list order. A destination that names a parameter takes
        // that parameter's control colour; any other takes the design's colour for its name.
        for (const auto& target : parameter->modulationTargets->entries)
        {
            if (auto* named = parameters.findParameter (target.name))
                colours.push_back (design->controlMap[named->index].colour);
            else
                colours.push_back (design->getColourForName (target.name));
        }

        dropdown->setItemColours (colours);
    }
}

//==============================================================================
void Editor::startListening()
{
    // Calling it again while listening adds nothing, so no parameter gets this listener twice.
    if (listening)
        return;

    auto& state = processor.getParameterState();

    for (auto* hostParameter : processor.getKernel().getParameterList().hostParameters)
    {
        // The ids are kept so that stopListening removes exactly the listeners added here.
        listenedIds.emplace_back (hostParameter->id);
        state.addParameterListener (listenedIds.back(), this);
    }

    listening = true;

    // A change made before the listeners were in place is not lost: every value is read
    // again, and the next tick applies what differs.
    readValuesIntoRulesAndSwitches();
}

void Editor::stopListening()
{
    if (! listening)
        return;

    // Each removal waits for a listener call running on another thread.
    auto& state = processor.getParameterState();

    for (const auto& id : listenedIds)
        state.removeParameterListener (id, this);

    listenedIds.clear();
    listening = false;
}

int Editor::indexOf (const juce::String& parameterID) const noexcept
{
    const auto found = indexById.find (parameterID);
    // Returns -1 for an id that is not a host parameter, which parameterChanged ignores.
    return found != indexById.end() ? found->second : -1;
}

void Editor::parameterChanged (const juce::String& parameterID, float newValue)
{
    const int index = indexOf (parameterID);

    if (index < 0)
        return;

    // Converted with wholeValueTowardZero, because rules and switches receive ints.
    const int value = wholeValueTowardZero (newValue);

    // Every rule sees every change; switches stop at the first one whose receive returns true.
    for (auto* rule : rules)
        rule->receive (index, value);

    for (auto* controlSwitch : switches)
        if (controlSwitch->receive (index, value))
            break;
}

void Editor::setPendingParameterValue (int index, float plainValue) noexcept
{
    // The change is queued with the processor, not applied here.
    processor.queueEditorParameterChange (index, plainValue);
}

//==============================================================================
void Editor::readValuesIntoRulesAndSwitches()
{
    // Values are read from the processor by parameter index; these are the indices
    // readRulesAndSwitches checked.
    const auto valueOf = [this] (int index) { return processor.getParameterValue (index); };

    for (auto* rule : rules)
        rule->refreshFrom (valueOf);

    for (auto* controlSwitch : switches)
        controlSwitch->refreshFrom (valueOf);
}

void Editor::refreshRulesFromProcessor()
{
    readValuesIntoRulesAndSwitches();
    applyRules();
}

void Editor::applyRules()
{
    // Only rules and switches marked dirty do any work. Dimming and visibility go to the control
    // for each index, and an index without a control is skipped.
    for (auto* rule : rules)
        rule->applyIfDirty ([this] (int index, bool dimmed)
        {
            if (auto* container = getContainer (index))
                container->setDimmed (dimmed);
        });

    for (auto* controlSwitch : switches)
        controlSwitch->applyIfDirty ([this] (int index, bool visible)
        {
            if (auto* container = getContainer (index))
                container->setVisible (visible);
        });
}

void Editor::timerCallback()
{
    // The flag is taken first: a change during the refresh is seen on the next tick.
    if (presetManager.presetListChanged.exchange (false))
        refreshPresetList();

    refreshHeader();

    // Rules before the controls' tick, so a dimming shows in full (title included) in the
    // tick that applies it.
    applyRules();

    // Each owned control ticks; prebuilt ones are not in containers and are not ticked here.
    for (auto& [index, container] : containers)
        container->timerTick();
}

//==============================================================================
UIContainer* Editor::getContainer (int parameterIndex) const noexcept
{
    // Owned controls are looked up first, then a prebuilt one through the design's descriptor; the
    // result is nullptr when the index has neither.
    const auto found = containers.find (parameterIndex);

    if (found != containers.end())
        return found->second.get();

    if (const auto* descriptor = design->findDescriptor (parameterIndex))
        return descriptor->prebuilt;

    return nullptr;
}

void Editor::showControlEditor (std::vector<ControlEditorParameterInfo> entries)
{
    // A request that names no host parameter gives an empty target list, which show ignores.
    controlEditorOverlay->show (makeControlEditorTargets (entries, processor.getParameterState()));
}

void Editor::pageChosen (int index)
{
    // Out-of-range indices are ignored. A valid index is remembered in the processor, so a
    // reopened editor shows the same page.
    if (index < 0 || (size_t) index >= design->pages.size())
        return;

    showPage (index);
    processor.lastEditorPage = index;
}

void Editor::showPage (int index)
{
    for (size_t i = 0; i < design->pages.size(); ++i)
    {
        auto* page = design->pages[i];

        // Sections are added to the page each time it is shown, so a section listed on several
        // pages moves to the page being shown.
        if ((int) i == index)
            for (const auto& entry : page->entries)
                if (entry.section != nullptr)
                    page->addAndMakeVisible (*entry.section);

        page->setVisible ((int) i == index);
    }

    shownPage = index;

    // A page shown from code, not a click, moves the lit tab too.
    if ((size_t) index < pageSelector->buttons.size())
        pageSelector->buttons[(size_t) index]->setToggleState (true, juce::dontSendNotification);
}

//==============================================================================
juce::Point<float> Editor::getInitialSize (const PluginDesign& d, std::optional<int> userAreaWidth)
{
    auto w = (float) d.baseWidth;

    // Example: with a base of 1000 by 600 and a user area 1000 pixels wide, w = min(1000, 800) =
    // 800 and the height is 800 * 600 / 1000 = 480.
    if (userAreaWidth.has_value())
        w = std::min (w, 0.8f * (float) *userAreaWidth);

    return { w, w * (float) d.baseHeight / (float) d.baseWidth };
}

void Editor::setInitialSize()
{
    std::optional<int> userAreaWidth;

    // Without a primary display the base width is used as it is.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userAreaWidth = display->userArea.getWidth();

    const auto initial = getInitialSize (*design, userAreaWidth);
    const bool hasPageSelector = design->pages.size() > 1;

    // The drawing units come from the height of this processor's first editor, so a
    // reopened editor draws at the same scale for its size.
    if (! processor.hasSavedEditorSize)
    {
        processor.savedEditorWidth = initial.x;
        processor.savedEditorHeight = initial.y;
        processor.savedEditorDesignHeight = initial.y;
        processor.hasSavedEditorSize = true;
    }

    metrics = UIMetrics::forInitialHeight (processor.savedEditorDesignHeight, hasPageSelector, processor.hasKeyboard());
    metrics.currentHeight = processor.savedEditorHeight;

    // The host can't resize the window; a corner resizer can, within the limits and the fixed
    // aspect ratio set next.
    setResizable (false, true);

    const auto w0 = (float) design->baseWidth;
    const auto h0 = (float) design->baseHeight;
    // The limits are the base size scaled by the design's minimum and maximum scale.
    setResizeLimits ((int) (design->minScale * w0), (int) (design->minScale * h0),
                     (int) (design->maxScale * w0), (int) (design->maxScale * h0));
    // The ratio is that of the initial size, which keeps the base ratio.
    getConstrainer()->setFixedAspectRatio (std::max (0.0, (double) initial.x / (double) initial.y));

    // The saved size is used rather than the initial one, so a reopened editor keeps the size it
    // was last given.
    setSize ((int) processor.savedEditorWidth, (int) processor.savedEditorHeight);
}

void Editor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1d1d1d));
}

void Editor::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    metrics.currentHeight = h;

    // Everything scales with height: with a designHeight of 600 and a 900-pixel window, s = 1.5,
    // so a header height of 60 becomes 90.
    const auto s = h / metrics.designHeight;
    const auto header = s * metrics.headerHeight;
    const auto tabs = s * metrics.pageSelectorHeight;
    const auto keyboard = s * metrics.keyboardHeight;

    headerArea = { 0, 0, getWidth(), (int) header };

    // Pages fill the height left after the header, the tab strip and the keyboard strip.
    for (auto* page : design->pages)
        page->setBounds (0, (int) (tabs + header), getWidth(), (int) (h - header - tabs - keyboard));

    if (design->pages.size() > 1)
        pageSelector->setBounds (0, (int) header, getWidth(), (int) tabs);

    this->header->setBounds (headerArea);

    // Overlays cover everything from the bottom of the header to the top of the keyboard, tab
    // strip included.
    const juce::Rectangle<int> overlayArea (0, juce::roundToInt (header), juce::roundToInt (w), juce::roundToInt (h - header - keyboard));
    controlEditorOverlay->setBounds (overlayArea);
    this->header->presetBrowser->setBounds (overlayArea);
    this->header->overlaysManager->aboutOverlay->setBounds (overlayArea);

    if (constructed)
    {
        processor.savedEditorWidth = w;
        processor.savedEditorHeight = h;
    }
}
