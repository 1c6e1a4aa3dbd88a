/*
 * Presents alerts and action sheets as a dimming overlay that holds one panel, placed on a
 * window's alerts layer. A process-wide list of guarded pointers records every presented alert in
 * presentation order, and restack uses it so that only the newest presented alert of each window
 * is shown. loadView builds the panel once, and refreshTexts and rebuildButtons redo labels and
 * buttons from stored state whenever that state changes; before the view exists they return at
 * once. A button click goes to tapAction, which starts the dismissal and runs the action's handler
 * from its completion, after the alert is hidden, restacked and scheduled for deletion. Keys, and
 * clicks on a sheet, reach the controller through an event filter on the overlay.
 */
#include "platform/ui/presentation/AlertController.h"

#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/app/Window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

namespace ui {

namespace {

// Registry of presented alerts, oldest first; entries turn null when a controller is deleted
// without being dismissed, so every scan prunes first.
QList<QPointer<AlertController>> &presented()
{
    static QList<QPointer<AlertController>> alerts;
    return alerts;
}

void prune()
{
    presented().removeIf([](const QPointer<AlertController> &a) { return a.isNull(); });
}

// Dims what is below and holds the alert's panel.
class AlertOverlay : public QWidget {
public:
    AlertOverlay(bool sheet)
        : m_sheet(sheet)
    {
        setObjectName(QStringLiteral("alertOverlay"));
    }
    // Set by loadView; place does nothing while it is null.
    QFrame *panel = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
    }
    // The panel's geometry depends on the overlay's size, so it is placed again whenever that
    // changes or the overlay appears.
    void resizeEvent(QResizeEvent *) override { place(); }
    void showEvent(QShowEvent *) override { place(); }

public:
    // A sheet is the overlay width minus 16, capped at 420, and sits 8 px above the bottom; an
    // alert is 270 wide and centred; neither goes below 100. Example: a sheet on a 300-wide
    // overlay gets min(284, 420) = 284 and x = (300 - 284) / 2 = 8. The height comes from
    // heightForWidth when that is positive, else from sizeHint; y is clamped at 0 and the height
    // at the overlay's, so a tall panel is cut off rather than pushed above the top.
    void place()
    {
        if (!panel)
            return;
        const int width = m_sheet ? qMin(this->width() - 16, 420) : 270;
        panel->setFixedWidth(qMax(width, 100));
        const int height = panel->heightForWidth(panel->width()) > 0 ? panel->heightForWidth(panel->width())
                                                                     : panel->sizeHint().height();
        const int x = (this->width() - panel->width()) / 2;
        const int y = m_sheet ? this->height() - height - 8 : (this->height() - height) / 2;
        panel->setGeometry(x, qMax(0, y), panel->width(), qMin(height, this->height()));
    }

private:
    bool m_sheet;
};

// Dynamic property under which rebuildButtons stores each button's index in m_actions.
const char *const kActionProperty = "ui_alertAction";

} // namespace

// Builds no widgets; the view is made lazily by loadView.
AlertController::AlertController(const QString &title, const QString &message, Style style, QObject *parent)
    : ViewController(parent)
    , m_style(style)
    , m_title(title)
    , m_message(message)
{
}

// Leaves the registry, then queues a restack so that the alert below this one shows; the queued
// call is guarded because the window may be gone by the time it runs.
AlertController::~AlertController()
{
    prune();
    presented().removeAll(QPointer<AlertController>(this));
    // Not while the window itself goes (its children are deleted once it is only a QWidget).
    if (auto *window = qobject_cast<Window *>(m_window.data()))
        QMetaObject::invokeMethod(
            window,
            [w = QPointer<Window>(window)] {
                if (w) {
                    AlertController::restack(w);
                }
            },
            Qt::QueuedConnection);
}

// Has no parent; attachTo parents it to the window it is presented on.
AlertController *AlertController::create(const QString &title, const QString &message, Style style)
{
    return new AlertController(title, message, style);
}

void AlertController::setTitle(const QString &title)
{
    m_title = title;
    // Updates the label only when the view exists; otherwise loadView picks up the stored text.
    refreshTexts();
}

