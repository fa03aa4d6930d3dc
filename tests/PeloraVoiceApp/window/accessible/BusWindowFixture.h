#pragma once
// The main window over the real controller, read by another process from the accessibility
// bus as a screen reader reads it (pelora-accessible-tree), while this process answers from
// its main loop.
#include "tests/PeloraVoiceApp/window/desktop/WindowFixture.h"

#include "PeloraVoiceApp/window/MainWorkspaceView.h"
#include "PeloraVoiceApp/window/SidebarView.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/KeyNameCheck.h"

#include <QTest>

#include <unistd.h>

namespace pelora::window_testing {

using pelora::testing::AccessibleTreeNode;
using pelora::testing::namesOtherDesktopsKeys;

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

class BusWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (IsSkipped()) return;
        app->start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->mainWindow(), windowWaitMs));
        settle();  // the boot of the first showing
    }
    SidebarView& sidebar() { return *app->mainWindow().sidebar(); }

    // One manual dictation whose recogniser answers `spoken`, finished and inserted.
    void dictate(const std::string& spoken) {
        engine->speech->text = spoken;
        model->toggleManualRecording();
        model->toggleManualRecording();
        settle();
        ASSERT_FALSE(model->isTranscribing());
    }
    // The same, held on the push-to-talk key.
    void dictateOnTheKey(const std::string& spoken) {
        engine->speech->text = spoken;
        pushToTalk.press();
        pushToTalk.release();
        settle();
        ASSERT_FALSE(model->isTranscribing());
    }
    // The window as the bus has it now.
    AccessibleTreeNode tree() {
        return pelora::testing::readAccessibleTree(getpid(),
                                                   [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    }
    static const AccessibleTreeNode* find(const AccessibleTreeNode& root, const std::string& role, const std::string& name) {
        return root.find([&](const AccessibleTreeNode& o) { return o.role == role && o.name == name; });
    }
    // The part of the tree that is the sidebar: the accessible whose extents are the sidebar's.
    const AccessibleTreeNode* sidebarOn(const AccessibleTreeNode& root) {
        const QRect box(sidebar().mapToGlobal(QPoint(0, 0)), sidebar().size());
        return root.find([&](const AccessibleTreeNode& o) {
            return o.extents && QRect((*o.extents)[0], (*o.extents)[1], (*o.extents)[2], (*o.extents)[3]) == box &&
                   o.find([](const AccessibleTreeNode& c) { return c.role == "list" && c.name == "セクション"; });
        });
    }
    static QRect box(const AccessibleTreeNode& object) {
        if (!object.extents) return {};
        return QRect((*object.extents)[0], (*object.extents)[1], (*object.extents)[2], (*object.extents)[3]);
    }
    // The window at its smallest size, laid out.
    void openAtMinimumSize() {
        app->mainWindow().resize(MainWorkspaceView::minimumWidth, MainWorkspaceView::minimumHeight);
        ASSERT_TRUE(spinUntil([&] { return app->mainWindow().width() == MainWorkspaceView::minimumWidth; }, 60s));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        spinFor(200);
    }
};

}  // namespace pelora::window_testing
