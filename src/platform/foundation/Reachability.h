#pragma once

#include <memory>

namespace foundation {

// What the network looks like, as the platform's reachability service answers.
class Reachability {
public:
    enum class Status { NotReachable, ReachableViaWiFi, ReachableViaWWAN };
    virtual ~Reachability() = default;
    virtual Status currentStatus() const = 0;
    virtual bool connectionRequired() const = 0; // e.g. a captive portal
    // Flags could not be read at all.
    virtual bool flagsAvailable() const { return true; }

    // The installed one (Environment backend), or the system's when none is installed.
    static std::shared_ptr<Reachability> current();
};

// Fixed answers, for tests.
class FakeReachability : public Reachability {
public:
    Status status = Status::ReachableViaWiFi;
    bool required = false;
    bool available = true;
    Status currentStatus() const override { return status; }
    bool connectionRequired() const override { return required; }
    bool flagsAvailable() const override { return available; }
};

// The system's answer: Qt's network information (NetworkManager), falling back to the
// interfaces that are up and have a route.
class SystemReachability : public Reachability {
public:
    Status currentStatus() const override;
    bool connectionRequired() const override;
};

} // namespace foundation