void AlertController::setMessage(const QString &message)
{
    m_message = message;
    refreshTexts();
}

void AlertController::addAction(const AlertAction &action)
{
    // Every button is rebuilt, so ordering and Cancel placement are recomputed for the whole list.
    m_actions << action;
    rebuildButtons();
}

void AlertController::setPreferredAction(const QString &title)
{
    // Matched by title: it makes that button bold and is what Return taps.
    m_preferred = title;
    rebuildButtons();
}

void AlertController::addTextField(std::function<void(QLineEdit *)> configure)
{
    // Ignored for action sheets.
    if (m_style != Style::Alert)
        return;
    // Kept so that loadView can create the field later; when the view already exists, the field is
    // made at once and added to the "alertFields" layout, which takes ownership of it.
    m_fieldConfigs << std::move(configure);
    if (isViewLoaded()) {
        auto *field = new QLineEdit;
        field->setObjectName(QStringLiteral("alertTextField%1").arg(m_fields.size()));
        if (m_fieldConfigs.last())
            m_fieldConfigs.last()(field);
        m_fields << field;
        if (auto *layout = view()->findChild<QBoxLayout *>(QStringLiteral("alertFields")))
            layout->addWidget(field);
    }
}

QList<QLineEdit *> AlertController::textFields()
{
    // Forces loadView so that fields stored as configurations exist; fields already deleted are
    // skipped.
    view();
    QList<QLineEdit *> out;
    for (const auto &field : std::as_const(m_fields))
        if (field)
            out << field.data();
    return out;
}

void AlertController::setAccessoryWidget(QWidget *widget)
{
    // The alert owns its accessory: a replaced one is deleted later, but setting the same widget
    // again keeps it.
    if (m_accessory && m_accessory != widget)
        m_accessory->deleteLater();
    m_accessory = widget;
    if (isViewLoaded() && widget)
        if (auto *layout = view()->findChild<QBoxLayout *>(QStringLiteral("alertAccessory")))
            layout->addWidget(widget, 0, Qt::AlignHCenter);
}

