/*
 * Drives a SampleView with synthetic mouse presses and peer drag events, then reads back its zoom
 * and pan fields, the bounds of its inner window and the visible range of the first waveform row.
 * ZoomRig builds a 1000 x 200 view whose rows all point at one silent buffer, so no processor is
 * needed. NoCursorMoves takes the view's cursor reports and keeps only sample-start positions.
 * CountingStore and DropFiles stand in for the sample store and the dropped files in the drop
 * tests.
 */
#include "support/MessageLoop.h"
#include "support/SyntheticMouse.h"
#include "ui/views/SampleView.h"

#include <gtest/gtest.h>

#include <vector>

// The zoom, pan and file drop of the sample view, through JUCE's real mouse and drag
// dispatch.
namespace
{
    // Every sample-start position the view reports is kept in order, so a test can check where a
    // cursor drag ended; end and loop-start moves are dropped.
    struct NoCursorMoves : SampleControlViewDelegate
    {
        void sampleStartMoved (float f) override { starts.push_back (f); }
        void sampleEndMoved (float) override {}
        void loopStartMoved (float) override {}
        std::vector<float> starts;
    };

    // A sample store that counts what reaches it.
    struct CountingStore : SampleViewDelegate
    {
        // Any non-null reader is accepted, so whether a drop is taken depends only on whether the
        // view produced a reader for the file.
        bool canLoadSample (std::unique_ptr<juce::AudioFormatReader> reader) override { return reader != nullptr; }

        // Dereferences the reader, so the view must pass a non-null one; it counts the load, keeps
        // the frame count and reports success.
        SampleLoadResult loadSample (std::unique_ptr<juce::AudioFormatReader> reader) override
        {
            ++loads;
            loadedLength = reader->lengthInSamples;
            return { true, {} };
        }

        bool cropSample (float, float) override { return true; }

        int loads = 0;
        juce::int64 loadedLength = 0;
    };

    // A view of 1,000 x 200 pixels showing a sample of that many frames.
    struct ZoomRig
    {
        // maxZoom is frames / 100 so that at most zoom exactly 100 frames fill the width: 44100
        // frames give 441. Every row shares the zero-filled buffer.
        explicit ZoomRig (uint64_t frames = 44100) : view (&moves)
        {
            view.setSize (1000, 200);
            view.numSamples = frames;
            view.maxZoom = (float) frames / 100.0f;
            data.assign (frames, 0.0f);

            for (auto& row : view.getWindow().waveforms)
            {
                row->data = data.data();
                row->length = frames;
            }
        }

        // The window inside the view: its x is the pan and its width the zoom, both in pixels.
        juce::Rectangle<int> content() const { return view.getWindow().getBounds(); }
        const SampleWaveform& row() const { return view.getWindow().getWaveform (0); }

        // Declared before view, so it already exists when view is built with its address and is
        // destroyed after view.
        NoCursorMoves moves;
        SampleView view;
        std::vector<float> data;
    };
}

// The worked example: press at (500, 100), drag to (500, 120).
TEST (SampleView, DraggingDownZoomsAroundThePointer)
{
    ZoomRig rig;
    SyntheticMouse mouse (rig.view);
    mouse.drag ({ 500.0f, 100.0f }, { 500.0f, 120.0f }, 1);

    // Zoom 1.3 widens the content to 1300 px; keeping the sample's middle under x = 500 puts it at
    // 500 - 650 = -150, so pan is -150 / 1000 = -0.15, and the visible range is 150 / 1300 =
    // 0.11538 to 1150 / 1300 = 0.88462.
    EXPECT_EQ (rig.content(), juce::Rectangle<int> (-150, 0, 1300, 200));
    EXPECT_FLOAT_EQ (rig.view.zoom.x, 1.3f);
    EXPECT_FLOAT_EQ (rig.view.pan.x, -0.15f);
    EXPECT_NEAR (rig.row().visibleStart, 0.11538f, 5e-6f);
    EXPECT_NEAR (rig.row().visibleEnd, 0.88462f, 5e-6f);
    EXPECT_EQ (rig.content().getX() + rig.content().getWidth() / 2, 500) << "the sample's middle stays under the pointer";
    EXPECT_FLOAT_EQ (rig.view.getWindow().getControlView().zoomAnchor, 0.5f);
    EXPECT_FALSE (rig.view.getWindow().getControlView().showZoomAnchor) << "the anchor line shows only during the drag";
}

