/*
 * Builds the wizard's three pages as widget trees and redraws them from the view model. Each
 * constructor lays out its widgets once, connects buttons to view model or poller operations,
 * watches the published values it draws, and ends with a first refresh(). From then on a click
 * changes the model, the model notifies, and refresh() reads the whole derived state again and
 * mostly toggles visibility and texts. The pages hold the view model by reference, so it has to
 * outlive their use of it. The try-it editor is the one place where text also flows from widget to
 * model.
 */
#include "onboarding/ui/SetupWizardPages.h"

#include "hotkey/ui/HotkeyCautionText.h"

#include "onboarding/SetupWizardTexts.h"
#include "onboarding/ui/WizardWidgets.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace wordlark::wizardui {

namespace t = wizardTexts;

namespace {

// Shared by the steps and complete pages, which differ in title style and spacing. The result
// belongs to the parent, and the caller still has to place it in a layout. The icon is rendered
// for the parent's pixel ratio at the time of the call.
QWidget* header(QWidget* parent, TextStyle titleStyle, std::string_view title, std::string_view subtitle,
                int spacing) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    auto* icon = new QLabel(box);
    icon->setPixmap(appIcon(64, parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* titleLabel = makeLabel(text(title), titleStyle, true, false, box);
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel);
    auto* subtitleLabel = makeLabel(text(subtitle), TextStyle::subheadline, false, true, box);
    subtitleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitleLabel);
    return box;
}

