/*
 * Tests modal presentation and alerts in the window. Screens record their callbacks into log, and
 * isAbove decides stacking by comparing positions among the window's layer widgets or, within one
 * layer, among that layer's children. The tests cover full-screen and form-sheet modals,
 * presenting from inside a navigation stack, alerts asked for before a window exists, one-shot
 * action taps, text fields, plain-text labels, the lock layer over alerts, stacked alerts and
 * teardown with the window. They also cover the index-based AlertView and ProgressAlert.
 * AlertController keeps static topAlert and presentedAlerts state that these tests read directly.
 */
#include "UiFixture.h"

#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/AlertView.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/ProgressAlert.h"
#include "platform/ui/look/Screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

using namespace uitest;

namespace {

class PresentationTest : public UiTest {
protected:
    void showRoot()
    {
        root = new RecordingScreen("root", &log);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // log is cleared so that tests see only what happens after the root has appeared.
        log.clear();
    }
    // True when a is drawn above b inside the window (their top-level layer order decides).
    bool isAbove(QWidget *a, QWidget *b)
    {
        // Climbs each widget up to its ancestor whose parent is the window, which is its layer.
        QWidget *la = a, *lb = b;
        while (la->parentWidget() && la->parentWidget() != window.get())
            la = la->parentWidget();
        while (lb->parentWidget() && lb->parentWidget() != window.get())
            lb = lb->parentWidget();
        if (la == lb) { // same layer: compare order among the layer's children
            QWidget *ca = a, *cb = b;
            while (ca->parentWidget() != la)
                ca = ca->parentWidget();
            while (cb->parentWidget() != la)
                cb = cb->parentWidget();
            // Qt keeps sibling widgets in stacking order, so a later index in children() is drawn
            // above an earlier one.
            const QObjectList kids = la->children();
            return kids.indexOf(ca) > kids.indexOf(cb);
        }
        // The same index rule applies to the layers among the window's children.
        const QObjectList layers = window->children();
        return layers.indexOf(la) > layers.indexOf(lb);
    }
    RecordingScreen *root = nullptr;
};

TEST_F(PresentationTest, FullScreenModalCoversThePresenterAndDismissRestoresIt)
{
    showRoot();
    auto *sheet = new RecordingScreen("sheet", &log);
    bool presented = false;
    // The test expects the completion to have run by the time this call returns.
    root->presentViewController(sheet, true, [&] { presented = true; });
    EXPECT_TRUE(presented);
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), root);
    EXPECT_EQ(window->topViewController(), sheet);
    EXPECT_TRUE(sheet->view()->isVisible());
    EXPECT_TRUE(isAbove(sheet->view(), root->view()));
    // The sheet loads first, then the will- callbacks come with root before sheet, then the did-
    // callbacks in the same order.
    EXPECT_EQ(log, QStringList({"sheet:didLoad", "root:willDisappear", "sheet:willAppear", "root:didDisappear",
                                "sheet:didAppear"}));

    log.clear();
    QPointer<ui::ViewController> guard = sheet;
    bool dismissed = false;
    sheet->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(root->view()->isVisible());
    // Dismissal uses a different order from presenting: root's willAppear comes before the sheet's
    // willDisappear.
    EXPECT_EQ(log, QStringList({"root:willAppear", "sheet:willDisappear", "sheet:didDisappear", "root:didAppear"}));
    ui::Testing::processEvents();
    // The dismissed sheet is deleted later, so the guard is null only after processEvents.
    EXPECT_TRUE(guard.isNull());
}

