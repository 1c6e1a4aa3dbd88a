/*
 * Shared UI test fixtures: a ViewController subclass that logs its lifecycle calls into a
 * QStringList, and a test base with a temporary environment, animations off and one window. Each
 * RecordingScreen gets a pointer to the fixture's log, so a test can compare the interleaved order
 * of calls across several screens.
 */
#pragma once

#include "support/TestEnvironment.h"

#include "platform/ui/look/Animations.h"
#include "platform/ui/testing/Testing.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/app/Window.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace uitest {

// A screen that records its appearance routine into a shared log.
class RecordingScreen : public ui::ViewController {
public:
    RecordingScreen(const QString &name, QStringList *log)
        : m_name(name)
        , m_log(log)
    {
        setObjectName(name);
    }
    // Logs before forwarding, so the entry precedes anything the base class does.
    void viewWillAppear(bool animated) override
    {
        add("willAppear");
        ViewController::viewWillAppear(animated);
    }
    void viewDidAppear(bool animated) override
    {
        add("didAppear");
        ViewController::viewDidAppear(animated);
    }
    void viewWillDisappear(bool animated) override
    {
        add("willDisappear");
        ViewController::viewWillDisappear(animated);
    }
    void viewDidDisappear(bool animated) override
    {
        add("didDisappear");
        ViewController::viewDidDisappear(animated);
    }

protected:
    // Only logs and does not forward to the base class, unlike the appearance hooks.
    void viewDidLoad() override { add("didLoad"); }

private:
    // Entries read name:event, for example first:willAppear; m_log must outlive the screen.
    void add(const char *what) { m_log->append(m_name + QLatin1Char(':') + QLatin1String(what)); }
    QString m_name;
    QStringList *m_log;
};

// Temporary home, no animations, one window.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Animations are switched off before the window exists.
        ui::Animations::setEnabled(false);
        window = std::make_unique<ui::Window>();
    }
    void TearDown() override
    {
        window.reset();
        ui::Testing::processEvents();
        // Switched off again in case a test turned animations on.
        ui::Animations::setEnabled(false);
    }

    testsupport::TestEnvironment env;
    std::unique_ptr<ui::Window> window;
    QStringList log;
};

} // namespace uitest
