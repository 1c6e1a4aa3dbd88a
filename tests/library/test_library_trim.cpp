// Trimming a recording from the library: the trim screen over the folder, a thumb dragged,
// Save, and the copy listed beside the untouched source.
#include "LibraryScreenFixture.h"

#include "audio/AudioTrimmerViewController.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/testing/Testing.h"
#include "support/AudioFixtures.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTest>

namespace librarytest {
namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void dragBy(QWidget *w, int dx)
{
    const QPoint start = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    auto send = [w](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i)
        send(QEvent::MouseMove, start + QPoint(dx * i / 5, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
}

TEST_F(LibraryScreenTest, TrimmingARecordingListsTheCopyAndKeepsTheSource)
{
    env->env().set<media::AudioOutputProvider>(std::make_shared<media::CaptureAudioOutputProvider>());
    env->setNow(QDateTime(QDate(2026, 12, 14), QTime(9, 30, 0), Qt::UTC));
    const QString source = addRecording("take.wav", "take.wav");
    const QByteArray before = bytesOf(source);
    openRoot();

    // Swipe the row and tap its trim button.
    ui::SwipeTableCell *cell = ui::testing::swipeRow(table(), rowNamed("take.wav"), ui::SwipeDirection::RightToLeft);
    ASSERT_NE(cell, nullptr);
    settle();
    int trim = -1;
    for (int i = 0; i < cell->rightButtons().size(); ++i)
        if (cell->rightButtons()[i]->objectName() == "swipeTrim")
            trim = i;
    ASSERT_GE(trim, 0);
    ASSERT_TRUE(ui::testing::tapSwipeButton(cell, ui::SwipeDirection::RightToLeft, trim));
    settle();
    QPointer<AudioTrimmerViewController> trimmer = qobject_cast<AudioTrimmerViewController *>(nav->presentedViewController());
    ASSERT_NE(trimmer, nullptr);
    ASSERT_TRUE(trimmer->view()->isVisible());

    auto *left = trimmer->outlet<QWidget>("imgViewLeftThumb");
    dragBy(left, 100);
    const double selection = trimmer->audioTrimEndTime() - trimmer->audioTrimStartTime();
    ASSERT_GT(trimmer->audioTrimStartTime(), 0.8);

    ASSERT_TRUE(ui::Testing::clickButton("Save", trimmer->view()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return trimmer.isNull(); }, 30000));
    settle();

    const QString copy = env->doc("Trim_2026_Dec_14_09_30_00.wav");
    ASSERT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(allRowNames().join("|").contains("Trim_2026_Dec_14_09_30_00")) << allRowNames().join("|").toStdString();
    EXPECT_EQ(bytesOf(source), before);
    EXPECT_NEAR(testsupport::probe(copy).duration, selection, 0.001);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

} // namespace
} // namespace librarytest
