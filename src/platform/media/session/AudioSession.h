#pragma once

#include <QFlags>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace media {

// Whether the user lets the application record. An Environment backend; without one the
// system's answer is used.
class RecordPermission {
public:
    virtual ~RecordPermission() = default;
    virtual bool isGranted() = 0;
};

// The desktop asks no one: recording is allowed when the current input provider has a capture
// device; a missing one (none plugged in, no sound server, access refused) is a refusal.
class SystemRecordPermission : public RecordPermission {
public:
    bool isGranted() override;
};

// A permission with a fixed answer, refused unless told otherwise.
class FakeRecordPermission : public RecordPermission {
public:
    explicit FakeRecordPermission(bool granted = false)
        : m_granted(granted)
    {
    }
    bool isGranted() override { return m_granted; }
    void setGranted(bool granted) { m_granted = granted; }

private:
    bool m_granted;
};

// The application's audio session: what it means to do with audio (category and options)
// and whether it is active. Both are kept, with a log of the calls, for anyone to read back.
class AudioSession {
public:
    enum class Category { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };
    enum class CategoryOption {
        None = 0,
        MixWithOthers = 0x1,
        DuckOthers = 0x2,
        AllowBluetooth = 0x4,
        DefaultToSpeaker = 0x8,
    };
    Q_DECLARE_FLAGS(CategoryOptions, CategoryOption)

    struct Call {
        enum class Kind { SetCategory, SetActive } kind;
        Category category = Category::SoloAmbient;
        CategoryOptions options;
        bool active = false;
    };

    static AudioSession &sharedInstance();

    bool setCategory(Category category, CategoryOptions options = {}, QString *error = nullptr);
    bool setActive(bool active, QString *error = nullptr);

    Category category() const;
    CategoryOptions categoryOptions() const;
    bool isActive() const;
    QList<Call> calls() const;
    int setCategoryCount() const;
    int setActiveCount() const;
    // Back to the state of a new process (category SoloAmbient, inactive, no calls).
    void reset();

    // Asks whether recording is allowed; the question is put on the calling thread and
    // callback(granted) runs on another thread.
    void requestRecordPermission(std::function<void(bool granted)> callback);
    // True when a microphone can be opened.
    bool isInputAvailable() const;

private:
    AudioSession() = default;

    mutable std::mutex m_mutex;
    Category m_category = Category::SoloAmbient;
    CategoryOptions m_options;
    bool m_active = false;
    QList<Call> m_calls;
};

} // namespace media

Q_DECLARE_OPERATORS_FOR_FLAGS(media::AudioSession::CategoryOptions)