TEST (SampleView, ZoomStopsAtTheFewestVisibleFrames)
{
    // Dragging down by the whole height, step by step, compounds the zoom.
    ZoomRig rig;
    SyntheticMouse mouse (rig.view);
    // Twenty small steps over the full height; the bounds only check that the zoom grew and stayed
    // under the limit.
    mouse.drag ({ 500.0f, 0.0f }, { 500.0f, 200.0f }, 20);
    EXPECT_GT (rig.view.zoom.x, 10.0f);
    EXPECT_LE (rig.view.zoom.x, 441.0f);

    for (int i = 0; i < 4; ++i)
        mouse.drag ({ 500.0f, 0.0f }, { 500.0f, 200.0f }, 2);

    // 44100 / 100 = 441; further drags leave it there, so the content stays at most 441 x 1000 px
    // wide.
    EXPECT_FLOAT_EQ (rig.view.zoom.x, 441.0f) << "100 frames fill the view";
    EXPECT_LE (rig.content().getWidth(), 441000);

    // A sample of 1,000 frames stops at a zoom of 10; one under 100 frames cannot zoom.
    ZoomRig shortSample (1000);
    SyntheticMouse shortMouse (shortSample.view);

    for (int i = 0; i < 3; ++i)
        shortMouse.drag ({ 500.0f, 0.0f }, { 500.0f, 200.0f }, 1);

    // 1000 / 100 gives a limit of 10, reached within three full-height drags.
    EXPECT_FLOAT_EQ (shortSample.view.zoom.x, 10.0f);

    ZoomRig tiny (50);
    SyntheticMouse tinyMouse (tiny.view);
    // 50 frames give a limit of 0.5, under 1, so the zoom stays at 1 and the content keeps the
    // view's bounds.
    tinyMouse.drag ({ 500.0f, 0.0f }, { 500.0f, 200.0f }, 1);
    EXPECT_EQ (tiny.view.zoom.x, 1.0f);
    EXPECT_EQ (tiny.content(), juce::Rectangle<int> (0, 0, 1000, 200));
}

TEST (SampleView, DraggingUpAtFullViewChangesNothing)
{
    ZoomRig rig;
    SyntheticMouse mouse (rig.view);
    // Dragging up zooms out, but the zoom is already 1, so neither bounds nor visible range move.
    mouse.drag ({ 500.0f, 150.0f }, { 500.0f, 10.0f }, 5);
    EXPECT_EQ (rig.content(), juce::Rectangle<int> (0, 0, 1000, 200));
    EXPECT_EQ (rig.row().visibleStart, 0.0f);
    EXPECT_EQ (rig.row().visibleEnd, 1.0f);
}

TEST (SampleView, PanningStopsAtTheSampleEdges)
{
    ZoomRig rig;
    SyntheticMouse mouse (rig.view);
    // Sixty pixels down zooms far enough that there is room to pan both ways.
    mouse.drag ({ 500.0f, 100.0f }, { 500.0f, 160.0f }, 3);
    const auto zoomed = rig.content().getWidth();
    ASSERT_GT (zoomed, 2000);

    // Far to the right: the content's left edge stops at the view's.
    mouse.drag ({ 500.0f, 100.0f }, { 4000.0f, 100.0f }, 4);
    // Pan is clamped at 0 from above, so the first frame stays at the left edge.
    EXPECT_EQ (rig.content().getX(), 0);
    EXPECT_EQ (rig.view.pan.x, 0.0f);
    EXPECT_EQ (rig.row().visibleStart, 0.0f);

    // Far to the left: its right edge stops at the view's.
    mouse.drag ({ 500.0f, 100.0f }, { -4000.0f, 100.0f }, 4);
    // With pan 1 - zoom the content starts at (1 - zoom) x 1000 and is zoom x 1000 wide, so its
    // right edge lands on 1000.
    EXPECT_FLOAT_EQ (rig.view.pan.x, 1.0f - rig.view.zoom.x);
    EXPECT_NEAR (rig.content().getRight(), 1000, 1);
    EXPECT_NEAR (rig.row().visibleEnd, 1.0f, 1e-6f);
}

// Pressed at (300, 50), released at (420, 150): the pointer is put back at (420, 50). The
// view is asked where it puts the pointer rather than the X server, whose one pointer the
// tests running beside this one move too.
TEST (SampleView, ThePointerReturnsToTheHeightOfThePress)
{
    // Overriding movePointer records where the view would put the pointer instead of moving the
    // real one.
    struct PointerView : SampleView
    {
        using SampleView::SampleView;
        void movePointer (juce::MouseInputSource, juce::Point<float> screenPosition) override { moves.push_back (screenPosition); }
        std::vector<juce::Point<float>> moves;
    };

    NoCursorMoves cursors;
    PointerView view (&cursors);
    view.setSize (1000, 200);
    view.numSamples = 44100;
    view.maxZoom = 441.0f;
    SyntheticMouse mouse (view);
    // movePointer receives screen positions, so expected points are offset by the view's screen
    // origin.
    const auto origin = view.getScreenPosition().toFloat();

    mouse.moveTo ({ 300.0f, 50.0f });
    mouse.press ({ 300.0f, 50.0f }, false);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor)) << "hidden during the drag";

    mouse.dragTo ({ 360.0f, 120.0f });
    mouse.dragTo ({ 420.0f, 150.0f });
    EXPECT_TRUE (view.moves.empty()) << "the pointer is left alone during the drag";

    mouse.release ({ 420.0f, 150.0f });
    // One move on release: x from the release, y from the press, in screen coordinates.
    EXPECT_EQ (view.moves, (std::vector<juce::Point<float>> { origin + juce::Point<float> (420.0f, 50.0f) }));
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
}