// Builds overlay, panel and a vertical layout of title, message, fields, accessory and a button
// box. Later code finds these children by object name, so the names must match those used by
// refreshTexts, rebuildButtons, addTextField and setAccessoryWidget.
void AlertController::loadView()
{
    auto *overlay = new AlertOverlay(m_style == Style::ActionSheet);
    overlay->setObjectName(QStringLiteral("alert"));
    auto *panel = new QFrame(overlay);
    panel->setObjectName(QStringLiteral("alertPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#alertPanel { background: #2a2a2c; border-radius: 12px; }"
                                        "QLabel { color: white; background: transparent; }"
                                        "QLineEdit { background: #1c1c1e; color: white; border: 1px solid #3a3a3c; "
                                        "border-radius: 5px; padding: 4px; }"));
    overlay->panel = panel;
    auto *layout = new QVBoxLayout(panel);
    // The bottom margin is 0 because the button layout adds its own 8 px below the buttons.
    layout->setContentsMargins(16, 18, 16, 0);
    layout->setSpacing(6);

    // Texts often carry names from outside (files, services): never read as markup.
    auto *title = new QLabel(panel);
    title->setObjectName(QStringLiteral("alertTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(17);
    title->setFont(titleFont);
    auto *message = new QLabel(panel);
    message->setObjectName(QStringLiteral("alertMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(message);

    auto *fields = new QVBoxLayout;
    fields->setObjectName(QStringLiteral("alertFields"));
    layout->addLayout(fields);
    // Creates one field for each stored configuration, in the order they were added.
    for (int i = 0; i < m_fieldConfigs.size(); ++i) {
        auto *field = new QLineEdit(panel);
        field->setObjectName(QStringLiteral("alertTextField%1").arg(i));
        if (m_fieldConfigs[i])
            m_fieldConfigs[i](field);
        m_fields << field;
        fields->addWidget(field);
    }
    auto *accessory = new QVBoxLayout;
    accessory->setObjectName(QStringLiteral("alertAccessory"));
    layout->addLayout(accessory);
    if (m_accessory)
        accessory->addWidget(m_accessory, 0, Qt::AlignHCenter);

    auto *buttons = new QWidget(panel);
    buttons->setObjectName(QStringLiteral("alertButtons"));
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Lets Escape, Return and sheet clicks on the overlay reach eventFilter.
    overlay->installEventFilter(this);
    // Stays hidden until restack picks it as the top alert.
    overlay->hide();
    setView(overlay);
    refreshTexts();
    rebuildButtons();
}

void AlertController::refreshTexts()
{
    if (!isViewLoaded())
        return;
    if (auto *title = view()->findChild<QLabel *>(QStringLiteral("alertTitle"))) {
        title->setText(m_title);
        // An empty title or message hides its label, so it leaves no blank row.
        title->setVisible(!m_title.isEmpty());
    }
    if (auto *message = view()->findChild<QLabel *>(QStringLiteral("alertMessage"))) {
        message->setText(m_message);
        message->setVisible(!m_message.isEmpty());
    }
    static_cast<AlertOverlay *>(view())->place();
}

void AlertController::rebuildButtons()
{
    if (!isViewLoaded())
        return;
    // Absent before loadView has run; nothing is built then.
    auto *box = view()->findChild<QWidget *>(QStringLiteral("alertButtons"));
    if (!box)
        return;
    qDeleteAll(box->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly));
    // A widget holds only one layout, so the old one goes before a new one is installed on the
    // box.
    delete box->layout();

    // Cancel goes last (or first of two side by side), as the platform orders it.
    QList<int> order;
    // Non-Cancel actions keep the order in which they were added; Cancel actions go after them, or
    // in front when an alert has exactly two actions side by side. Example: [OK, Cancel, Later] in
    // a sheet gives [0, 2, 1]; [Delete, Cancel] in an alert gives a row [1, 0].
    for (int i = 0; i < m_actions.size(); ++i)
        if (m_actions[i].style() != AlertAction::Style::Cancel)
            order << i;
    const bool sideBySide = m_style == Style::Alert && m_actions.size() == 2;
    for (int i = 0; i < m_actions.size(); ++i)
        if (m_actions[i].style() == AlertAction::Style::Cancel) {
            if (sideBySide)
                order.prepend(i);
            else
                order << i;
        }

    QBoxLayout *layout = sideBySide ? static_cast<QBoxLayout *>(new QHBoxLayout(box))
                                    : static_cast<QBoxLayout *>(new QVBoxLayout(box));
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(2);
    const QColor tint = Colors::accent();
    for (int i : order) {
        const AlertAction &action = m_actions[i];
        auto *button = new QPushButton(action.title(), box);
        // button() looks buttons up by this name.
        button->setObjectName(action.title());
        button->setProperty(kActionProperty, i);
        button->setEnabled(action.isEnabled());
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(40);
        const bool bold = action.style() == AlertAction::Style::Cancel || action.title() == m_preferred;
        const QColor color = action.style() == AlertAction::Style::Destructive ? QColor(255, 59, 48) : tint;
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                             " border-top: 1px solid #3a3a3c; font-size: 17px; font-weight: %2; }"
                                             "QPushButton:pressed { background: #3a3a3c; }"
                                             "QPushButton:disabled { color: #666; }")
                                  .arg(color.name(), bold ? QStringLiteral("bold") : QStringLiteral("normal")));
        const QString title = action.title();
        // The title is captured rather than the index: tapAction resolves it when clicked, so with
        // duplicate titles the first matching action runs.
        connect(button, &QPushButton::clicked, this, [this, title] { tapAction(title); });
        layout->addWidget(button);
    }
    static_cast<AlertOverlay *>(view())->place();
}

QPushButton *AlertController::button(const QString &title) const
{
    if (!isViewLoaded())
        return nullptr;
    // With duplicate titles this returns the first match; before loadView it returns null.
    return const_cast<AlertController *>(this)->view()->findChild<QPushButton *>(title);
}

void AlertController::show(bool animated)
{
    // A null window means the key window.
    presentOn(nullptr, animated, {});
}

void AlertController::presentOn(Window *window, bool animated, std::function<void()> completion)
{
    // Presenting again while presented or dismissing does nothing; a dismissed controller stays in
    // the dismissing state, so it can never be presented again.
    if (m_presented || m_dismissing)
        return;
    m_presented = true;
    prune();
    presented() << this;
    // When there is no window yet, the alert stays in the registry without one, and adoptPending
    // attaches it later.
    if (!window)
        window = Window::keyWindow();
    if (window)
        attachTo(window);
    // Fades in only when animations are on and the window is showing; the effect is removed once
    // the fade ends.
    if (animated && Animations::enabled() && window && window->isVisible()) {
        auto *effect = new QGraphicsOpacityEffect(view());
        view()->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity");
        fade->setDuration(Animations::fadeDuration());
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        QPointer<QWidget> v = view();
        connect(fade, &QAbstractAnimation::finished, this, [v] {
            if (v)
                v->setGraphicsEffect(nullptr);
        });
        Animations::start(fade);
    }
    // Runs right away, not after the fade.
    if (completion)
        completion();
}

void AlertController::attachTo(Window *window)
{
    m_window = window;
    // Only a parentless controller (as create makes) is re-parented to the window, so it is
    // deleted together with the window.
    if (!parent())
        setParent(window); // goes with the window
    QWidget *layer = window->layer(Window::Layer::Alerts);
    view()->setParent(layer);
    // Covers the whole layer; restack decides whether it is visible.
    view()->setGeometry(layer->rect());
    restack(window);
    // The widget that had focus outside the alert is remembered so that dismissal can give it
    // back.
    QWidget *focus = QApplication::focusWidget();
    if (focus && !view()->isAncestorOf(focus))
        m_previousFocus = focus;
    // The overlay must be able to take focus so that key presses reach the event filter when there
    // is no text field.
    view()->setFocusPolicy(Qt::StrongFocus);
    if (!m_fields.isEmpty() && m_fields.first())
        m_fields.first()->setFocus();
    else
        view()->setFocus();
}

// The top alert is the last presented alert for this window in registry order. Every other alert
// on the window is hidden unless it is dismissing, so a fading alert is not hidden by this.
// Example: A then B on one window shows B and hides A; B leaves the registry when dismissed, so
// the next restack shows A.
void AlertController::restack(Window *window)
{
    prune();
    AlertController *top = nullptr;
    for (const auto &alert : std::as_const(presented()))
        if (alert->m_window == window && alert->m_presented)
            top = alert;
    for (const auto &alert : std::as_const(presented()))
        if (alert->m_window == window && alert->isViewLoaded() && alert != top && !alert->m_dismissing)
            alert->view()->hide();
    if (top) {
        top->view()->show();
        top->view()->raise();
    }
    window->updateLayers();
}

void AlertController::adoptPending(Window *window)
{
    prune();
    // Iterates a copy, because attachTo restacks and prunes the registry.
    const auto alerts = presented();
    // Attaches each presented alert that has no window yet to this one.
    for (const auto &alert : alerts)
        if (alert && alert->m_presented && !alert->m_window)
            alert->attachTo(window);
    restack(window);
}

bool AlertController::isOnScreen() const
{
    // View visibility reflects restack, so an alert covered by a newer one reports false.
    return m_presented && m_window && m_window->isVisible() && isViewLoaded()
           && const_cast<AlertController *>(this)->view()->isVisible();
}

void AlertController::dismiss(bool animated, std::function<void()> completion)
{
    // The completion still runs when there is nothing to dismiss, so callers' continuations are
    // not lost.
    if (!m_presented || m_dismissing) {
        if (completion)
            completion();
        return;
    }
    m_presented = false;
    m_dismissing = true;
    // Leaves the registry at once, so topAlert, presentedAlerts and restack no longer count it.
    presented().removeAll(QPointer<AlertController>(this));
    QPointer<AlertController> self = this;
    QPointer<Window> window = qobject_cast<Window *>(m_window.data());
    // Hides the view, restacks the window so the alert below shows, gives focus back, emits
    // dismissed and schedules deletion; the caller's completion runs even if the controller is
    // already gone.
    auto done = [self, window, completion] {
        if (self) {
            if (self->isViewLoaded())
                self->view()->hide();
            if (window)
                restack(window);
            // The keyboard goes back where it was, when that still shows.
            QWidget *previous = self->m_previousFocus;
            if (previous && previous->isVisible() && previous->isEnabled())
                previous->setFocus(Qt::OtherFocusReason);
            emit self->dismissed();
            self->deleteLater();
        }
        if (completion)
            completion();
    };
    // Fades out only when animations are on, the window is showing and the view exists; otherwise
    // everything finishes synchronously.
    if (animated && Animations::enabled() && window && window->isVisible() && isViewLoaded()) {
        auto *effect = new QGraphicsOpacityEffect(view());
        view()->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity");
        fade->setDuration(Animations::fadeDuration());
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QAbstractAnimation::finished, this, done);
        // The next alert below shows as this one fades.
        Animations::start(fade);
    } else {
        done();
    }
}

