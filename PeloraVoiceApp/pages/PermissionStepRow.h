#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace pelora::pages {

class SymbolLabel;

// One permission as the permission card and the permission sheet show it: a status icon,
// the title over the detail, and at the end either the badge that says it is there ("許可済み",
// or "使用可能" for a device) or the button that asks for it.
class PermissionStepRow final : public QWidget {
    Q_OBJECT
public:
    PermissionStepRow(const QString& title, const QString& detail, bool isGranted, const QString& buttonTitle,
                      std::function<void()> action, QWidget* parent = nullptr);

    void setGranted(bool isGranted);
    bool isGranted() const { return granted_; }
    QPushButton* button() const { return button_; }
    QLabel* grantedBadge() const { return badge_; }

    // The badge's text while granted; "許可済み" unless set.
    void setGrantedText(const QString& text);

    static constexpr const char* grantedText = "許可済み";
    // For a device that is merely present (the microphone): nothing was granted.
    static constexpr const char* availableText = "使用可能";

private:
    bool granted_ = false;
    SymbolLabel* icon_ = nullptr;
    QLabel* badge_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace pelora::pages
