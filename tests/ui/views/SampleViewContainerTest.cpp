#include "presets/HostileFiles.h"
#include "presets/SampleFixtures.h"
#include "support/MessageLoop.h"
#include "support/SyntheticMouse.h"
#include "tests/ui/views/SampleDisplayRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <unistd.h>

// The sample display bound to a real processor: the default sample, the eight linked
// parameters, cursor drags, crops, the file chooser and new samples while zoomed in.
namespace
{
    juce::File writeWav (const juce::File& file, int channels, int frames)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned int) channels, 16, {}, 0));
        juce::AudioBuffer<float> audio (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample (c, i, 0.5f * std::sin ((float) i * 0.05f));

        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    // One folder per test and process: tests running side by side never delete each
    // other's files.
    juce::File tempFolder()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("sample-display-" + juce::String (test->name()) + "-" + juce::String ((int) ::getpid()));
    }
}

TEST (SampleViewContainer, ShowsTheSampleOfTheStoreAfterOneTick)
{
    SampleDisplayRig rig;
    const auto length = rig.sample().getLength();
    ASSERT_GT (length, 44100) << "the default sample";

    EXPECT_EQ (rig.window().visibleRowCount, 2u);
    EXPECT_EQ (rig.window().getReadHeadsView().channelCount, 2u);

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (rig.row (c).isVisible());
        EXPECT_EQ (rig.row (c).data, rig.sample().getChannelArrays()[c]);
        EXPECT_EQ (rig.row (c).length, (uint64_t) length);
        EXPECT_EQ (rig.row (c).getHeight(), rig.window().getHeight() / 2);
    }

    EXPECT_EQ (rig.view().maxZoom, (float) length / 100.0f);
    EXPECT_EQ (rig.view().numSamples, (uint64_t) length);

    // The view fills the container inside its paddings; no title band is reserved.
    const auto margin = uiMetricsOf (*rig.container).getMargin();
    EXPECT_EQ (rig.viewArea(), juce::Rectangle<int> ((int) margin, (int) (2.0f * margin),
                                                      (int) ((float) rig.container->getWidth() - 2.0f * margin),
                                                      (int) ((float) rig.container->getHeight() - 4.0f * margin)));
}

TEST (SampleViewContainer, LinkedParametersReachTheDisplayOnTheTick)
{
    SampleDisplayRig rig;
    auto& controls = rig.controls();

    // Several changes between ticks: only the last shows, and only after the tick.
    rig.set ("SampleStart", 10.0f);
    rig.set ("SampleStart", 25.0f);
    EXPECT_EQ (controls.getCursor (0).position, 0.0f);
    rig.tick();
    EXPECT_EQ (controls.getCursor (0).position, 0.25f);
    EXPECT_EQ (controls.getCursor (0).getX(), (int) ((float) controls.getWidth() * 0.25f));
    EXPECT_EQ (rig.row (0).selectionStart, 0.25f);

    rig.set ("SampleEnd", 60.0f);
    rig.set ("LoopStart", 40.0f);
    rig.set ("Reverse", 1.0f);
    rig.tick();
    EXPECT_EQ (controls.getCursor (1).position, 0.6f);
    EXPECT_EQ (rig.row (1).selectionEnd, 0.6f);
    EXPECT_EQ (controls.getCursor (2).position, 0.4f);
    EXPECT_TRUE (rig.row (0).reversed);

    // The gain as a factor of the drawing: -6 dB about half, +6 dB about double.
    const std::pair<float, float> gains[] = { { -6.0f, 0.501f }, { 6.0f, 1.995f }, { 0.0f, 1.0f } };

    for (auto [decibels, factor] : gains)
    {
        rig.set ("SampleGain", decibels);
        rig.tick();
        EXPECT_NEAR (rig.row (0).gain, factor, 0.0005f) << decibels;
        EXPECT_EQ (rig.row (1).gain, rig.row (0).gain);
    }

    // Left of the start cursor the waveform is grey, right of it in the gradient.
    rig.set ("Reverse", 0.0f);
    rig.tick();
    const auto image = rig.render();
    const auto area = rig.viewArea();
    const auto middleOfRow = area.getY() + rig.row (0).getHeight() / 2;
    EXPECT_EQ (image.getPixelAt (area.getX() + area.getWidth() / 8, middleOfRow).getARGB(), SampleWaveform::outsideColour);
    const auto inside = image.getPixelAt (area.getX() + area.getWidth() * 3 / 8, middleOfRow);
    EXPECT_GT (inside.getBrightness(), 0.85f) << "off-white at the middle of the gradient";
}