// Keeps an effect installed only while the widget is translucent. At 1.0 the effect is removed,
// and Qt deletes it on removal; at 0.5 an existing effect is reused or a new one created. Repeated
// calls with the same value therefore leave one effect at most.
void setOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1.0) {
        if (effect) widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// Writes the alpha as a fraction, unlike the three colour channels: an opaque QColor(200, 0, 0)
// becomes "color: rgba(200,0,0,1);". The trailing semicolon lets callers put further properties
// after it, as the placeholder's style does.
QString colorStyle(const QColor& c) {
    return QStringLiteral("color: rgba(%1,%2,%3,%4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

}  // namespace

// ---- steps ----

StepsPage::StepsPage(SetupWizardViewModel& viewModel, QWidget* parent) : QWidget(parent), viewModel_(viewModel) {
    // Builds the controls of the four steps first and the rows around them afterwards, since
    // makeRow() takes a finished control and moves it into its row.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addSpacing(8);
    layout->addWidget(header(this, TextStyle::title2, t::welcomeTitle, t::welcomeSubtitle, 8));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.3);"));
    auto* dividerBox = new QHBoxLayout;
    dividerBox->setContentsMargins(24, 0, 24, 0);
    dividerBox->addWidget(divider);
    layout->addLayout(dividerBox);

    // Step 1: download control.
    auto* download = new QWidget(this);
    auto* downloadLayout = new QVBoxLayout(download);
    downloadLayout->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(download);
    // A thousand units over 200 pixels give finer steps than the bar can show, so its movement is
    // limited by pixels and not by rounding.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(200);
    progress_->setFixedHeight(8);
    downloadLayout->addWidget(progress_, 0, Qt::AlignLeft);
    // Holds the error and its Retry button together, so that refresh() shows or hides both with
    // one call.
    errorBox_ = new QWidget(download);
    auto* errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    errorText_ = makeLabel({}, TextStyle::caption, false, false, errorBox_);
    errorText_->setStyleSheet(colorStyle(errorColor()));
    errorLayout->addWidget(errorText_);
    auto* retry = makeProminentButton(text(t::retryButton), ButtonSize::small, errorBox_);
    errorLayout->addWidget(retry, 0, Qt::AlignLeft);
    downloadLayout->addWidget(errorBox_);
    downloadButton_ = makeProminentButton(text(t::downloadButton), ButtonSize::small, download);
    downloadLayout->addWidget(downloadButton_, 0, Qt::AlignLeft);
    // Retry and Download start the same operation; which of the two is visible depends on
    // downloadControl().
    connect(retry, &QPushButton::clicked, this, [this] { viewModel_.download(); });
    connect(downloadButton_, &QPushButton::clicked, this, [this] { viewModel_.download(); });

    microphoneButton_ = makeProminentButton(text(t::enableButton), ButtonSize::small, this);
    connect(microphoneButton_, &QPushButton::clicked, this, [this] { viewModel_.poller().requestMicrophone(); });
    // Step 3: Enable; where the desktop's key binding is the key, also the
    // link to the help page's key-binding section.
    QWidget* keyStep = nullptr;
    inputMonitoringButton_ = makeProminentButton(text(t::enableButton), ButtonSize::small, this);
    connect(inputMonitoringButton_, &QPushButton::clicked, this,
            [this] { viewModel_.poller().requestInputMonitoring(); });
    // Decided once while the page is built. Without the help link keyBindingHelpButton_ is
    // expected to be null, which is what refresh() tests, and the Enable button itself becomes the
    // row's control.
    if (viewModel_.keyStepOffersKeyBindingHelp()) {
        keyStep = new QWidget(this);
        auto* keyStepLayout = new QVBoxLayout(keyStep);
        keyStepLayout->setContentsMargins(0, 0, 0, 0);
        keyStepLayout->setSpacing(6);
        // Enable moves into a container with the link, so that refresh() can hide the button alone
        // and leave the link showing.
        inputMonitoringButton_->setParent(keyStep);
        keyStepLayout->addWidget(inputMonitoringButton_, 0, Qt::AlignLeft);
        keyBindingHelpButton_ = makeLinkButton(text(t::keyBindingHelpButton), keyStep);
        keyBindingHelpButton_->setObjectName(QStringLiteral("keyBindingHelpButton"));
        connect(keyBindingHelpButton_, &QPushButton::clicked, this, [this] { viewModel_.showKeyBindingHelp(); });
        keyStepLayout->addWidget(keyBindingHelpButton_, 0, Qt::AlignLeft);
    }

    // Step 4: Enable, or after the help page was opened the confirmation
    // form.
    auto* accessibility = new QWidget(this);
    auto* accessibilityLayout = new QVBoxLayout(accessibility);
    accessibilityLayout->setContentsMargins(0, 0, 0, 0);
    accessibilityLayout->setSpacing(6);
    accessibilityButton_ = makeProminentButton(text(t::enableButton), ButtonSize::small, accessibility);
    connect(accessibilityButton_, &QPushButton::clicked, this,
            [this] { viewModel_.poller().requestAccessibility(); });
    accessibilityLayout->addWidget(accessibilityButton_, 0, Qt::AlignLeft);
    // The second form of step 4, in the same container as Enable. refresh() shows one or the other
    // according to accessibilitySettingsOpened.
    accessibilityOpenedBox_ = new QWidget(accessibility);
    auto* openedLayout = new QVBoxLayout(accessibilityOpenedBox_);
    openedLayout->setContentsMargins(0, 0, 0, 0);
    openedLayout->setSpacing(6);
    auto* hint = makeLabel(text(t::accessibilityOpenedHint), TextStyle::caption, false, true, accessibilityOpenedBox_);
    openedLayout->addWidget(hint);
    auto* confirm = makeProminentButton(text(t::confirmAccessibilityButton), ButtonSize::regular, accessibilityOpenedBox_);
    // Confirming reports the user's own word to the poller, whereas the link below repeats the
    // request that Enable makes.
    connect(confirm, &QPushButton::clicked, this, [this] { viewModel_.poller().confirmAccessibility(); });
    openedLayout->addWidget(confirm, 0, Qt::AlignLeft);
    auto* reopen = makeLinkButton(text(t::reopenSettingsButton), accessibilityOpenedBox_);
    connect(reopen, &QPushButton::clicked, this, [this] { viewModel_.poller().requestAccessibility(); });
    openedLayout->addWidget(reopen, 0, Qt::AlignLeft);
    accessibilityLayout->addWidget(accessibilityOpenedBox_);

    auto* steps = new QVBoxLayout;
    steps->setContentsMargins(24, 0, 24, 0);
    steps->setSpacing(14);
    // The order of these calls matters: refresh() finds step n at rows_[n - 1], for example the
    // microphone row at rows_[1].
    rows_.push_back(makeRow(1, t::downloadTitle, t::downloadDescription, download));
    rows_.push_back(makeRow(2, t::microphoneTitle, t::microphoneDescription, microphoneButton_));
    rows_.push_back(makeRow(3, t::inputMonitoringTitle, t::inputMonitoringDescription,
                            keyStep ? keyStep : static_cast<QWidget*>(inputMonitoringButton_)));
    // The texts passed to makeRow() for step 3 are replaced by those for this session's key
    // source. They are set here and not in refresh(), because the key source does not change while
    // the page exists.
    rows_[2].title->setText(QString::fromStdString(viewModel_.keyStepTitle()));
    rows_[2].description->setText(QString::fromStdString(viewModel_.keyStepDescription()));
    rows_.push_back(makeRow(4, t::accessibilityTitle, t::accessibilityDescription, accessibility));
    for (auto& row : rows_) steps->addWidget(row.row);
    layout->addLayout(steps);
    layout->addStretch(1);

    // Continue: a button with the model on disk, a placeholder otherwise.
    auto* continueBox = new QVBoxLayout;
    continueBox->setContentsMargins(24, 0, 24, 24);
    continueButton_ = makeProminentButton(text(t::continueButton), ButtonSize::large, this);
    connect(continueButton_, &QPushButton::clicked, this, [this] { viewModel_.continueToPreparing(); });
    continueBox->addWidget(continueButton_);
    // Without the model: a disabled button that looks disabled (grey, with
    // readable text) and says why, beside and under it.
    continuePlaceholder_ = new QPushButton(text(t::continueButton), this);
    continuePlaceholder_->setObjectName(QStringLiteral("continueDisabled"));
    continuePlaceholder_->setEnabled(false);
    continuePlaceholder_->setFont(styledFont(TextStyle::body));
    continuePlaceholder_->setFixedHeight(36);
    continuePlaceholder_->setStyleSheet(
        QStringLiteral("QPushButton:disabled { %1 background: rgba(128,128,128,0.12); border: 1px dashed "
                       "rgba(128,128,128,0.5); border-radius: 8px; }")
            .arg(colorStyle(secondaryTextColor())));
    continuePlaceholder_->setToolTip(text(t::continueNeedsModel));
    // Gives the tooltip's reason to screen readers as well, which do not depend on hovering over
    // the button.
    continuePlaceholder_->setAccessibleDescription(text(t::continueNeedsModel));
    continueBox->addWidget(continuePlaceholder_);
    continueReason_ = makeLabel(text(t::continueNeedsModel), TextStyle::caption, false, true, this);
    continueReason_->setObjectName(QStringLiteral("continueReason"));
    continueReason_->setAlignment(Qt::AlignCenter);
    continueBox->addWidget(continueReason_);
    layout->addLayout(continueBox);

    auto& poller = viewModel_.poller();
    auto& downloads = viewModel_.downloadService();
    // One callback serves all the watched values, since refresh() does not need to know which of
    // them changed. A value that refresh() starts to read, directly or through the view model, has
    // to be watched here too, or the page stays stale until another one changes.
    auto redraw = [this] { refresh(); };
    subscriptions_.watch(viewModel_.isModelPresent, redraw);
    subscriptions_.watch(poller.isMicrophoneGranted, redraw);
    subscriptions_.watch(poller.isSoundServerUnreachable, redraw);
    subscriptions_.watch(poller.isMicrophoneFound, redraw);
    subscriptions_.watch(poller.isInputMonitoringGranted, redraw);
    subscriptions_.watch(poller.isAccessibilityProbeSucceeded, redraw);
    subscriptions_.watch(poller.userConfirmedAccessibility, redraw);
    subscriptions_.watch(poller.accessibilitySettingsOpened, redraw);
    subscriptions_.watch(downloads.isDownloading, redraw);
    subscriptions_.watch(downloads.progress, redraw);
    subscriptions_.watch(downloads.error, redraw);
    // Gives the first draw its state; until here the alternative controls, such as Enable and the
    // confirmation form, are all still unhidden.
    refresh();
}

// Creates indicator, title, description and control as one row and returns the pointers that
// refresh() needs. The row is a child of the page but in no layout yet; the constructor adds it.
// The control must not be null, as it is reparented here.
StepsPage::Row StepsPage::makeRow(int number, std::string_view title, std::string_view description,
                                  QWidget* control) {
    Row row{};
    row.row = new QWidget(this);
    auto* layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    row.indicator = new StepIndicator(number, row.row);
    layout->addWidget(row.indicator, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    // Step 4 gets slightly more room, matching the spacing of 6 inside its own column of controls.
    column->setSpacing(number == 4 ? 6 : 4);
    row.title = makeLabel(text(title), TextStyle::headline, true, false, row.row);
    column->addWidget(row.title);
    row.description = makeLabel(text(description), TextStyle::caption, false, true, row.row);
    column->addWidget(row.description);
    control->setParent(row.row);
    row.control = control;
    // A lone button keeps its own width; a column of controls takes the
    // column's width so that its texts wrap there.
    column->addWidget(control, 0, qobject_cast<QPushButton*>(control) ? Qt::AlignLeft : Qt::Alignment());
    layout->addLayout(column, 1);
    return row;
}

// Redraws all four rows and the Continue area from current state, keeping nothing from the
// previous run. The loop applies the rules common to the steps; the blocks after it override
// single rows, so they have to stay behind it.
void StepsPage::refresh() {
    for (int i = 0; i < 4; ++i) {
        auto& row = rows_[static_cast<std::size_t>(i)];
        const auto state = viewModel_.step(i + 1);
        row.indicator->setState(state.status == StepStatus::done     ? StepIndicator::State::done
                                : state.status == StepStatus::active ? StepIndicator::State::active
                                                                     : StepIndicator::State::waiting);
        // A dimmed row is drawn in paler, still readable, text rather than
        // at half opacity (which took its texts below 4.5:1).
        const bool dimmed = state.opacity < 1.0;
        // Waiting titles are paled even at full opacity, while a description follows the opacity
        // alone. An empty style sheet returns the title to its normal colour.
        row.title->setStyleSheet(dimmed || state.status == StepStatus::waiting ? colorStyle(dimmedTextColor())
                                                                                : QString());
        row.description->setStyleSheet(colorStyle(dimmed ? dimmedTextColor() : secondaryTextColor()));
        row.control->setVisible(state.showControl);
        // Only the number indicator is made translucent: a row with opacity 0.5 gets the effect
        // here and pale colours for its texts.
        setOpacity(row.indicator, state.opacity);
    }

    // Step 2 says what to check when there is nothing to record from.
    rows_[1].description->setText(QString::fromStdString(viewModel_.microphoneStepDescription()));
    microphoneButton_->setText(QString::fromStdString(viewModel_.microphoneStepButton()));

    // The key-binding help stays reachable once the step is done.
    if (keyBindingHelpButton_) {
        // Undoes the loop's hiding of the container and applies showControl to Enable alone. With
        // step 3 done, the link remains and the button goes.
        rows_[2].control->setVisible(true);
        inputMonitoringButton_->setVisible(viewModel_.step(3).showControl);
    }

    const auto control = viewModel_.downloadControl();
    progress_->setVisible(control == DownloadControl::progressBar);
    // The fraction is scaled to the bar's range and truncated: 0.25 gives 250, and 0.9999 gives
    // 999, so the bar is full only at 1.0.
    progress_->setValue(static_cast<int>(viewModel_.downloadService().progress() * 1000));
    errorBox_->setVisible(control == DownloadControl::errorWithRetry);
    // Without an error the text is emptied, so an old message does not remain in the label after a
    // retry.
    errorText_->setText(QString::fromStdString(viewModel_.downloadService().error().value_or("")));
    downloadButton_->setVisible(control == DownloadControl::downloadButton);
    // Replaces the visibility the loop set from showControl: for step 1 the download control alone
    // decides, and "nothing" hides the container so it takes no room in the row.
    rows_[0].control->setVisible(control != DownloadControl::nothing);

    // Step 4 while active: the description and Enable, or the hint that
    // replaces the description with the confirmation and the reopen link.
    const bool opened = viewModel_.poller().accessibilitySettingsOpened();
    const bool accessibilityActive = viewModel_.step(4).status == StepStatus::active;
    // The description is hidden only when both conditions hold. Once step 4 is no longer active it
    // returns, even though the settings were opened.
    rows_[3].description->setVisible(!(accessibilityActive && opened));
    // These two calls choose the form inside the container; whether the container shows at all was
    // settled by showControl in the loop.
    accessibilityButton_->setVisible(!opened);
    accessibilityOpenedBox_->setVisible(opened);

    // Button against placeholder and reason: the three calls ask the same question, so the enabled
    // and the disabled look never appear together.
    continueButton_->setVisible(viewModel_.canContinue());
    continuePlaceholder_->setVisible(!viewModel_.canContinue());
    continueReason_->setVisible(!viewModel_.canContinue());
}

// ---- preparing ----

PreparingPage::PreparingPage(SetupWizardViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
    // The stretches at the top and bottom share the spare height equally, which keeps the content
    // vertically centred whether the tip band or the error box is showing.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon(64, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addWidget(new Spinner(this), 0, Qt::AlignHCenter);
    auto* title = makeLabel(text(t::preparingTitle), TextStyle::title3, true, false, this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* subtitle = makeLabel(text(t::preparingSubtitle), TextStyle::subheadline, false, true, this);
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);

    // The tip band: 60 high, the tip row (at most 360 wide) centred at its
    // top.
    tipBand_ = new QWidget(this);
    // The fixed height keeps the spinner and titles from shifting when a tip wraps to a different
    // number of lines.
    tipBand_->setFixedHeight(60);
    auto* band = new QHBoxLayout(tipBand_);
    band->setContentsMargins(40, 8, 40, 0);
    auto* tipRow = new QWidget(tipBand_);
    tipRow->setMaximumWidth(tipRowWidth);
    auto* tipLayout = new QHBoxLayout(tipRow);
    tipLayout->setContentsMargins(0, 0, 0, 0);
    tipLayout->setSpacing(tipIconSpacing);
    auto* tipIcon = new QLabel(tipRow);
    tipIcon->setPixmap(tintedImage(QStringLiteral(":/onboarding/PreparingTipIcon.svg"), tipIconSize,
                                   secondaryTextColor(), devicePixelRatioF()));
    tipLayout->addWidget(tipIcon, 0, Qt::AlignTop);
    // The text is given the width left in the row after the icon and the gap, so icon and text
    // together stay within tipRowWidth.
    tipText_ = new CrossFadeText(styledFont(TextStyle::subheadline), secondaryTextColor(),
                                 tipRowWidth - tipIconSize - tipIconSpacing, tipRow);
    tipLayout->addWidget(tipText_, 1, Qt::AlignTop);
    band->addWidget(tipRow, 0, Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(tipBand_);

    errorBox_ = new QWidget(this);
    auto* errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->setContentsMargins(40, 0, 40, 0);
    errorLayout->setSpacing(12);
    errorText_ = makeLabel({}, TextStyle::caption, false, false, errorBox_);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setStyleSheet(colorStyle(errorColor()));
    errorLayout->addWidget(errorText_);
    auto* retry = makeProminentButton(text(t::retryButton), ButtonSize::regular, errorBox_);
    connect(retry, &QPushButton::clicked, this, [this] { viewModel_.retryModelLoad(); });
    errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addWidget(errorBox_);
    layout->addStretch(1);

    subscriptions_.watch(viewModel_.preparingError, [this] { refresh(); });
    // A change of index fades to the new tip; the call below sets the first tip without a fade, as
    // there is no earlier text to fade from.
    subscriptions_.watch(viewModel_.currentTipIndex, [this] { showTip(true); });
    showTip(false);
    refresh();
}

// The tip band and the error box exclude each other. Retry goes through retryModelLoad(), and the
// tips come back when preparingError is emptied.
void PreparingPage::refresh() {
    const auto& error = viewModel_.preparingError();
    tipBand_->setVisible(!error.has_value());
    errorBox_->setVisible(error.has_value());
    errorText_->setText(QString::fromStdString(error.value_or("")));
}

// Reads the tip's text from the view model and not from the index, so the page needs no knowledge
// of the tip list.
void PreparingPage::showTip(bool animated) {
    tipText_->setText(QString::fromStdString(viewModel_.currentTip()), animated);
}

// ---- complete ----

CompletePage::CompletePage(SetupWizardViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
    // Lays out both variants of the middle part, the instructions with the try-it field and the
    // message, and leaves the choice between them to refresh().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(header(this, TextStyle::title, t::completeTitle, t::completeSubtitle, 12));

    // Instructions: three rows of an accent-coloured image and a text.
    instructionsBox_ = new QWidget(this);
    auto* instructions = new QVBoxLayout(instructionsBox_);
    instructions->setContentsMargins(24 + 20, 20, 24 + 20, 20);
    instructions->setSpacing(12);
    // Matched by position with the array from the view model's instructions(): image 0 stands
    // beside text 0. Reordering one side means reordering the other.
    const char* images[] = {"SetupHandClick", "MenuIconMicrophone", "SetupCursorText"};
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* image = new QLabel(instructionsBox_);
        image->setPixmap(tintedImage(QStringLiteral(":/onboarding/%1.svg").arg(QLatin1String(images[i])), 18,
                                     accentColor(), devicePixelRatioF()));
        image->setFixedSize(18, 18);
        row->addWidget(image);
        instructionTexts_[i] = makeLabel({}, TextStyle::subheadline, false, false, instructionsBox_);
        // Set explicitly so that Qt does not guess the format from each text; refresh() fills
        // these labels with the output of boldMarked().
        instructionTexts_[i]->setTextFormat(Qt::RichText);
        row->addWidget(instructionTexts_[i], 1);
        instructions->addLayout(row);
    }
    hotkeyCaution_ = makeLabel({}, TextStyle::caption, false, true, instructionsBox_);
    hotkeyCaution_->setObjectName(QStringLiteral("hotkeyCaution"));
    instructions->addWidget(hotkeyCaution_);
    layout->addWidget(instructionsBox_);

    tryItBox_ = new QWidget(this);
    auto* tryIt = new QVBoxLayout(tryItBox_);
    tryIt->setContentsMargins(24, 0, 24, 0);
    tryIt->setSpacing(6);
    tryIt->addWidget(makeLabel(text(t::tryItLabel), TextStyle::caption, false, true, tryItBox_));
    tryIt_ = new QPlainTextEdit(tryItBox_);
    tryIt_->setFont(styledFont(TextStyle::body));
    tryIt_->setPlaceholderText(text(t::tryItPrompt));
    const int lines = 3;
    // Three lines of text plus 16 for the style sheet's padding of 8 above and below, and 8 more.
    // With a line spacing of 20 that is 60 + 16 + 8 = 84.
    tryIt_->setFixedHeight(tryIt_->fontMetrics().lineSpacing() * lines + 2 * 8 + 8);
    QPalette palette = tryIt_->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(128, 128, 128, 128));
    tryIt_->setPalette(palette);
    tryIt_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(base); border: 1px solid "
                                         "rgba(128,128,128,0.3); border-radius: 8px; padding: 8px; }"));
    // Copies each edit into the view model. Text set by refresh() also passes through here, but it
    // then equals the model's text already.
    connect(tryIt_, &QPlainTextEdit::textChanged, this,
            [this] { viewModel_.tryItText = tryIt_->toPlainText().toStdString(); });
    tryIt->addWidget(tryIt_);
    layout->addWidget(tryItBox_);

    messageBox_ = new QWidget(this);
    auto* messageLayout = new QVBoxLayout(messageBox_);
    messageLayout->setContentsMargins(24 + 20, 20, 24 + 20, 20);
    message_ = makeLabel({}, TextStyle::subheadline, false, true, messageBox_);
    message_->setAlignment(Qt::AlignCenter);
    messageLayout->addWidget(message_);
    layout->addWidget(messageBox_);

    auto* loginBox = new QHBoxLayout;
    loginBox->setContentsMargins(24, 0, 24, 0);
    loginSwitch_ = new ToggleSwitch(text(t::launchAtLoginSwitch), this);
    // Only asks for the change. The position shown comes from launchAtLogin, which refresh()
    // writes back to the switch.
    loginSwitch_->onToggled = [this](bool on) { viewModel_.setLaunchAtLogin(on); };
    loginBox->addWidget(loginSwitch_);
    layout->addLayout(loginBox);
    layout->addStretch(1);

    auto* doneBox = new QVBoxLayout;
    doneBox->setContentsMargins(24, 0, 24, 24);
    auto* done = makeProminentButton(text(t::doneButton), ButtonSize::large, this);
    connect(done, &QPushButton::clicked, this, [this] { viewModel_.done(); });
    doneBox->addWidget(done);
    layout->addLayout(doneBox);

    auto& poller = viewModel_.poller();
    auto redraw = [this] { refresh(); };
    // These feed completeContent(), so the page can change between instructions and message while
    // it is open, for example when the sound server stops answering.
    subscriptions_.watch(poller.isMicrophoneGranted, redraw);
    subscriptions_.watch(poller.isSoundServerUnreachable, redraw);
    subscriptions_.watch(poller.isMicrophoneFound, redraw);
    subscriptions_.watch(poller.isInputMonitoringGranted, redraw);
    subscriptions_.watch(poller.isAccessibilityProbeSucceeded, redraw);
    subscriptions_.watch(poller.userConfirmedAccessibility, redraw);
    subscriptions_.watch(viewModel_.launchAtLogin, redraw);
    // Acts on true alone: a change to false leaves the keyboard focus where it is.
    subscriptions_.watch(viewModel_.tryItFocused, [this] {
        if (viewModel_.tryItFocused()) tryIt_->setFocus(Qt::OtherFocusReason);
    });
    refresh();
}

