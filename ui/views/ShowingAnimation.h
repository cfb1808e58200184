#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

// An animated component whose frames run only while it is showing on screen: JUCE's
// animated component would run its timer from the first frame rate set until it is
// destroyed, hidden or not (an editor page out of view, a closed section). Showing is
// followed through every parent and the window.
class ShowingAnimation : public juce::AnimatedAppComponent
{
public:
    explicit ShowingAnimation (int framesPerSecond);
    ~ShowingAnimation() override;

    // Whether frames are running now.
    bool isAnimating() const;

    // Milliseconds between frames while running.
    int getFrameInterval() const;

    const int framesPerSecond;

protected:
    // The milliseconds since the previous frame, for update(); the first frame after a
    // pause counts none, so the time away does not jump the animation.
    int takeElapsedMilliseconds();

private:
    void updateRunning();

    // The animated component keeps its timer a private base.
    juce::Timer& timer() { return (juce::Timer&) *this; }
    const juce::Timer& timer() const { return (const juce::Timer&) *this; }

    struct Watcher : juce::ComponentMovementWatcher
    {
        explicit Watcher (ShowingAnimation& a) : juce::ComponentMovementWatcher (&a), owner (a) {}
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override { owner.updateRunning(); }
        void componentVisibilityChanged() override { owner.updateRunning(); }
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        ShowingAnimation& owner;
    };

    bool resumed = true;
    Watcher watcher { *this };
};
