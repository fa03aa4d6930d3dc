#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;
class QListWidget;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace pelora {

class AppViewModelQtAdapter;
class ElidedLabel;

// The main window's left column: the three sections, "最近の履歴" (one row per history
// entry, newest first: its text, its time in the user's locale and a reinsert button), and
// the footer with the engine's status (one line, the whole text as tooltip) and the keys.
// A history row is a flat button named by its text and time (a click, Space or Enter opens
// the entry; Up and Down move between rows) whose reinsert button is its own child, so that
// the keyboard and a screen reader reach both.
class SidebarView final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(AppViewModelQtAdapter& vm, QWidget* parent = nullptr);

    QListWidget* sectionList() const { return sections_; }
    QLabel* historyHeader() const { return historyHeader_; }
    QScrollArea* historyList() const { return history_; }
    int historyRowCount() const;
    QAbstractButton* historyRow(int row) const;
    // The reinsert button of a history row.
    QToolButton* reinsertButton(int row) const;
    ElidedLabel* statusLabel() const { return status_; }
    QLabel* statusDot() const { return dot_; }
    QLabel* pushToTalkHint() const { return pttHint_; }
    QLabel* reinsertHint() const { return reinsertHint_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncSections();
    void syncHistory();
    void syncFooter();

    AppViewModelQtAdapter& vm_;
    QListWidget* sections_;
    QLabel* historyHeader_;
    QScrollArea* history_;
    QVBoxLayout* historyRows_;
    QLabel* dot_;
    ElidedLabel* status_;
    QLabel* pttHint_;
    QLabel* reinsertHint_;
};

}  // namespace pelora
