#include "PeloraVoiceApp/window/SidebarView.h"

#include "PeloraVoiceApp/controller/AppViewModel.h"
#include "PeloraVoiceApp/controller/AppViewModelQtAdapter.h"
#include "PeloraVoiceApp/hud/UITheme.h"
#include "PeloraVoiceApp/window/ElidedLabel.h"
#include "PeloraVoiceApp/window/ShellTexts.h"
#include "PeloraVoiceApp/window/TileButton.h"
#include "PeloraVoiceApp/window/WindowStyle.h"
#include "PeloraVoiceApp/window/WindowSymbol.h"
#include "PeloraVoiceApp/window/WorkspaceOperations.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelora {

using shell_texts::qs;

namespace {

constexpr int idRole = Qt::UserRole + 1;

QPixmap dot(const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(7, 7) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 7, 7));
    return pixmap;
}

QLabel* iconLabel(const QString& symbol, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(window_symbol::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    return label;
}

// The time of an entry, hours and minutes as the user's locale writes them.
QString entryTime(std::chrono::system_clock::time_point createdAt) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(createdAt.time_since_epoch()).count();
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
}

}  // namespace

SidebarView::SidebarView(AppViewModelQtAdapter& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
    setObjectName(QStringLiteral("sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sections_ = new QListWidget(this);
    sections_->setObjectName(QStringLiteral("sectionList"));
    sections_->setFrameShape(QFrame::NoFrame);
    sections_->setIconSize(QSize(14, 14));
    sections_->setAccessibleName(QStringLiteral("セクション"));
    sections_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (SidebarSection section : sidebar_section::allCases) {
        auto* item = new QListWidgetItem(qs(sidebar_section::title(section)), sections_);
        item->setData(idRole, qs(sidebar_section::rawValue(section)));
        item->setSizeHint(QSize(0, 30));
    }
    sections_->setFixedHeight(3 * 30 + 6);
    connect(sections_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) vm_.setSelectedSection(item->data(idRole).toString());
    });

    historyHeader_ = new QLabel(QStringLiteral("最近の履歴"), this);
    historyHeader_->setFont(window_style::font(11, QFont::DemiBold));
    window_style::setTextColor(historyHeader_, window_style::secondary());
    historyHeader_->setContentsMargins(14, 10, 14, 4);
    history_ = new QScrollArea(this);
    history_->setObjectName(QStringLiteral("historyList"));
    history_->setFrameShape(QFrame::NoFrame);
    history_->setAccessibleName(QStringLiteral("最近の履歴"));
    history_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows take the viewport's width, whatever it is: none reaches past the column.
    history_->setWidgetResizable(true);
    history_->setMinimumWidth(0);
    auto* rows = new QWidget(history_);
    rows->setObjectName(QStringLiteral("historyRows"));
    rows->setBackgroundRole(QPalette::Base);
    rows->setAutoFillBackground(true);
    historyRows_ = new QVBoxLayout(rows);
    historyRows_->setContentsMargins(0, 0, 0, 0);
    historyRows_->setSpacing(0);
    historyRows_->addStretch(1);
    history_->setWidget(rows);

    layout->addWidget(sections_);
    layout->addWidget(historyHeader_);
    layout->addWidget(history_, 1);
    auto* filler = new QWidget(this);  // keeps the footer at the bottom while there is no history
    filler->setObjectName(QStringLiteral("sidebarFiller"));
    layout->addWidget(filler, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    window_style::setTextColor(divider, window_style::quaternary());
    layout->addWidget(divider);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    footer->setAutoFillBackground(true);
    QPalette footerPalette = footer->palette();
    footerPalette.setColor(QPalette::Window, window_style::withOpacity(window_style::controlBackground(), 0.40));
    footer->setPalette(footerPalette);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(14, 10, 14, 10);
    footerLayout->setSpacing(6);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    dot_ = new QLabel(footer);
    status_ = new ElidedLabel(footer);
    status_->setFont(window_style::font(11, QFont::Medium));
    window_style::setTextColor(status_, window_style::secondary());
    statusRow->addWidget(dot_);
    statusRow->addWidget(status_, 1);
    footerLayout->addLayout(statusRow);
    auto* keysRow = new QHBoxLayout;
    keysRow->setSpacing(4);
    keysRow->addWidget(iconLabel(QStringLiteral("mic.fill"), 10.5, window_style::secondary(), footer));
    pttHint_ = new QLabel(footer);
    auto* middot = new QLabel(QStringLiteral("·"), footer);
    window_style::setTextColor(middot, window_style::quaternary());
    reinsertHint_ = new QLabel(footer);
    for (QLabel* label : {pttHint_, reinsertHint_}) {
        label->setFont(window_style::font(10.5, QFont::Medium));
        window_style::setTextColor(label, window_style::secondary());
    }
    keysRow->addWidget(pttHint_);
    keysRow->addSpacing(4);
    keysRow->addWidget(middot);
    keysRow->addSpacing(4);
    keysRow->addWidget(iconLabel(QStringLiteral("arrow.uturn.forward"), 10.5, window_style::secondary(), footer));
    keysRow->addWidget(reinsertHint_);
    keysRow->addStretch(1);
    footerLayout->addLayout(keysRow);
    layout->addWidget(footer);

    connect(&vm_, &AppViewModelQtAdapter::selectedSectionChanged, this, &SidebarView::syncSections);
    connect(&vm_, &AppViewModelQtAdapter::historyChanged, this, &SidebarView::syncHistory);
    connect(&vm_, &AppViewModelQtAdapter::reinsertShortcutPresetChanged, this, &SidebarView::syncHistory);
    for (auto signal : {&AppViewModelQtAdapter::isEngineLoadedChanged, &AppViewModelQtAdapter::isLoadingEngineChanged,
                        &AppViewModelQtAdapter::engineStatusTextChanged, &AppViewModelQtAdapter::pushToTalkKeyChanged,
                        &AppViewModelQtAdapter::reinsertShortcutPresetChanged,
                        &AppViewModelQtAdapter::permissionHealthChanged,
                        &AppViewModelQtAdapter::speechModelMissingMessageChanged})
        connect(&vm_, signal, this, &SidebarView::syncFooter);
    syncSections();
    syncHistory();
    syncFooter();
}

int SidebarView::historyRowCount() const { return historyRows_->count() - 1; }  // the stretch is last

QAbstractButton* SidebarView::historyRow(int row) const {
    if (row < 0 || row >= historyRowCount()) return nullptr;
    return qobject_cast<QAbstractButton*>(historyRows_->itemAt(row)->widget());
}

QToolButton* SidebarView::reinsertButton(int row) const {
    QAbstractButton* widget = historyRow(row);
    return widget ? widget->findChild<QToolButton*>() : nullptr;
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Up && key != Qt::Key_Down)
        return QWidget::eventFilter(watched, event);
    for (int row = 0; row < historyRowCount(); ++row) {
        QAbstractButton* button = historyRow(row);
        if (button != watched) continue;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            button->click();
        } else if (QAbstractButton* next = historyRow(key == Qt::Key_Up ? row - 1 : row + 1)) {
            next->setFocus(Qt::OtherFocusReason);
            history_->ensureWidgetVisible(next, 0, 0);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::syncSections() {
    const QString selected = vm_.selectedSection();
    for (int row = 0; row < sections_->count(); ++row) {
        QListWidgetItem* item = sections_->item(row);
        const SidebarSection section = sidebar_section::allCases[static_cast<std::size_t>(row)];
        const bool isSelected = item->data(idRole).toString() == selected;
        item->setIcon(window_symbol::icon(qs(sidebar_section::icon(section)),
                                          isSelected ? UITheme::Ocean::cyan : window_style::secondary(), 14));
        item->setFont(window_style::font(13, isSelected ? QFont::DemiBold : QFont::Medium));
        if (isSelected && sections_->currentItem() != item) {
            const QSignalBlocker quiet(sections_);
            sections_->setCurrentItem(item);
        }
    }
}

void SidebarView::syncHistory() {
    const AppViewModel& model = vm_.model();
    const QString preset = qs(reinsert_shortcut_preset::badgeLabel(model.reinsertShortcutPreset()));
    const QString help = QStringLiteral("このテキストを再挿入 (") + preset + QStringLiteral(")");

    // The keyboard focus stays on the same entry's row (or its reinsert button) across a
    // rebuild; on the row in the same place when that entry is gone.
    int focusedRow = -1;
    QString focusedId;
    bool focusOnReinsert = false;
    for (int row = 0; row < historyRowCount() && focusedRow < 0; ++row) {
        if (historyRow(row)->hasFocus()) focusedRow = row;
        if (reinsertButton(row)->hasFocus()) focusedRow = row, focusOnReinsert = true;
        if (focusedRow == row) focusedId = historyRow(row)->property("entryId").toString();
    }
    // Out of the column at once (also for the accessibility bus), deleted later: the rebuild
    // may run inside a click of one of these buttons.
    while (historyRowCount() > 0) {
        QLayoutItem* item = historyRows_->takeAt(0);
        QWidget* row = item->widget();
        delete item;
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }

    QWidget* rows = history_->widget();
    QWidget* previous = nullptr;
    int index = 0;
    for (const HistoryEntry& entry : model.history()) {
        const QString text = qs(entry.result.text);
        const QString shown = text.isEmpty() ? QStringLiteral("(音声なし)") : text;
        const QString time = entryTime(entry.createdAt);
        const QString id = qs(entry.id);

        auto* row = new TileButton(rows);
        row->setObjectName(QStringLiteral("historyRow"));
        row->setProperty("entryId", id);
        row->setAccessibleName(shown + QStringLiteral(" ") + time);
        row->setMinimumHeight(40);
        row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 2, 8, 2);
        rowLayout->setSpacing(8);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* title = new ElidedLabel(row);
        title->setObjectName(QStringLiteral("historyText"));
        title->setFont(window_style::font(12));
        title->setFullText(shown);
        auto* timeLabel = new QLabel(time, row);
        timeLabel->setObjectName(QStringLiteral("historyTime"));
        timeLabel->setFont(window_style::font(10));
        window_style::setTextColor(timeLabel, window_style::tertiary());
        column->addWidget(title);
        column->addWidget(timeLabel);
        rowLayout->addLayout(column, 1);
        row->letMouseThrough();  // a click on the text or the time opens the entry

        rowLayout->addSpacing(4);
        auto* reinsert = new QToolButton(row);
        reinsert->setObjectName(QStringLiteral("historyReinsert"));
        reinsert->setIcon(window_symbol::icon(QStringLiteral("arrow.uturn.forward"), window_style::secondary(), 11));
        reinsert->setFixedSize(22, 22);
        reinsert->setAutoRaise(true);
        reinsert->setFocusPolicy(Qt::StrongFocus);
        reinsert->setToolTip(help);
        reinsert->setAccessibleName(help);
        connect(reinsert, &QToolButton::clicked, this,
                [this, text] { workspace_operations::reinsertSpecificText(vm_, text, true); });
        rowLayout->addWidget(reinsert);

        connect(row, &TileButton::clicked, this, [this, id] {
            workspace_operations::selectHistoryEntry(vm_, id);
            vm_.setSelectedSection(QStringLiteral("studio"));
        });
        row->installEventFilter(this);
        historyRows_->insertWidget(index++, row);
        row->show();  // now, so that it can take the focus back below
        // Tab goes row, its reinsert button, next row, ..., newest first.
        if (previous) setTabOrder(previous, row);
        setTabOrder(row, reinsert);
        previous = reinsert;
    }
    const bool any = !model.history().empty();
    historyHeader_->setVisible(any);
    history_->setVisible(any);
    findChild<QWidget*>(QStringLiteral("sidebarFiller"))->setVisible(!any);

    if (focusedRow >= 0 && historyRowCount() > 0) {
        int row = std::min(focusedRow, historyRowCount() - 1);
        for (int each = 0; each < historyRowCount(); ++each)
            if (historyRow(each)->property("entryId").toString() == focusedId) row = each;
        QWidget* target = focusOnReinsert ? static_cast<QWidget*>(reinsertButton(row)) : historyRow(row);
        target->setFocus(Qt::OtherFocusReason);
    }
}

void SidebarView::syncFooter() {
    const AppViewModel& model = vm_.model();
    // A missing speech model is the boot's own status; otherwise no microphone comes first.
    const bool noMicrophone = model.isMicrophoneUnavailable() && !model.speechModelMissingMessage();
    const QColor color = noMicrophone              ? window_style::orange()
                         : model.isEngineLoaded()  ? UITheme::Ocean::success
                         : model.isLoadingEngine() ? window_style::orange()
                                                   : window_style::secondary();
    dot_->setPixmap(dot(color, devicePixelRatioF()));
    status_->setFullText(qs(noMicrophone ? AppViewModel::microphoneUnavailableStatus : model.engineStatusText()));
    pttHint_->setText(qs(ptt_shortcut_key::shortBadge(model.pushToTalkKey())));
    reinsertHint_->setText(qs(reinsert_shortcut_preset::badgeLabel(model.reinsertShortcutPreset())));
}

}  // namespace pelora