// The loop region and the loop-start cursor by loop mode and sampler mode, in pixels: with
// loop start at 40 and end at 80, the top edge is shaded at 45 % only for a rectangle,
// at 60 % for any region, and never beyond the end.
TEST (SampleViewContainer, LoopRegionByMode)
{
    struct Case { float loopMode, samplerMode; bool region, narrowed; };
    const Case cases[] = {
        { 0.0f, 0.0f, false, false }, { 0.0f, 1.0f, false, false }, { 0.0f, 2.0f, false, false },
        { 1.0f, 0.0f, true, true },   { 2.0f, 0.0f, true, true },
        { 1.0f, 1.0f, true, false },  { 2.0f, 1.0f, true, false },
        { 1.0f, 2.0f, false, false }, { 2.0f, 2.0f, false, false },
    };

    SampleDisplayRig rig;
    rig.set ("LoopStart", 40.0f);
    rig.set ("SampleEnd", 80.0f);
    rig.set ("LoopCrossfade", 100.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "loop mode " << c.loopMode << ", sampler mode " << c.samplerMode);
        rig.set ("LoopMode", c.loopMode);
        rig.set ("SamplerMode", c.samplerMode);
        rig.tick();

        EXPECT_EQ (rig.controls().showLoopRegion, c.region);
        EXPECT_EQ (rig.controls().getCursor (2).isVisible(), c.region);
        EXPECT_EQ (rig.controls().crossfade, c.samplerMode == 0.0f ? 1.0f : 0.0f);

        const auto image = rig.render();
        const auto area = rig.viewArea();
        auto shadedAt = [&] (float fraction)
        {
            const auto colour = image.getPixelAt (area.getX() + (int) ((float) area.getWidth() * fraction), area.getY() + 1);
            return colour.getBlue() > colour.getRed() + 20;
        };

        EXPECT_EQ (shadedAt (0.6f), c.region);
        EXPECT_EQ (shadedAt (0.45f), c.region && ! c.narrowed);
        EXPECT_FALSE (shadedAt (0.9f));
        EXPECT_FALSE (shadedAt (0.3f));
    }
}

TEST (SampleViewContainer, DraggingACursorWritesItsParameter)
{
    SampleDisplayRig rig;

    // A view whose width divides by four.
    auto bounds = rig.container->getBounds();
    bounds.setWidth (bounds.getWidth() + (4 - rig.viewArea().getWidth() % 4) % 4);
    rig.container->setBounds (bounds);
    const auto area = rig.viewArea();
    ASSERT_EQ (area.getWidth() % 4, 0);

    SyntheticMouse mouse (rig.gallery.host);
    const auto origin = (rig.container->getPosition() + area.getPosition()).toFloat();
    const auto middle = (float) area.getHeight() * 0.5f;

    // The start cursor from the left edge to a quarter of the width.
    mouse.drag (origin + juce::Point<float> (2.0f, middle), origin + juce::Point<float> ((float) area.getWidth() / 4.0f, middle));
    EXPECT_EQ (rig.get ("SampleStart"), 25.0f);
    EXPECT_EQ (rig.view().zoom.x, 1.0f) << "a cursor drag does not zoom";

    // The end cursor to the far right and then the far left, past the start cursor.
    const auto right = (float) area.getWidth() - 2.0f;
    mouse.drag (origin + juce::Point<float> (right, middle), origin + juce::Point<float> (right + 400.0f, middle));
    EXPECT_EQ (rig.get ("SampleEnd"), 100.0f);
    mouse.drag (origin + juce::Point<float> (right, middle), origin + juce::Point<float> (-300.0f, middle));
    EXPECT_EQ (rig.get ("SampleEnd"), 0.0f);
    EXPECT_EQ (rig.get ("SampleStart"), 25.0f) << "the container keeps no order";

    // Host automation moves the cursors back.
    rig.set ("SampleEnd", 90.0f);
    rig.tick();
    EXPECT_EQ (rig.controls().getCursor (1).position, 0.9f);
}