TEST_F(PresentationTest, PresentingFromAScreenInAStackPresentsFromTheTop)
{
    showRoot();
    auto *nav = new ui::NavigationController(new RecordingScreen("inner", &log));
    root->presentViewController(nav, false);
    auto *child = nav->topViewController();
    auto *second = new RecordingScreen("second", &log);
    child->presentViewController(second, false);
    // Presenting from the inner screen lands on its navigation controller, which then holds the
    // modal slot.
    EXPECT_EQ(nav->presentedViewController(), second);
    EXPECT_EQ(window->topViewController(), second);
    // Dismissing from the root takes both away.
    root->dismissViewController(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ui::Testing::processEvents();
    EXPECT_EQ(window->topViewController(), root);
}

TEST_F(PresentationTest, FormSheetIsACentredPanelOnTheTablet)
{
    // The idiom must be set before the window is built, because the new window takes the 768×1024
    // size checked below. It is cleared at the end so that later tests get the default.
    qputenv("MURMELO_IDIOM", "pad");
    window = std::make_unique<ui::Window>();
    showRoot();
    EXPECT_EQ(window->size(), QSize(768, 1024));
    auto *sheet = new RecordingScreen("sheet", &log);
    sheet->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    root->presentViewController(sheet, false);
    const QRect panel = sheet->view()->geometry();
    EXPECT_LT(panel.width(), 768);
    // The panel is centred horizontally in whatever widget holds it, and is narrower than the
    // 768-wide window.
    EXPECT_EQ(panel.center().x(), sheet->view()->parentWidget()->rect().center().x());
    EXPECT_TRUE(root->view()->isVisible()) << "the presenter stays visible behind a sheet";
    // The presenter gets no willDisappear because it stays visible.
    EXPECT_FALSE(log.contains("root:willDisappear"));
    qunsetenv("MURMELO_IDIOM");
}

TEST_F(PresentationTest, AlertOverAModalSheetIsAboveIt)
{
    showRoot();
    auto *sheet = new RecordingScreen("sheet", &log);
    root->presentViewController(sheet, false);
    auto *alert = ui::AlertController::create("Title", "Message");
    alert->addAction(ui::AlertAction("Ok", ui::AlertAction::Style::Cancel));
    // root already presents sheet, yet the alert still goes above it in its own layer, as isAbove
    // confirms.
    root->presentViewController(alert, true);
    ASSERT_EQ(ui::AlertController::topAlert(), alert);
    EXPECT_TRUE(alert->isOnScreen());
    EXPECT_TRUE(isAbove(alert->view(), sheet->view()));
    EXPECT_EQ(root->presentedViewController(), sheet) << "an alert does not take the modal slot";
}

TEST_F(PresentationTest, AlertAskedBeforeTheWindowShowsAppearsOnceItShows)
{
    // With a window not yet shown, and with no window at all.
    for (bool windowFirst : {true, false}) {
        SCOPED_TRACE(windowFirst ? "window exists" : "no window yet");
        // The window is dropped first, so in the second pass no window exists when show is called.
        window.reset();
        if (windowFirst)
            window = std::make_unique<ui::Window>();
        auto *alert = ui::AlertController::create("network_alert_title", "network_alert_message");
        alert->addAction(ui::AlertAction("Ok", ui::AlertAction::Style::Cancel));
        alert->show();
        EXPECT_EQ(ui::AlertController::topAlert(), alert);
        // Until a window is key and visible, the alert counts as top but is not on screen.
        EXPECT_FALSE(alert->isOnScreen());
        if (!windowFirst)
            window = std::make_unique<ui::Window>();
        window->setRootViewController(new ui::ViewController);
        window->makeKeyAndVisible();
        EXPECT_TRUE(alert->isOnScreen());
        // tapAction reports whether the tap was taken. It gives false for an unknown title or for
        // an alert that is already going away, as tested further down.
        ASSERT_TRUE(alert->tapAction("Ok"));
        ui::Testing::processEvents();
        EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
    }
}

TEST_F(PresentationTest, TappingAnActionDismissesFirstThenRunsItsHandlerOnce)
{
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "instant");
        ui::Animations::setEnabled(animated);
        showRoot();
        auto *alert = ui::AlertController::create("zwview_UnzipAlert_title", "zwview_UnzipAlert_message");
        int yes = 0, no = 0;
        // This starts true, so the check fails unless the handler runs and finds the alert already
        // gone from presentedAlerts.
        bool presentedDuringHandler = true;
        alert->addAction(ui::AlertAction("alert_btnYes", ui::AlertAction::Style::Default, [&] {
            ++yes;
            presentedDuringHandler = ui::AlertController::presentedAlerts().contains(alert);
        }));
        alert->addAction(ui::AlertAction("alert_btnNo", ui::AlertAction::Style::Cancel, [&] { ++no; }));
        root->presentViewController(alert, true);
        ui::Testing::waitForAnimations();

        EXPECT_FALSE(alert->tapAction("missing"));
        QPushButton *yesButton = alert->button("alert_btnYes");
        ASSERT_NE(yesButton, nullptr);
        yesButton->click();
        yesButton->click(); // a second tap while it goes away does nothing
        // Once dismissal has begun, the other action is refused as well.
        EXPECT_FALSE(alert->tapAction("alert_btnNo"));
        ui::Testing::waitForAnimations();
        EXPECT_EQ(yes, 1);
        EXPECT_EQ(no, 0);
        // The handler saw the alert already gone from the list, so dismissal comes before the
        // handler.
        EXPECT_FALSE(presentedDuringHandler);
        EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
        ui::Testing::processEvents();
    }
}

