/*
 * Drives a PanGestureRecognizer on a plain 100×100 widget by sending synthetic mouse events
 * straight to that widget. Each action signal is recorded in seen, together with the recognizer's
 * state and translation at that moment. The tests cover the start threshold, how translation
 * builds up and is reset, the end and the return to Possible, refusal through shouldBegin, and
 * cancelling by disabling the recognizer.
 */
#include "platform/ui/controls/PanGestureRecognizer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using ui::PanGestureRecognizer;
using State = PanGestureRecognizer::State;

namespace {

struct Seen {
    State state;
    QPointF translation;
};

class PanGestureTest : public ::testing::Test {
protected:
    PanGestureTest()
        : pan(new PanGestureRecognizer(&view))
    {
        view.resize(100, 100);
        QObject::connect(pan, &PanGestureRecognizer::action, [this](PanGestureRecognizer *r) {
            seen.push_back({r->state(), r->translation()});
        });
    }
    // The local and global positions are the same point. buttons defaults to the left button held,
    // as in a drag. Release passes NoButton because nothing is held after it.
    void send(QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::NoButton,
              Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent e(type, QPointF(global), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    void press(QPoint p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton); }
    void move(QPoint p) { send(QEvent::MouseMove, p); }
    void release(QPoint p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

    QWidget view;
    PanGestureRecognizer *pan;
    std::vector<Seen> seen;
};

TEST_F(PanGestureTest, BeginsAfterTheHysteresisAndReportsTranslationUntilRelease)
{
    press({10, 10});
    move({12, 11}); // under 4 points: nothing yet
    EXPECT_TRUE(seen.empty());
    move({15, 11});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].state, State::Began);
    EXPECT_EQ(seen[0].translation, QPointF(5, 1)); // nothing of the way is lost

    move({20, 12});
    EXPECT_EQ(seen.back().state, State::Changed);
    EXPECT_EQ(seen.back().translation, QPointF(10, 2));
    // Resetting the translation makes the next report relative to the current point: moving from
    // 20,12 to 23,12 gives 3,0.
    pan->setTranslation({});
    move({23, 12});
    EXPECT_EQ(seen.back().translation, QPointF(3, 0));
    release({23, 12});
    EXPECT_EQ(seen.back().state, State::Ended);
    // After Ended, the recognizer is back in Possible and ready for the next press.
    EXPECT_EQ(pan->state(), State::Possible);
    EXPECT_EQ(seen.size(), 4u);

    // Moves without a press are no pan.
    move({40, 40});
    // A move with no button pressed adds nothing to seen.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(PanGestureTest, TheDelegateCanRefuseAPressAndDisablingCancels)
{
    pan->shouldBegin = [](PanGestureRecognizer *r) { return std::abs(r->velocity().x()) > std::abs(r->velocity().y()); };
    press({10, 10});
    // The refusal lasts for the whole press, so the later horizontal move to 40,20 still reports
    // nothing.
    move({11, 20}); // mostly vertical: refused for this press
    move({40, 20});
    release({40, 20});
    EXPECT_TRUE(seen.empty());

    press({10, 10});
    move({20, 11});
    ASSERT_EQ(seen.size(), 1u);
    pan->setEnabled(false);
    // Disabling mid-pan reports Cancelled at once. The later move and the release add nothing,
    // which leaves two entries.
    EXPECT_EQ(seen.back().state, State::Cancelled);
    move({30, 11});
    release({30, 11});
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
