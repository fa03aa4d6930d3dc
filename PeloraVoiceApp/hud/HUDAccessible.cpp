#include "PeloraVoiceApp/hud/HUDAccessible.h"

#include "PeloraVoiceApp/hud/HUDFloatingView.h"
#include "PeloraVoiceApp/hud/HUDPanel.h"
#include "PeloraVoiceApp/hud/HUDPillText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <array>
#include <vector>

namespace {

enum class Item { state, reinsert, close };
constexpr std::array<Item, 3> allItems{Item::state, Item::reinsert, Item::close};

// What the pill shows now, in order; nothing while hidden.
std::vector<Item> shownItems(const HUDPanel& panel) {
    const HUDMode& mode = panel.stateModel().mode();
    if (mode.isHidden())
        return {};
    if (mode.as<HUDMode::Completed>())
        return {Item::state, Item::reinsert, Item::close};
    return {Item::state};
}

// One thing the pill draws without a widget of its own: the state text or a button.
class HUDItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    HUDItemAccessible(HUDPanel* panel, Item item) : panel_(panel), item_(item) {}

    bool isValid() const override { return live() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return panel_ ? panel_->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(panel_.data()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QAccessible::Role role() const override {
        return item_ == Item::state ? QAccessible::StaticText : QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        HUDPanel* panel = live();
        const HUDFloatingView::Layout& layout = panel->floatingView()->currentLayout();
        switch (item_) {
            case Item::state:
                return t == QAccessible::Name ? QString::fromStdString(HUDPillText::spokenState(panel->stateModel().mode()))
                                              : QString();
            case Item::reinsert:
                if (t == QAccessible::Name)
                    return layout.reinsertText;
                return t == QAccessible::Description ? layout.tooltip : QString();
            case Item::close:
                return t == QAccessible::Name ? QString::fromUtf8(HUDPillText::closeButtonName) : QString();
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        const HUDFloatingView* view = live()->floatingView();
        const HUDFloatingView::Layout& l = view->currentLayout();
        QRectF local;
        switch (item_) {
            case Item::state:
                for (const QRectF& part : {l.time, l.target, l.handsFree, l.title, l.targetLine, l.summary, l.latency,
                                           l.result})
                    if (!part.isEmpty())
                        local = local.isEmpty() ? part : local.united(part);
                break;
            case Item::reinsert: local = l.reinsert; break;
            case Item::close: local = l.close; break;
        }
        if (local.isEmpty())
            return {};
        return local.toAlignedRect().translated(view->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        // Never focusable: the pill leaves the keyboard to the field being dictated into.
        const HUDPanel* panel = live();
        s.invisible = !panel || !panel->isVisible() || panel->stateModel().mode().isHidden() ||
                      (item_ != Item::state && !panel->stateModel().mode().as<HUDMode::Completed>());
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && item_ != Item::state)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        return item_ == Item::state ? QStringList() : QStringList{pressAction()};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || item_ == Item::state || !isValid())
            return;
        // After the screen reader's call has its answer, as a click after its release; only
        // while the pill still offers the button.
        QMetaObject::invokeMethod(
            live(),
            [panel = QPointer<HUDPanel>(live()), item = item_] {
                if (!panel || !panel->stateModel().mode().as<HUDMode::Completed>())
                    return;
                // Copied first: the callback may hide the panel and change the model.
                if (item == Item::reinsert) {
                    if (auto callback = panel->stateModel().onReinsertRequested)
                        callback();
                } else if (auto callback = panel->stateModel().onDismissRequested) {
                    callback();
                }
            },
            Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The panel while it is whole (not while its destructor runs).
    HUDPanel* live() const {
        auto* panel = qobject_cast<HUDPanel*>(panel_.data());
        return panel && panel->floatingView() ? panel : nullptr;
    }

    QPointer<QWidget> panel_;
    Item item_;
};

// The panel: a notification named with what the pill shows, its items as children (the
// painted view in between is left out).
class HUDPanelAccessible : public QAccessibleWidget {
public:
    explicit HUDPanelAccessible(HUDPanel* panel) : QAccessibleWidget(panel, QAccessible::Notification) {
        for (std::size_t i = 0; i < allItems.size(); ++i)
            ids_[i] = QAccessible::registerAccessibleInterface(new HUDItemAccessible(panel, allItems[i]));
    }
    ~HUDPanelAccessible() override {
        for (QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return panel() ? QString::fromStdString(HUDPillText::spokenState(panel()->stateModel().mode())) : QString();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<Item> shown = this->shown();
        if (index < 0 || index >= int(shown.size()))
            return nullptr;
        return item(shown[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<Item> shown = this->shown();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (item(shown[i]) == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }

    QAccessibleInterface* item(Item which) const {
        return QAccessible::accessibleInterface(ids_[std::size_t(which)]);
    }

private:
    // The panel while it is whole (not while its destructor runs).
    const HUDPanel* panel() const {
        auto* panel = qobject_cast<const HUDPanel*>(widget());
        return panel && panel->floatingView() ? panel : nullptr;
    }
    std::vector<Item> shown() const { return panel() ? shownItems(*panel()) : std::vector<Item>(); }

    std::array<QAccessible::Id, 3> ids_{};
};

QAccessibleInterface* panelFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("HUDPanel") && object && object->isWidgetType())
        return new HUDPanelAccessible(static_cast<HUDPanel*>(object));
    return nullptr;
}

}  // namespace

namespace HUDAccessible {

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(panelFactory);
        return true;
    }();
    (void)installed;
}

void announce(HUDPanel& panel) {
    if (!QAccessible::isActive())
        return;
    auto* accessible = dynamic_cast<HUDPanelAccessible*>(QAccessible::queryAccessibleInterface(&panel));
    if (!accessible)
        return;
    if (QAccessibleInterface* state = accessible->item(Item::state)) {
        QAccessibleEvent named(state, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
    QAccessibleEvent named(&panel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    // A notification that is shown is what screen readers speak (its name, then its labels
    // that say something else).
    QAccessibleEvent shown(&panel, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace HUDAccessible