TEST (SampleViewContainer, CropKeepsTheSelectionAndRefusesAnEmptyOne)
{
    SampleDisplayRig rig;
    const auto length = rig.sample().getLength();

    // Start at or past end: nothing changes, the cursors stay.
    for (auto [start, end] : { std::pair { 60.0f, 60.0f }, std::pair { 80.0f, 20.0f }, std::pair { 100.0f, 100.0f } })
    {
        rig.set ("SampleStart", start);
        rig.set ("SampleEnd", end);
        rig.container->cropToSelection();
        EXPECT_EQ (rig.sample().getLength(), length) << start << ".." << end;
        EXPECT_FLOAT_EQ (rig.get ("SampleStart"), start);
        EXPECT_FLOAT_EQ (rig.get ("SampleEnd"), end);
    }

    // 25 to 75: the middle half, shown at the next tick, cursors back at 0 and 100.
    rig.set ("SampleStart", 25.0f);
    rig.set ("SampleEnd", 75.0f);
    rig.container->cropToSelection();
    EXPECT_EQ (rig.sample().getLength(), (int64_t) ((float) length * 0.75f) - (int64_t) ((float) length * 0.25f));
    EXPECT_EQ (rig.get ("SampleStart"), 0.0f);
    EXPECT_EQ (rig.get ("SampleEnd"), 100.0f);

    rig.tick();
    EXPECT_EQ (rig.row (0).length, (uint64_t) rig.sample().getLength());
    EXPECT_EQ (rig.controls().getCursor (0).position, 0.0f);
    EXPECT_EQ (rig.controls().getCursor (1).position, 1.0f);
}

TEST (SampleViewContainer, CropWithoutAStoreOnlyResetsTheCursors)
{
    SampleDisplayRig rig (590.0f, false);
    const auto length = rig.sample().getLength();
    rig.set ("SampleStart", 20.0f);
    rig.set ("SampleEnd", 80.0f);
    rig.container->cropToSelection();
    EXPECT_EQ (rig.sample().getLength(), length);
    EXPECT_EQ (rig.get ("SampleStart"), 0.0f);
    EXPECT_EQ (rig.get ("SampleEnd"), 100.0f);
}

TEST (SampleViewContainer, ANewSampleIsShownWholeAtTheNextTick)
{
    SampleDisplayRig rig;
    SyntheticMouse mouse (rig.gallery.host);
    const auto origin = (rig.container->getPosition() + rig.viewArea().getPosition()).toFloat();
    mouse.drag (origin + juce::Point<float> (400.0f, 50.0f), origin + juce::Point<float> (380.0f, 200.0f), 6);
    ASSERT_GT (rig.view().zoom.x, 2.0f);

    const auto file = writeWav (tempFolder().getChildFile ("mono.wav"), 1, 5000);
    rig.view().loadFile (file);
    EXPECT_GT (rig.view().zoom.x, 2.0f) << "shown at the tick";

    rig.tick();
    EXPECT_EQ (rig.view().zoom.x, 1.0f);
    EXPECT_EQ (rig.window().getBounds(), rig.view().getLocalBounds());
    EXPECT_EQ (rig.window().visibleRowCount, 1u);
    EXPECT_TRUE (rig.row (0).isVisible());
    EXPECT_FALSE (rig.row (1).isVisible());
    EXPECT_EQ (rig.row (0).getHeight(), rig.window().getHeight());
    EXPECT_EQ (rig.row (0).length, 5000u);
    EXPECT_EQ (rig.view().maxZoom, 50.0f);
    tempFolder().deleteRecursively();
}

