/*
 * Runs the animation timer only while the component is showing: the watcher calls updateRunning on
 * visibility or window changes, which restarts frames or stops them.
 */
#include "ui/views/ShowingAnimation.h"

ShowingAnimation::ShowingAnimation (int fps) : framesPerSecond (fps)
{
    setOpaque (false);
}

ShowingAnimation::~ShowingAnimation()
{
    timer().stopTimer();
}

bool ShowingAnimation::isAnimating() const
{
    return timer().isTimerRunning();
}

int ShowingAnimation::getFrameInterval() const
{
    // This is integer milliseconds, so 60 fps gives 16.
    return 1000 / framesPerSecond;
}

void ShowingAnimation::updateRunning()
{
    if (isShowing())
    {
        if (! timer().isTimerRunning())
            resumed = true;

        setFramesPerSecond (framesPerSecond);
    }
    else
    {
        timer().stopTimer();
    }
}

int ShowingAnimation::takeElapsedMilliseconds()
{
    if (std::exchange (resumed, false))
        return 0;

    return getMillisecondsSinceLastUpdate();
}
