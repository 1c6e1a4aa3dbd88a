/*
 * Shared helpers and a screen fixture for the document-list tests. The fixture opens a
 * LoadViewController over a temporary home, with a delegate whose bytes the list saves. The list
 * is built from the environment as it stands when open runs, so a test that needs the cloud source
 * calls useContainer first. rowNames and type then read and drive the shown list.
 */
#pragma once

#include "cloud/LoadViewController.h"
#include "support/ScreenTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace doctest {

using testsupport::tr;

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes, so a comparison with the expected contents
    // fails instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so nested paths such as "sub/y.pdf" can be written directly.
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
    // Tests change bytes before a save; clearing it checks that empty data is refused.
    QByteArray bytes = QByteArrayLiteral("%PDF-1.4 new");
    QByteArray dataToSave() override { return bytes; }
};

// A temporary home and a shown window with a navigation stack; the list is pushed onto it.
class DocumentsTest : public testsupport::ScreenTest {
protected:
    // A container folder with its Documents.
    QString useContainer()
    {
        const QString container = home.root() + QStringLiteral("/container");
        QDir().mkpath(container + QStringLiteral("/Documents"));
        // Setting containerDir is what lets the list offer a cloud source, so open must come after
        // this.
        home.env().containerDir = container;
        return container + QStringLiteral("/Documents");
    }
    void open(bool saveAs)
    {
        showWindow(nullptr, QSize(320, 480));
        list = new LoadViewController;
        list->setIsSaveAs(saveAs);
        list->setDelegate(&delegate);
        nav->pushViewController(list, true);
        settle();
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
    testsupport::TestEnvironment home;
    BytesDelegate delegate;
    QPointer<LoadViewController> list;
};

} // namespace doctest