// LOAD and drops: a file without frames is refused like one no format reads, the display
// keeps showing the sample that plays, and the notice says why; a file cut short shows the
// part that loaded and says so. A file that loads whole, or a press on the display, clears
// the notice.
TEST (SampleViewContainer, RefusedAndCutShortFilesAreToldOnTheDisplay)
{
    SampleDisplayRig rig;
    const auto folder = tempFolder();
    const auto whole = writeWav (folder.getChildFile ("tone.wav"), 2, 44100);
    const auto empty = writeWav (folder.getChildFile ("empty.wav"), 2, 0);
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");

    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    const auto cut = folder.getChildFile ("cut.wav");
    cut.replaceWithData (bytes.getData(), bytes.getSize() - (44100 - 4410) * 4);

    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_TRUE (makeFifo (fifo));
    const FifoReaderWatch watch (fifo);

    const auto endless = folder.getChildFile ("endless.wav");
    ASSERT_TRUE (linkToEndlessFile (endless));

    const auto& notice = rig.view().getNotice();
    const auto defaultLength = rig.sample().getLength();
    const auto shownPeaks = rig.row (0).upperPeaks;

    const struct { const char* what; juce::File file; bool taken; const char* notice; int64_t length; } cases[] {
        { "no frames", empty, false, "\"empty.wav\" holds no audio: the sample is unchanged.", defaultLength },
        { "no audio file", text, false, "\"notes.wav\" can't be read as audio: the sample is unchanged.", defaultLength },
        { "a FIFO", fifo, false, "\"pipe.wav\" can't be read as audio: the sample is unchanged.", defaultLength },
        { "a file under /proc without end", endless, false, "\"endless.wav\" can't be read as audio: the sample is unchanged.", defaultLength },
        { "cut short", cut, true, "\"cut.wav\" is cut short: only its first 100 ms of 1.0 s loaded.", 4410 },
        { "whole", whole, true, "", 44100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (rig.view().isInterestedInFileDrag ({ c.file.getFullPathName() }), c.taken) << "a drop is offered";

        const auto before = fingerprintOf (rig.sample());
        EXPECT_EQ (rig.view().loadFile (c.file).loaded, c.taken);
        rig.tick();

        EXPECT_EQ (rig.sample().getLength(), c.length);
        EXPECT_EQ (rig.row (0).length, (uint64_t) c.length) << "the display shows the sample that plays";
        EXPECT_EQ (notice.isVisible(), *c.notice != 0);
        EXPECT_EQ (notice.getText(), c.notice);

        if (! c.taken)
        {
            EXPECT_EQ (fingerprintOf (rig.sample()), before);
            EXPECT_EQ (rig.row (0).upperPeaks, shownPeaks);
        }
    }

    EXPECT_EQ (watch.readersWaited(), 0) << "the FIFO kept the message thread waiting for a writer";

    // Shown over everything in the display; a press anywhere on it closes it.
    rig.view().loadFile (empty);
    ASSERT_TRUE (notice.isVisible());
    EXPECT_EQ (rig.view().getChildComponent (rig.view().getNumChildComponents() - 1), &notice);

    SyntheticMouse mouse (rig.gallery.host);
    const auto origin = (rig.container->getPosition() + rig.viewArea().getPosition()).toFloat();
    mouse.click (origin + rig.view().getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE (notice.isVisible());
    folder.deleteRecursively();
}

// A load on another thread rewrites the sample the rows read: while it runs, the tick
// computes no peaks from the changing data and tries again on the next tick.
TEST (SampleViewContainer, PeaksWaitForALoadInProgress)
{
    SampleDisplayRig rig;
    std::atomic<bool> writing { false }, release { false };

    std::thread loader ([&]
    {
        SampleBuffer::WriteScope write (rig.sample());

        for (int c = 0; c < write.getNumChannels(); ++c)
            std::fill (write.getChannel (c), write.getChannel (c) + 1000, 0.25f);

        write.setLength (1000);
        rig.container->setSampleBuffer (write.getChannels(), write.getNumChannels(), 1000);
        writing = true;

        while (! release)
            std::this_thread::yield();
    });

    while (! writing)
        std::this_thread::yield();

    rig.tick();
    EXPECT_TRUE (rig.view().peaksPending);
    EXPECT_EQ (rig.row (0).length, 1000u);

    release = true;
    loader.join();
    rig.tick();
    EXPECT_FALSE (rig.view().peaksPending);
    ASSERT_FALSE (rig.row (0).upperPeaks.empty());
    EXPECT_FLOAT_EQ (rig.row (0).upperPeaks[0], 0.25f);
}

TEST (SampleViewContainer, OddBufferDescriptionsAreHarmless)
{
    SampleDisplayRig rig (590.0f, false);
    std::vector<float> left (10, 0.5f), right (10, -0.5f);
    float* channels[] = { left.data(), right.data(), left.data() };

    // No channels, too many, a negative length, no channel array: nothing divides by zero
    // and no row beyond the two is touched.
    const struct { float* const* data; int count; int64_t length; uint64_t rows; } cases[] = {
        { channels, 0, 10, 0 }, { channels, 3, 10, 2 }, { channels, 1, -5, 1 }, { nullptr, 2, 10, 0 }, { channels, 2, 0, 2 },
    };

    for (const auto& c : cases)
    {
        rig.container->setSampleBuffer (c.data, c.count, c.length);
        rig.tick();
        EXPECT_EQ (rig.window().visibleRowCount, c.rows);
        EXPECT_EQ (rig.window().getReadHeadsView().channelCount, c.rows);
        (void) rig.render();
    }
}

//==============================================================================
namespace
{
    juce::FileBrowserComponent* findBrowser (juce::Component& c)
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&c))
            return browser;

        for (auto* child : c.getChildren())
            if (auto* browser = findBrowser (*child))
                return browser;

        return nullptr;
    }

    juce::Component* openDialog()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
    }
}

