#pragma once

class QAbstractAnimation;

namespace ui {

// Global switch for UI animations. Off when MURMELO_ANIMATIONS=0 at start; tests call
// setEnabled(false) so that every transition completes synchronously.
class Animations {
public:
    // What the environment asks for: off when MURMELO_ANIMATIONS is 0, off or false.
    static bool enabledAtStart();
    static void setEnabled(bool enabled);
    static bool enabled();

    // Standard durations in ms (0 when animations are off).
    static int slideDuration(); // push / pop / modal
    static int fadeDuration();  // alerts / HUD

    // Starts an animation that deletes itself when done; counted while running.
    static void start(QAbstractAnimation *animation);
    static int runningCount();
    // Runs the event loop until no animation runs, or timeoutMs passed. True when idle.
    static bool waitForIdle(int timeoutMs = 3000);
};

} // namespace ui
