#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace ui {

class TableView;

// Pull-to-refresh for a TableView: pulling the content down past kTriggerDistance and letting go
// starts refreshing, shows the spinner above the first row and emits valueChanged. The owner ends
// it with endRefreshing().
class RefreshControl : public QWidget {
    Q_OBJECT
public:
    explicit RefreshControl(QWidget *parent = nullptr);
    ~RefreshControl() override;

    // Called with valueChanged.
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    bool isRefreshing() const { return m_refreshing; }
    // Starts refreshing as a completed pull would: shows the spinner and emits valueChanged.
    // Does nothing while already refreshing.
    void beginRefreshing();
    void endRefreshing();

    void setTintColor(const QColor &color);
    QColor tintColor() const { return m_tint; }

    TableView *tableView() const { return m_table; }

    static constexpr int kHeight = 60;
    static constexpr int kTriggerDistance = 80;

signals:
    void valueChanged();
    void refreshingChanged(bool refreshing);

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    friend class TableView;
    void setTableView(TableView *table) { m_table = table; }
    // How far the content is pulled down, for the spinner's partial drawing.
    void setPullDistance(int distance);

    std::function<void()> m_action;
    TableView *m_table = nullptr;
    QColor m_tint;
    bool m_refreshing = false;
    int m_pull = 0;
    int m_phase = 0;
    int m_timer = 0;
};

} // namespace ui