TEST (SampleView, ADragThatStartsOnACursorMovesIt)
{
    ZoomRig rig;
    rig.view.setSampleStart (0.5f);
    SyntheticMouse mouse (rig.view);

    // The start cursor sits at 0.5 x 1000 = 500, so a press at 502 grabs it; ending at x = 250
    // writes 0.25, and the 80 px downward travel does not zoom.
    mouse.drag ({ 502.0f, 100.0f }, { 250.0f, 180.0f }, 4);
    ASSERT_FALSE (rig.moves.starts.empty());
    EXPECT_EQ (rig.moves.starts.back(), 0.25f);
    EXPECT_EQ (rig.content(), juce::Rectangle<int> (0, 0, 1000, 200)) << "no zoom";

    // The right button neither zooms nor moves.
    mouse.drag ({ 500.0f, 100.0f }, { 500.0f, 180.0f }, 4, true);
    EXPECT_EQ (rig.content(), juce::Rectangle<int> (0, 0, 1000, 200));
}

//==============================================================================
namespace
{
    // Writes a short stereo WAV and a text file into a temporary folder.
    struct DropFiles
    {
        // Three thousand frames of silent 16-bit stereo at 44100 Hz, enough for the store to
        // report a length.
        DropFiles()
        {
            folder.createDirectory();
            text.replaceWithText ("not audio");

            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 16, {}, 0));
            juce::AudioBuffer<float> audio (2, 3000);
            audio.clear();
            writer->writeFromAudioSampleBuffer (audio, 0, 3000);
        }

        ~DropFiles() { folder.deleteRecursively(); }

        // getNonexistentSibling gives each instance a fresh folder; wav and text are declared
        // after folder because they are built from it.
        juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sample-view-drops").getNonexistentSibling() };
        juce::File wav { folder.getChildFile ("tone.wav") };
        juce::File text { folder.getChildFile ("notes.txt") };
    };

    // One file path and a position, handed to the peer as they are.
    juce::ComponentPeer::DragInfo dragOf (const juce::File& file, juce::Point<int> position)
    {
        juce::ComponentPeer::DragInfo info;
        info.files.add (file.getFullPathName());
        info.position = position;
        return info;
    }
}

TEST (SampleView, DropsLoadAudioFilesOnly)
{
    DropFiles files;
    ZoomRig rig;
    CountingStore store;
    rig.view.setDelegate (&store);
    SyntheticMouse window (rig.view);
    auto& peer = *rig.view.getPeer();

    // A text file: not taken, no highlight, nothing loaded.
    EXPECT_FALSE (peer.handleDragMove (dragOf (files.text, { 500, 100 })));
    EXPECT_FALSE (rig.view.fileDragOver);
    // A one-pixel snapshot inside the view: zero alpha means nothing is painted there, so no
    // highlight.
    EXPECT_EQ (rig.view.createComponentSnapshot ({ 10, 10, 1, 1 }).getPixelAt (0, 0).getAlpha(), 0);
    peer.handleDragDrop (dragOf (files.text, { 500, 100 }));
    peer.handleDragExit (dragOf (files.text, { 500, 100 }));
    // Runs pending messages, so a load posted by the drop would have reached the store before the
    // count is checked.
    dispatchMessagesUntil ([] { return true; });
    EXPECT_EQ (store.loads, 0);

    // A WAV file: highlighted while over the view, loaded once on the drop.
    EXPECT_TRUE (peer.handleDragMove (dragOf (files.wav, { 500, 100 })));
    EXPECT_TRUE (rig.view.fileDragOver);
    EXPECT_EQ (rig.view.createComponentSnapshot ({ 10, 10, 1, 1 }).getPixelAt (0, 0).getAlpha(), 0x0d) << "the faint highlight";
    peer.handleDragExit (dragOf (files.wav, { 500, 100 }));
    EXPECT_FALSE (rig.view.fileDragOver);

    peer.handleDragMove (dragOf (files.wav, { 500, 100 }));
    peer.handleDragDrop (dragOf (files.wav, { 500, 100 }));
    // The drop's load arrives through the message loop, so the test waits for it before counting.
    dispatchMessagesUntil ([&] { return store.loads > 0; });
    EXPECT_EQ (store.loads, 1);
    EXPECT_EQ (store.loadedLength, 3000);
    EXPECT_FALSE (rig.view.fileDragOver);

    // Without a store nothing is taken.
    rig.view.setDelegate (nullptr);
    EXPECT_FALSE (rig.view.isInterestedInFileDrag ({ files.wav.getFullPathName() }));
    EXPECT_FALSE (rig.view.isInterestedInFileDrag ({}));
    // With no delegate, loading a readable file still leaves the store's count at one.
    rig.view.loadFile (files.wav);
    EXPECT_EQ (store.loads, 1);
}

TEST (SampleView, ChooserPatternsListEveryReadableExtension)
{
    ZoomRig rig;
    // The readable formats lead the list in this order, joined by commas with none trailing.
    EXPECT_TRUE (rig.view.getFilePatterns().startsWith ("*.wav,*.bwf,*.aiff,*.aif,*.flac,*.ogg")) << rig.view.getFilePatterns();
    EXPECT_FALSE (rig.view.getFilePatterns().endsWith (","));
}