TEST (SampleViewContainer, LoadOpensOneChooserAndLoadsTheChosenFile)
{
    const auto file = writeWav (tempFolder().getChildFile ("chosen.wav"), 2, 7000);
    SampleDisplayRig rig;

    rig.container->openFileChooser();
    rig.container->openFileChooser();   // a second LOAD while it is open
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    EXPECT_TRUE (rig.container->isChoosingFile());

    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), SampleViewContainer::chooserTitle);
    auto* browser = findBrowser (*dialog);
    ASSERT_NE (browser, nullptr);
    browser->setRoot (file.getParentDirectory());
    browser->setFileName (file.getFileName());
    dialog->exitModalState (1);

    ASSERT_TRUE (dispatchMessagesUntil ([&] { return ! rig.container->isChoosingFile(); }));
    EXPECT_EQ (rig.sample().getLength(), 7000);
    rig.tick();
    EXPECT_EQ (rig.row (0).length, 7000u);

    // Cancelled: nothing loads, and LOAD works again.
    rig.container->openFileChooser();
    ASSERT_NE (openDialog(), nullptr);
    openDialog()->exitModalState (0);
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return ! rig.container->isChoosingFile(); }));
    EXPECT_EQ (rig.sample().getLength(), 7000);
    tempFolder().deleteRecursively();
}

TEST (SampleViewContainer, ClosingTheEditorWithTheChooserOpen)
{
    {
        SampleDisplayRig rig;
        rig.container->openFileChooser();
        ASSERT_NE (openDialog(), nullptr);
    }

    dispatchMessagesUntil ([] { return true; });
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (SampleViewContainer, BindingToTheProcessorAndWithdrawingIt)
{
    SampleDisplayRig rig;
    EXPECT_EQ (rig.view().getDelegate(), &rig.adapter());
    EXPECT_EQ (rig.processor.sampleViewContainer.peek(), rig.container);

    rig.container->unbind();
    EXPECT_EQ (rig.view().getDelegate(), nullptr);
    EXPECT_EQ (rig.processor.sampleViewContainer.peek(), nullptr);

    // Loads no longer reach the display.
    const auto file = writeWav (tempFolder().getChildFile ("after.wav"), 1, 900);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    rig.adapter().loadSample (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)));
    rig.tick();
    EXPECT_EQ (rig.sample().getLength(), 900);
    EXPECT_NE (rig.row (0).length, 900u);
    tempFolder().deleteRecursively();
}
