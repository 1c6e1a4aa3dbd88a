/*
 * Tests the process-wide AudioSession: it keeps the category, options and activation state along
 * with a log of calls, and its record-permission answers and input availability follow whatever
 * AudioInputProvider and RecordPermission are installed in the test environment. The fixture
 * resets the shared session before and after every test, so one test's state and call log never
 * reach the next. askPermission turns the asynchronous permission callback into a blocking result,
 * waiting up to five seconds.
 */
#include "platform/media/session/AudioSession.h"
#include "platform/media/input/FakeAudioInput.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace media;

namespace {

class AudioSessionTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;
    // A reference to one shared instance, which is why SetUp and TearDown both call reset.
    AudioSession &session = AudioSession::sharedInstance();
    void SetUp() override { session.reset(); }
    void TearDown() override { session.reset(); }

    // Answer and thread of a permission request.
    std::pair<bool, bool> askPermission()
    {
        // Holds the granted flag and whether the callback ran on a thread other than the
        // application's main thread; the lambda captures it by reference, so it lives only while
        // askPermission runs.
        std::promise<std::pair<bool, bool>> answer;
        session.requestRecordPermission([&](bool granted) {
            answer.set_value({granted, QThread::currentThread() != QCoreApplication::instance()->thread()});
        });
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return future.get();
    }
};

// Starts from the reset defaults, SoloAmbient and inactive, then checks that each setter's effect
// and its log entry agree.
TEST_F(AudioSessionTest, KeepsCategoryOptionsAndActivationWithALogOfCalls)
{
    EXPECT_EQ(session.category(), AudioSession::Category::SoloAmbient);
    EXPECT_FALSE(session.isActive());

    EXPECT_TRUE(
        session.setCategory(AudioSession::Category::PlayAndRecord, AudioSession::CategoryOption::DefaultToSpeaker));
    EXPECT_TRUE(session.setActive(true));
    EXPECT_EQ(session.category(), AudioSession::Category::PlayAndRecord);
    EXPECT_EQ(session.categoryOptions(), AudioSession::CategoryOptions(AudioSession::CategoryOption::DefaultToSpeaker));
    EXPECT_TRUE(session.isActive());

    // Setting a category without options clears earlier options, so after Record the options
    // compare equal to an empty set.
    session.setCategory(AudioSession::Category::Playback);
    session.setCategory(AudioSession::Category::Record);
    EXPECT_EQ(session.category(), AudioSession::Category::Record);
    EXPECT_EQ(session.categoryOptions(), AudioSession::CategoryOptions());

    // Four entries: PlayAndRecord, setActive(true), Playback, Record; setCategoryCount counts
    // three because calls with and without options both count.
    const auto calls = session.calls();
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0].kind, AudioSession::Call::Kind::SetCategory);
    EXPECT_EQ(calls[0].category, AudioSession::Category::PlayAndRecord);
    EXPECT_EQ(calls[1].kind, AudioSession::Call::Kind::SetActive);
    EXPECT_TRUE(calls[1].active);
    EXPECT_EQ(calls[2].category, AudioSession::Category::Playback);
    EXPECT_EQ(session.setCategoryCount(), 3);
    EXPECT_EQ(session.setActiveCount(), 1);
}

TEST_F(AudioSessionTest, PermissionIsAnsweredOnAnotherThread)
{
    auto provider = std::make_shared<FakeAudioInputProvider>(FakeAudioInputOptions{});
    home.env().set<AudioInputProvider>(provider);
    auto [granted, elsewhere] = askPermission();
    EXPECT_TRUE(granted);
    EXPECT_TRUE(elsewhere);

    // Only the RecordPermission is replaced here and the provider stays installed, yet the answer
    // turns to denied and still arrives off the main thread.
    home.env().set<RecordPermission>(std::make_shared<FakeRecordPermission>());
    std::tie(granted, elsewhere) = askPermission();
    EXPECT_FALSE(granted);
    EXPECT_TRUE(elsewhere);
}

TEST_F(AudioSessionTest, WithoutACaptureDeviceTheSystemRefuses)
{
    auto provider = std::make_shared<FakeAudioInputProvider>(FakeAudioInputOptions{});
    home.env().set<AudioInputProvider>(provider);
    // With the provider reporting no input, the request is refused; turning input back on makes
    // the same request succeed.
    provider->setInputAvailable(false);
    EXPECT_FALSE(askPermission().first);
    provider->setInputAvailable(true);
    EXPECT_TRUE(askPermission().first);
}

TEST_F(AudioSessionTest, InputAvailabilityComesFromTheProvider)
{
    auto provider = std::make_shared<FakeAudioInputProvider>(FakeAudioInputOptions{});
    home.env().set<AudioInputProvider>(provider);
    EXPECT_TRUE(session.isInputAvailable());
    provider->setInputAvailable(false);
    EXPECT_FALSE(session.isInputAvailable());
    // current() hands back the very shared pointer installed through the environment.
    EXPECT_EQ(AudioInputProvider::current(), provider);
}

} // namespace
