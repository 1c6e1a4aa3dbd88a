#pragma once

#include "platform/foundation/UrlOpener.h"
#include "platform/keychain/MemoryKeychain.h"
#include "support/ScreenTest.h"
#include "support/TestEnvironment.h"

#include <memory>

namespace testsupport {

// A temporary home with a memory keychain and a URL opener that only records, for a screen
// shown in a window (showPushed: pushed on a plain root screen, as the library pushes its
// screens).
class PushedScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        urls = std::make_shared<foundation::RecordingUrlOpener>();
        home.env().set<foundation::UrlOpener>(urls);
    }

    TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::shared_ptr<foundation::RecordingUrlOpener> urls;
};

} // namespace testsupport