// Picks the variant first and derives the visibility of the three boxes from it, so instructions
// and message are never shown together. Texts of hidden boxes are updated as well and are current
// when their box appears.
void CompletePage::refresh() {
    const auto content = viewModel_.completeContent();
    const bool instructions = content == CompleteContent::instructions;
    instructionsBox_->setVisible(instructions);
    tryItBox_->setVisible(instructions);
    messageBox_->setVisible(!instructions);
    message_->setText(QString::fromStdString(viewModel_.completeMessage()));
    const auto rows = viewModel_.instructions();
    for (int i = 0; i < 3; ++i) {
        instructionTexts_[i]->setText(boldMarked(QString::fromStdString(rows[static_cast<std::size_t>(i)])));
    }
    // The caution depends on the chosen key and is left empty for the message variants. An empty
    // label is hidden, because it would otherwise still take up layout spacing.
    const QString caution = instructions ? hotkeyCautionText(viewModel_.hotkeyOption()) : QString();
    hotkeyCaution_->setText(caution);
    hotkeyCaution_->setVisible(!caution.isEmpty());
    loginSwitch_->setOn(viewModel_.launchAtLogin());
    // Writes only when the texts differ. setPlainText() resets the cursor and the undo history, so
    // an unconditional write would disturb the user's typing whenever a watched value changed.
    if (QString::fromStdString(viewModel_.tryItText()) != tryIt_->toPlainText()) {
        tryIt_->setPlainText(QString::fromStdString(viewModel_.tryItText()));
    }
}

}  // namespace wordlark::wizardui
