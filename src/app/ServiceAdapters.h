#pragma once
// Thin adapters from the real services to the interfaces the dictation
// controller and the microphone list talk to (DictationServices.h,
// MicrophoneList.h). Each forwards one-to-one; the only work they do is
// mapping value types between the two sides.
//
// Threading: as the interfaces say — main queue.

#include "app/DictationServices.h"
#include "app/MicrophoneList.h"
#include "audio/AudioCaptureManager.h"
#include "preferences/Preferences.h"
#include "text/CancelPhrases.h"
#include "text/PostprocessingService.h"
#include "text/TextInjectionService.h"

#include <memory>

namespace wordlark {

// The capture manager, for dictation and for the microphone list.
class AudioCaptureAdapter final : public dictation::AudioCapture, public MicrophoneHardware {
public:
    AudioCaptureAdapter(std::shared_ptr<AudioCaptureManager> manager, AudioHardware& hardware,
                        dispatch::Queue& mainQueue)
        : manager_(std::move(manager)), hardware_(hardware), mainQueue_(mainQueue) {}
    ~AudioCaptureAdapter() override;

    // dictation::AudioCapture
    void startCapture(std::function<void(CaptureStartResult)> completion) override;
    void stopCapture(double tail, std::function<void(std::optional<dictation::Samples>)> completion) override;
    float currentLevel() const override { return manager_->currentLevel(); }
    void setOnCaptureInterrupted(std::function<void()> callback) override {
        manager_->setOnCaptureInterrupted(std::move(callback));
    }
    void readRecording(std::size_t from, std::function<void(dictation::Samples)> completion) override {
        manager_->readRecording(from, std::move(completion));
    }

    // MicrophoneHardware
    std::vector<Microphone> listMicrophones() override;
    std::optional<std::string> defaultInputDeviceName() override;
    int addDeviceListListener(std::function<void()> onChange) override;
    void addDefaultInputListener(std::function<void()> onChange) override;
    void selectDevice(const std::string& uid) override { manager_->selectDevice(uid); }
    void selectSystemDefault() override { manager_->selectSystemDefault(); }
    void validateDevice(const std::string& uid, std::function<void(bool)> completion) override {
        manager_->validateDevice(uid, std::move(completion));
    }
    void warmUp(std::function<void(bool)> completion) override { manager_->warmUp(std::move(completion)); }

private:
    std::shared_ptr<AudioCaptureManager> manager_;
    AudioHardware& hardware_;
    dispatch::Queue& mainQueue_;
    // The device listeners live as long as the application: never removed.
    std::vector<std::pair<AudioProperty, PropertyListenerHandle>> listeners_;
};

class PostprocessingAdapter final : public dictation::Postprocessing {
public:
    explicit PostprocessingAdapter(Preferences preferences) : service_(preferences) {}
    std::string filterAnnotations(const std::string& text) override {
        return PostprocessingService::filterAnnotations(text);
    }
    std::string applyRules(const std::string& text) override { return service_.applyRules(text); }
    PostprocessingService& service() { return service_; }

private:
    PostprocessingService service_;
};

class CancelPhrasesAdapter final : public dictation::CancelPhrases {
public:
    explicit CancelPhrasesAdapter(Preferences preferences) : preferences_(preferences) {}
    bool endsWithCancelPhrase(const std::string& text) override {
        return wordlark::endsWithCancelPhrase(preferences_, text);
    }

private:
    Preferences preferences_;
};

class TextDeliveryAdapter final : public dictation::TextDelivery {
public:
    explicit TextDeliveryAdapter(TextInjectionService& service) : service_(service) {}
    std::string adjustForSmartInsertion(const std::string& text) override {
        return service_.adjustForSmartInsertion(text);
    }
    void insertText(const std::string& text) override { service_.insertText(text); }
    void setOnAccessibilityMissing(std::function<void()> callback) override {
        service_.onAccessibilityMissing = std::move(callback);
    }
    void setOnClipboardRefused(std::function<void()> callback) override {
        service_.onClipboardRefused = std::move(callback);
    }

private:
    TextInjectionService& service_;
};

}  // namespace wordlark
