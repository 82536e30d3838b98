// The manager: its queue, and each operation put together from the device
// selection, the input unit and the pipeline.

#include "audio/AudioCaptureManager.h"

#include "common/Log.h"

#include <algorithm>
#include <cstdio>

namespace wordlark {

namespace {

// How often the audio queue collects handed-off frames while capturing.
constexpr double handoffDrainInterval = 0.02;

std::string printfDouble(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::shared_ptr<AudioCaptureManager> AudioCaptureManager::create(Dependencies dependencies) {
    auto manager = std::make_shared<AudioCaptureManager>(Passkey{}, std::move(dependencies));
    manager->weakSelf_ = manager;
    manager->unit_.setOnDeviceGone([weak = manager->weakSelf_] {
        if (auto self = weak.lock()) self->handleDeviceNotAlive();
    });
    return manager;
}

AudioCaptureManager::AudioCaptureManager(Passkey, Dependencies dependencies)
    : dispatcher_(dependencies.dispatcher),
      authorization_(dependencies.authorization),
      unifiedLog_(dependencies.unifiedLog),
      audioQueue_(dependencies.dispatcher.makeSerialQueue(dependencies.bundleIdentifier + ".audio")),
      devices_(dependencies.hardware, std::move(dependencies.blockingPause)),
      unit_({dependencies.hardware, devices_, *audioQueue_, &AudioCaptureManager::renderInput, this}) {}

AudioCaptureManager::~AudioCaptureManager() {
    // No operation body holds the manager any more, so the unit can go now;
    // once it is disposed of, its callback no longer runs.
    stopHandoffDrain();
    unit_.teardown();
    // This may run on the audio queue itself (its last body let go of the
    // manager): hand the queue to the main queue so that it is released
    // there, after the work still waiting on it.
    dispatcher_.mainQueue().async([queue = std::move(audioQueue_)] {});
}

dispatch::Task AudioCaptureManager::holdingWeakly(std::function<void(AudioCaptureManager&)> body,
                                                  std::function<void()> gone) const {
    return [weak = weakSelf_, body = std::move(body), gone = std::move(gone)] {
        if (auto self = weak.lock()) {
            body(*self);
        } else if (gone) {
            gone();
        }
    };
}

void AudioCaptureManager::onAudioQueue(std::function<void(AudioCaptureManager&)> body, std::function<void()> gone) {
    audioQueue_->async(holdingWeakly(std::move(body), std::move(gone)));
}

void AudioCaptureManager::onAudioQueueAfter(double seconds, std::function<void(AudioCaptureManager&)> body,
                                            std::function<void()> gone) {
    audioQueue_->asyncAfter(seconds, holdingWeakly(std::move(body), std::move(gone)));
}

void AudioCaptureManager::postToMain(std::function<void()> task) { dispatcher_.mainQueue().async(std::move(task)); }

bool AudioCaptureManager::microphoneAuthorized() {
    return authorization_.microphoneStatus() == AuthorizationStatus::authorized;
}

void AudioCaptureManager::setOnCaptureInterrupted(std::function<void()> callback) {
    onCaptureInterrupted_ = std::move(callback);
}

// --- Warm-up and capture ---

void AudioCaptureManager::warmUp(ReadyCompletion completion) {
    auto finish = answerOnMain(std::move(completion));
    onAudioQueue(
        [finish](AudioCaptureManager& self) {
            if (auto rate = self.devices_.defaultInputRate()) {
                self.unit_.setHardwareSampleRate(*rate > 0 ? *rate : 48000);
            }

            bool ready = false;
            if (self.microphoneAuthorized()) {
                const auto& selected = self.devices_.selectedDeviceUID();
                const auto& bound = self.unit_.boundDeviceUID();
                if (self.unit_.isConfigured() && bound) {
                    ready = (selected && *selected == *bound) ? true : self.unit_.configure(selected);
                } else if (self.unit_.isConfigured()) {
                    ready = selected ? self.unit_.configure(selected) : true;
                } else {
                    ready = self.unit_.configure(selected);
                }
            }
            self.isWarmedUp_ = true;
            logLine("Audio subsystem warmed up (device rate: ", self.unit_.hardwareSampleRate(),
                    " Hz, AUHAL ready: ", ready, ")");
            finish(ready);
        },
        [finish] { finish(false); });
}

bool AudioCaptureManager::beginRecording(const std::optional<std::string>& uid) {
    if (!unit_.start(uid)) return false;
    pipeline_.begin(unit_.hardwareSampleRate());
    startHandoffDrain();
    return true;
}

void AudioCaptureManager::startCapture(StartCompletion completion) {
    auto finish = answerOnMain(std::move(completion));
    onAudioQueue([finish](AudioCaptureManager& self) {
        if (self.pipeline_.isCapturing()) return;

        // Frames still in the hand-off belong to an earlier capture.
        self.appendCapturedSamples();
        self.pipeline_.prepare();
        self.postToMain([weak = self.weakSelf_] {
            if (auto manager = weak.lock()) manager->currentLevel_ = 0;
        });

        const auto selected = self.devices_.selectedDeviceUID();
        if (self.beginRecording(selected)) {
            logLine("Audio capture started");
            finish(CaptureStartResult::started);
            return;
        }
        if (selected) {
            logLine("Selected device failed — falling back to system default");
            if (self.beginRecording(std::nullopt)) {
                logLine("Audio capture started (fallback to system default)");
                finish(CaptureStartResult::startedWithFallback);
                return;
            }
        }
        logLine("Failed to start audio capture");
        finish(CaptureStartResult::failed);
    });
}

// Runs on the audio thread. The frames of this callback belong to the
// capture running when it began, even if a stop and a new start slip in
// while it renders.
OSStatus AudioCaptureManager::renderInput(void* refCon, RenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                          std::uint32_t /*busNumber*/, std::uint32_t numberFrames,
                                          AudioBufferList* /*ioData*/) {
    auto& self = *static_cast<AudioCaptureManager*>(refCon);
    if (!self.unit_.canRender()) return noErr;
    const std::uint64_t generation = self.pipeline_.generation();
    std::span<const float> samples;
    const OSStatus status = self.unit_.render(flags, timeStamp, numberFrames, samples);
    if (status != noErr) return status;
    if (samples.empty()) return noErr;
    self.pipeline_.handOff(samples, generation);
    return noErr;
}

void AudioCaptureManager::appendCapturedSamples() {
    if (const auto level = pipeline_.drain()) {
        postToMain([weak = weakSelf_, level = *level] {
            if (auto self = weak.lock()) self->currentLevel_ = level;
        });
    }
}

void AudioCaptureManager::startHandoffDrain() {
    stopHandoffDrain();
    drainTimer_ = dispatch::Timer::start(*audioQueue_, handoffDrainInterval, [weak = weakSelf_] {
        if (auto self = weak.lock()) self->appendCapturedSamples();
    });
}

void AudioCaptureManager::stopHandoffDrain() {
    if (drainTimer_) drainTimer_->cancel();
    drainTimer_.reset();
}

const Logger& AudioCaptureManager::captureLogger() {
    if (!captureLogger_) captureLogger_.emplace(unifiedLog_, "capture");
    return *captureLogger_;
}

void AudioCaptureManager::readRecording(std::size_t from, std::function<void(std::vector<float>)> completion) {
    auto deliver = answerOnMain(std::move(completion));
    onAudioQueue(
        [from, deliver](AudioCaptureManager& self) {
            if (!self.pipeline_.isCapturing()) return deliver({});
            self.appendCapturedSamples();
            deliver(self.pipeline_.convertedFrom(from));
        },
        [deliver] { deliver({}); });
}

void AudioCaptureManager::stopCapture(double tail, SamplesCompletion completion) {
    // The unit keeps recording until the body runs, `tail` seconds from now.
    auto deliver = answerOnMain(std::move(completion));
    onAudioQueueAfter(
        tail, [tail, deliver](AudioCaptureManager& self) { self.stopCaptureBody(tail, deliver); },
        [deliver] { deliver(std::nullopt); });
}

void AudioCaptureManager::stopCaptureBody(double tail, const SamplesCompletion& deliver) {
    if (!pipeline_.isCapturing()) {
        deliver(std::nullopt);
        return;
    }

    // Everything handed off before this point belongs to the recording.
    appendCapturedSamples();
    pipeline_.end();
    stopHandoffDrain();
    unit_.stop();

    const double rate = unit_.hardwareSampleRate();
    const std::uint64_t count = pipeline_.inputCount();
    const double seconds = static_cast<double>(count) / (rate > 1 ? rate : 1);
    logLine("Audio capture stopped — ", count, " samples (", printfDouble("%.2f", seconds), "s at ", rate, " Hz)");
    captureLogger().notice(concat("Capture stopped: ", printfDouble("%.2f", seconds), "s at ",
                                  printfDouble("%f", rate), " Hz, tail ", printfDouble("%.2f", tail), "s"));

    if (count == 0) {
        deliver(std::nullopt);
        return;
    }
    std::vector<float> out = pipeline_.finish();
    logLine("Downsampled to ", out.size(), " samples at ", sampleRate, " Hz");
    deliver(std::move(out));
}

// --- Device choice ---

void AudioCaptureManager::selectDevice(std::string uid) {
    onAudioQueue([uid = std::move(uid)](AudioCaptureManager& self) {
        self.devices_.select(uid);
        if (!self.pipeline_.isCapturing() && self.unit_.boundDeviceUID() != uid && self.microphoneAuthorized()) {
            self.unit_.configure(uid);
        }
        logLine("Microphone selection set to ", uid);
    });
}

void AudioCaptureManager::selectSystemDefault() {
    onAudioQueue([](AudioCaptureManager& self) {
        self.devices_.select(std::nullopt);
        if (!self.pipeline_.isCapturing() && self.unit_.boundDeviceUID() && self.microphoneAuthorized()) {
            self.unit_.configure(std::nullopt);
        }
        logLine("Microphone selection set to system default");
    });
}

void AudioCaptureManager::validateDevice(std::optional<std::string> uid, ReadyCompletion completion) {
    onAudioQueue([uid = std::move(uid), completion = std::move(completion)](AudioCaptureManager& self) {
        if (self.pipeline_.isCapturing()) {
            if (completion) self.postToMain([completion] { completion(true); });
            return;
        }
        self.devices_.setValidated(false);
        self.validateDeviceAttempt(uid, 5, 0.3, completion);
    });
}

void AudioCaptureManager::validateDeviceAttempt(std::optional<std::string> uid, int retriesLeft, double delay,
                                                ReadyCompletion completion) {
    auto finish = answerOnMain(completion);
    if (pipeline_.isCapturing()) return finish(true);
    if (!uid) {
        devices_.setValidated(true);
        logLine("Device validated: system default");
        return finish(true);
    }

    switch (devices_.probe(*uid)) {
    case AudioDeviceSelection::Probe::notFound: logLine("Device ", *uid, " not found"); return finish(false);
    case AudioDeviceSelection::Probe::noInputStreams:
        logLine("Device ", *uid, " has no input streams");
        return finish(false);
    case AudioDeviceSelection::Probe::usable:
        devices_.setValidated(true);
        logLine("Device validated: ", *uid);
        return finish(true);
    case AudioDeviceSelection::Probe::notReady: break;
    }

    if (retriesLeft <= 0) {
        logLine("Device validation failed after all retries: ", *uid);
        return finish(false);
    }
    logLine("Device ", *uid, " HAL not ready, retrying in ", static_cast<long long>(delay * 1000), "ms (", retriesLeft,
            " left)");
    onAudioQueueAfter(
        delay,
        [uid, retriesLeft, delay, completion, finish](AudioCaptureManager& self) {
            if (self.pipeline_.isCapturing()) return finish(true);
            self.validateDeviceAttempt(uid, retriesLeft - 1, std::min(delay * 1.5, 1.0), completion);
        },
        [finish] { finish(true); });
}

void AudioCaptureManager::handleDeviceNotAlive() {
    logLine("Active audio device disconnected");
    unit_.markDeviceGone();
    if (pipeline_.isCapturing()) {
        postToMain([weak = weakSelf_] {
            auto self = weak.lock();
            if (self && self->onCaptureInterrupted_) self->onCaptureInterrupted_();
        });
    }
}

}  // namespace wordlark
