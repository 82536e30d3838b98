#include "settings/ui/SettingsWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

// Resources must be initialised outside any namespace.
static void initSettingsResources() { Q_INIT_RESOURCE(settings); }

namespace wordlark {

using settingsview::text;

namespace {

// The three tab buttons drawn as one segmented control.
QString segmentStyle() {
    return QStringLiteral(
        "QPushButton { border: 1px solid palette(mid); background: palette(button); padding: 4px 14px; }"
        "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text);"
        " border-color: palette(highlight); }"
        "QPushButton#first { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
        "QPushButton#last { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
        "QPushButton#middle, QPushButton#last { border-left: none; }");
}

}  // namespace

// --- SettingsView --------------------------------------------------------------

SettingsView::SettingsView(SettingsViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedWidth(settingsui::contentWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* selector = new QWidget(this);
    auto* selectorLayout = new QHBoxLayout(selector);
    selectorLayout->setContentsMargins(20, 16, 20, 4);
    selectorLayout->setSpacing(0);
    selectorLayout->addStretch(1);
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    for (int tab = 0; tab < 3; ++tab) {
        auto* button = new QPushButton(text(settingsui::tabTitles[tab]), selector);
        button->setCheckable(true);
        button->setObjectName(tab == 0 ? QStringLiteral("first") : tab == 2 ? QStringLiteral("last")
                                                                             : QStringLiteral("middle"));
        button->setStyleSheet(segmentStyle());
        button->setMinimumWidth(120);
        tabs_->addButton(button, tab);
        selectorLayout->addWidget(button);
    }
    selectorLayout->addStretch(1);
    layout->addWidget(selector);

    pages_ = {makeGeneralPage(), makeAppearancePage(), makePostprocessingPage()};
    for (auto* page : pages_) {
        page->setParent(this);
        page->setContentsMargins(20, 12, 20, 20);
        layout->addWidget(page);
    }
    layout->addStretch(1);

    connect(tabs_, &QButtonGroup::idClicked, this, [this](int tab) { model_.selectedTab = tab; });
    bindings_.bind(model_.selectedTab, [this](int tab) { showTab(tab); });
    showAlerts();
}

QAbstractButton* SettingsView::tabButton(int tab) const { return tabs_->button(tab); }

void SettingsView::showTab(int tab) {
    tab = std::clamp(tab, 0, 2);
    if (auto* button = tabs_->button(tab)) button->setChecked(true);
    for (int i = 0; i < 3; ++i) pages_[static_cast<std::size_t>(i)]->setVisible(i == tab);
    emit tabChanged();
}

void SettingsView::mousePressEvent(QMouseEvent* event) {
    if (auto* focused = QApplication::focusWidget(); focused && window()->isAncestorOf(focused)) focused->clearFocus();
    QWidget::mousePressEvent(event);
}

void SettingsView::showAlerts() {
    // Each alert opens when its flag turns on and answers the model when
    // dismissed; none blocks the event loop.
    auto open = [this](QMessageBox* box, std::function<void(QAbstractButton*)> answered) {
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::buttonClicked, this, [answered](QAbstractButton* b) { answered(b); });
        connect(box, &QMessageBox::rejected, this, [answered] { answered(nullptr); });
        box->open();
    };
    bindings_.bind(model_.showICloudUnavailableAlert, [this, open](bool shown) {
        if (!shown) return;
        auto* box = new QMessageBox(QMessageBox::Warning, text(settingsui::syncUnavailableTitle),
                                    text(settingsui::syncUnavailableMessage), QMessageBox::NoButton, window());
        box->setObjectName(QStringLiteral("syncUnavailableAlert"));
        box->addButton(text(settingsui::ok), QMessageBox::AcceptRole);
        open(box, [this](QAbstractButton*) { model_.dismissICloudUnavailableAlert(); });
    });
    bindings_.bind(model_.showICloudDirectionPrompt, [this, open](bool shown) {
        if (!shown) return;
        auto* box = new QMessageBox(QMessageBox::Question, text(settingsui::syncDirectionTitle),
                                    text(settingsui::syncDirectionMessage), QMessageBox::NoButton, window());
        box->setObjectName(QStringLiteral("syncDirectionPrompt"));
        box->setText(text(settingsui::syncDirectionTitle));
        box->setInformativeText(text(settingsui::syncDirectionMessage));
        auto* useCloud = box->addButton(text(settingsui::useCloudSettings), QMessageBox::AcceptRole);
        auto* replace = box->addButton(text(settingsui::replaceCloudSettings), QMessageBox::DestructiveRole);
        box->addButton(text(settingsui::cancel), QMessageBox::RejectRole);
        open(box, [this, useCloud, replace](QAbstractButton* b) {
            model_.chooseSyncDirection(b == useCloud  ? SyncDirectionChoice::useCloudSettings
                                       : b == replace ? SyncDirectionChoice::replaceCloudSettings
                                                      : SyncDirectionChoice::cancel);
        });
    });
    auto confirmReset = [this, open](const char* name, std::string_view message, std::function<void(bool)> answer) {
        auto* box = new QMessageBox(QMessageBox::Warning, text(settingsui::resetToDefaults), text(message),
                                    QMessageBox::NoButton, window());
        box->setObjectName(QString::fromLatin1(name));
        box->setText(text(settingsui::resetToDefaults));
        box->setInformativeText(text(message));
        box->addButton(text(settingsui::cancel), QMessageBox::RejectRole);
        auto* reset = box->addButton(text(settingsui::reset), QMessageBox::DestructiveRole);
        open(box, [answer, reset](QAbstractButton* b) { answer(b == reset); });
    };
    bindings_.bind(model_.showCancelPhrasesResetConfirmation, [this, confirmReset](bool shown) {
        if (shown) {
            confirmReset("cancelPhrasesResetConfirmation", settingsui::cancelPhrasesResetMessage,
                         [this](bool reset) { model_.answerCancelPhrasesReset(reset); });
        }
    });
    bindings_.bind(model_.showResetConfirmation, [this, confirmReset](bool shown) {
        if (shown) {
            confirmReset("rulesResetConfirmation", settingsui::rulesResetMessage,
                         [this](bool reset) { model_.answerRulesReset(reset); });
        }
    });
}

// --- QtSettingsWindow ----------------------------------------------------------

QtSettingsWindow::QtSettingsWindow(SettingsViewModel& model) : QWidget(nullptr, Qt::Window) {
    setWindowTitle(text(settingsui::windowTitle));
    // Titled and closable, not resizable, above ordinary windows. Closing
    // only hides it.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(model, this);
    layout->addWidget(view_);
    setFixedWidth(settingsui::contentWidth);
    resize(settingsui::contentWidth, settingsui::initialHeight);
    connect(view_, &SettingsView::tabChanged, this, [this] {
        QTimer::singleShot(0, this, [this] { fitToTab(isVisible()); });
    });
    setFixedHeight(fittingHeight());
}

int QtSettingsWindow::fittingHeight() const {
    // Style sheets change sizes: polish before the first show too.
    view_->ensurePolished();
    view_->layout()->activate();
    // Wrapped help lines are as tall as the fixed width makes them (the
    // plain size hint assumes another width).
    const int preferred = view_->hasHeightForWidth() ? view_->heightForWidth(settingsui::contentWidth)
                                                     : view_->sizeHint().height();
    return std::max(preferred, view_->minimumSizeHint().height());
}

void QtSettingsWindow::setContentHeight(int height) { setFixedHeight(height); }

void QtSettingsWindow::fitToTab(bool animated) {
    const int target = fittingHeight();
    if (target == height()) return;
    if (!animated) {
        setFixedHeight(target);
        return;
    }
    auto* animation = new QPropertyAnimation(this, "contentHeight", this);
    animation->setDuration(180);
    animation->setStartValue(height());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QtSettingsWindow::bringToFront() {
    if (!placed_) {
        placed_ = true;
        fitToTab(false);
        // Centred, leaving room for a title bar at the screen's top. The
        // position is the content's (not the frame's): later resizes then
        // keep the content's top edge exactly, whenever the window manager
        // learns of the frame.
        constexpr int titleBarRoom = 40;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QRect placed(QPoint(), size());
        placed.moveCenter(screen.center());
        placed.moveTop(std::max(placed.top(), screen.top() + titleBarRoom));
        setGeometry(placed);
    }
    show();
    raise();
    activateWindow();
}

std::unique_ptr<SettingsWindow> QtSettingsWindowFactory::makeSettingsWindow(SettingsViewModel& model) {
    initSettingsResources();
    return std::make_unique<QtSettingsWindow>(model);
}

}  // namespace wordlark