TEST_F(PresentationTest, TextFieldContentsReachTheHandler)
{
    showRoot();
    auto *alert = ui::AlertController::create("New folder", QString());
    // The configuration callback gets the new field and sets its placeholder and starting text.
    alert->addTextField([](QLineEdit *field) {
        field->setPlaceholderText("Folder name");
        field->setText("Untitled");
    });
    QString received;
    alert->addAction(ui::AlertAction("savebtn", ui::AlertAction::Style::Default,
                                     [&] { received = alert->textFields().value(0)->text(); }));
    alert->addAction(ui::AlertAction("cancelbtn", ui::AlertAction::Style::Cancel));
    alert->setPreferredAction("savebtn");
    root->presentViewController(alert, false);

    ASSERT_EQ(alert->textFields().size(), 1);
    QLineEdit *field = alert->textFields().first();
    EXPECT_EQ(field->placeholderText(), "Folder name");
    EXPECT_EQ(field->text(), "Untitled");
    field->setText("Interviews");
    ASSERT_TRUE(ui::Testing::tapAlertAction("savebtn"));
    EXPECT_EQ(received, "Interviews");
}

TEST_F(PresentationTest, AlertTextsAreNeverReadAsMarkup)
{
    showRoot();
    auto *alert = ui::AlertController::create("<i>Dropbox</i>", "Download <b>take</b>.m4a?");
    alert->addAction(ui::AlertAction("Yes"));
    root->presentViewController(alert, false);
    for (const char *name : {"alertTitle", "alertMessage"}) {
        auto *label = alert->view()->findChild<QLabel *>(name);
        ASSERT_TRUE(label) << name;
        // With PlainText, tags in the strings are shown literally, which the exact text check
        // below confirms.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(alert->view()->findChild<QLabel *>("alertMessage")->text(), "Download <b>take</b>.m4a?");
}

TEST_F(PresentationTest, LockLayerIsAboveAlerts)
{
    showRoot();
    auto *alert = ui::AlertController::create("Title", QString());
    alert->addAction(ui::AlertAction("Ok"));
    // The alert is shown on its own, with no presenting screen.
    alert->show(false);
    auto *lock = new QWidget;
    window->setLockWidget(lock);
    EXPECT_TRUE(lock->isVisible());
    // The lock widget fills the whole window.
    EXPECT_EQ(lock->geometry(), window->rect());
    EXPECT_TRUE(isAbove(lock, alert->view()));
    lock->hide();
    EXPECT_FALSE(window->layer(ui::Window::Layer::Lock)->isVisible()) << "a hidden lock lets the app through";
    // The lock is detached from the window before the test deletes it.
    window->setLockWidget(nullptr);
    delete lock;
}

TEST_F(PresentationTest, NewestAlertIsOnTopAndTheOneBelowReturns)
{
    showRoot();
    auto *first = ui::AlertController::create("first", QString());
    first->addAction(ui::AlertAction("Ok"));
    auto *second = ui::AlertController::create("second", QString());
    second->addAction(ui::AlertAction("Ok"));
    first->show(false);
    second->show(false);
    // presentedAlerts lists alerts oldest first, and only the last one is on screen.
    EXPECT_EQ(ui::AlertController::presentedAlerts(), (QList<ui::AlertController *>{first, second}));
    EXPECT_TRUE(second->isOnScreen());
    EXPECT_FALSE(first->isOnScreen());
    ASSERT_TRUE(second->tapAction("Ok"));
    // Tapping the top alert dismisses it and brings back the one beneath.
    EXPECT_EQ(ui::AlertController::topAlert(), first);
    EXPECT_TRUE(first->isOnScreen());
    first->dismiss(false);
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

TEST_F(PresentationTest, AlertsGoWithTheirWindowWhileItIsDestroyed)
{
    showRoot();
    QPointer<ui::AlertController> shown = ui::AlertController::create("shown", QString());
    shown->addAction(ui::AlertAction("Ok"));
    shown->show(false);
    QPointer<ui::AlertController> below = ui::AlertController::create("below", QString());
    root->presentViewController(below, false);
    QPointer<ui::AlertController> closing = ui::AlertController::create("closing", QString());
    closing->show(false);
    closing->dismiss(false); // deleted later
    ASSERT_TRUE(shown && below);

    window.reset(); // each alert is destroyed while the window is half gone
    ui::Testing::processEvents();
    // All three are gone once events run: the one shown on its own, the one presented from root,
    // and the one already dismissing.
    EXPECT_FALSE(shown);
    EXPECT_FALSE(below);
    EXPECT_FALSE(closing);
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

TEST_F(PresentationTest, IndexedAlertViewReportsButtonIndexes)
{
    showRoot();
    struct Case {
        QString cancel;
        QStringList others;
        QString tap;
        int expected;
    };
    // With a cancel title, cancel is index 0 and the other titles follow from 1, so No gives 2.
    // Without a cancel title the other titles start at 0, so Yes gives 0.
    const Case cases[] = {
        {"Cancel", {"Yes", "No"}, "Cancel", 0},
        {"Cancel", {"Yes", "No"}, "No", 2},
        {QString(), {"Yes", "No"}, "Yes", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tap.toStdString());
        // No case expects -2, so a callback that never runs makes the check fail.
        int clicked = -2;
        auto *alertView = new ui::AlertView(
            "Title", "Message", [&](int index) { clicked = index; }, c.cancel, c.others);
        alertView->show(false);
        ASSERT_NE(ui::AlertController::topAlert(), nullptr);
        ASSERT_TRUE(ui::AlertController::topAlert()->tapAction(c.tap));
        EXPECT_EQ(clicked, c.expected);
        ui::Testing::processEvents();
    }
}

TEST_F(PresentationTest, ProgressAlertShowsProgressWithoutButtons)
{
    showRoot();
    ui::ProgressAlert progress("Uploading", "Uploading");
    progress.setVerticalScale(3);
    progress.show(false);
    ui::AlertController *alert = ui::AlertController::topAlert();
    ASSERT_EQ(alert, progress.alert());
    // A progress alert holds no actions at all.
    EXPECT_TRUE(alert->actions().isEmpty());
    EXPECT_EQ(progress.progressBar()->size(), QSize(200, 20));
    progress.setProgress(0.456f);
    progress.setMessage("Uploading 46%");
    EXPECT_EQ(alert->message(), "Uploading 46%");
    // Progress is scaled by a thousand here: 0.456 shows as bar value 456.
    EXPECT_EQ(progress.progressBar()->value(), 456);
    progress.dismiss(false);
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
    progress.setProgress(1.0f); // after dismissal: harmless
}

} // namespace
