#pragma once

#include "cloud/LoadViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace doctest {

inline QString tr(const char *id)
{
    return foundation::localized(id);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QString fixture(const QString &name)
{
    return QStringLiteral(MURMELO_SOURCE_DIR "/tests/fixtures/pdf/") + name;
}

class BytesDelegate : public LoadViewDelegate {
public:
    QByteArray bytes = QByteArrayLiteral("%PDF-1.4 new");
    QByteArray dataToSave() override { return bytes; }
};

// A shown window with a navigation stack; the list is pushed onto it.
class DocumentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool loaded = foundation::loadLocalizationTable();
        (void)loaded;
        ui::Testing::disableAnimations();
        ui::TableView::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        while (ui::AlertController *alert = ui::AlertController::topAlert())
            alert->dismiss(false);
        window.reset();
        ui::Testing::processEvents();
    }
    // A container folder with its Documents.
    QString useContainer()
    {
        const QString container = home.root() + QStringLiteral("/container");
        QDir().mkpath(container + QStringLiteral("/Documents"));
        home.env().containerDir = container;
        return container + QStringLiteral("/Documents");
    }
    void open(bool saveAs)
    {
        window = std::make_unique<ui::Window>();
        window->resize(320, 480);
        nav = new ui::NavigationController(new ui::ViewController);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        list = new LoadViewController;
        list->setIsSaveAs(saveAs);
        list->setDelegate(&delegate);
        nav->pushViewController(list, true);
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        ui::Animations::waitForIdle(1000);
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (int i = 0; i < list->rowCount(); ++i)
            names << list->rowName(i);
        return names;
    }
    void type(const QString &text)
    {
        list->textField()->clear();
        QTest::keyClicks(list->textField(), text);
    }
    ui::AlertController *alert() { return ui::AlertController::topAlert(); }
    // Taps the top alert's button; answers its title.
    QString answer(const QString &button)
    {
        ui::AlertController *a = alert();
        if (!a)
            return QString();
        const QString title = a->title();
        EXPECT_TRUE(a->tapAction(button)) << button.toStdString();
        settle();
        return title;
    }

    testsupport::TestEnvironment home;
    BytesDelegate delegate;
    std::unique_ptr<ui::Window> window;
    ui::NavigationController *nav = nullptr;
    QPointer<LoadViewController> list;
};

} // namespace doctest