// Returns false when the alert is not presented, is dismissing, or has no action with that title;
// only the first action with the title counts, and if it is disabled nothing happens. The handler
// is copied so that it runs from the dismissal's completion, after the alert is gone and
// independent of the controller's lifetime.
bool AlertController::tapAction(const QString &title)
{
    if (!m_presented || m_dismissing)
        return false;
    for (const AlertAction &action : std::as_const(m_actions)) {
        if (action.title() != title)
            continue;
        if (!action.isEnabled())
            return false;
        AlertAction::Handler handler = action.handler();
        dismiss(true, [handler] {
            if (handler)
                handler();
        });
        return true;
    }
    return false;
}

bool AlertController::eventFilter(QObject *watched, QEvent *event)
{
    // Escape consumes the key only when closeAsCancel actually did something.
    if (isViewLoaded() && watched == view() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            return closeAsCancel();
        } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // When a preferred title is set but matches no action, nothing else is tried.
            if (!m_preferred.isEmpty())
                return tapAction(m_preferred);
            QList<QString> defaults;
            for (const AlertAction &action : std::as_const(m_actions))
                if (action.style() != AlertAction::Style::Cancel)
                    defaults << action.title();
            // Without a preferred action, Return taps only a lone non-Cancel action: [Cancel, OK]
            // taps OK, [Cancel, A, B] taps nothing.
            if (defaults.size() == 1)
                return tapAction(defaults.first());
        }
    }
    // A click on a sheet's dimmed surround, outside its panel, closes it as Escape does.
    if (isViewLoaded() && watched == view() && event->type() == QEvent::MouseButtonPress
        && m_style == Style::ActionSheet) {
        auto *overlay = static_cast<AlertOverlay *>(view());
        // The overlay's coordinates match the panel's geometry, since the panel is the overlay's
        // direct child.
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (overlay->panel && !overlay->panel->geometry().contains(at)) {
            closeAsCancel();
            // The click is consumed even when closeAsCancel does nothing.
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}

bool AlertController::closeAsCancel()
{
    // The first Cancel action is tapped, so its handler runs.
    for (const AlertAction &action : std::as_const(m_actions))
        if (action.style() == AlertAction::Style::Cancel)
            return tapAction(action.title());
    // A sheet without Cancel only offers: closing it does nothing else.
    if (m_style != Style::ActionSheet || !m_presented || m_dismissing)
        return false;
    dismiss(true);
    return true;
}

// Scans from the newest end across all windows and skips null entries.
AlertController *AlertController::topAlert()
{
    prune();
    for (auto it = presented().crbegin(); it != presented().crend(); ++it)
        if (*it && (*it)->m_presented)
            return it->data();
    return nullptr;
}

// Dismissing alerts have already left the registry, so they are not listed.
QList<AlertController *> AlertController::presentedAlerts()
{
    prune();
    QList<AlertController *> out;
    for (const auto &alert : std::as_const(presented()))
        if (alert && alert->m_presented)
            out << alert.data();
    return out;
}

} // namespace ui
