#pragma once

// One-shot network test: make one, send start(), then read checkIntenetRechable().
class CheckConnection {
public:
    // Answers connectedToNetwork().
    bool start();
    // Reachable through WiFi or the cellular network with no connection required first.
    bool checkIntenetRechable();
    // Reachable and not connection-required; false when the flags cannot be read.
    bool connectedToNetwork() const;

    bool isInternetAvailable = false;
};
