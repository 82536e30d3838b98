#pragma once
// Microphone capture for dictation.
//
// AudioCaptureManager drives one input unit (platform/InputUnit.h), bound to
// the input device the user selected or to the system's default input
// device, and delivers at the end of each capture 16000 Hz mono 32-bit float
// samples. The unit is built once and kept between captures (a capture only
// starts and stops it); it is rebuilt when the chosen device changes, when a
// restart fails, or after the device went away.
//
// It is made of three parts, each used only through the manager:
//  - AudioDeviceSelection: the user's choice, finding and checking a device,
//    the watch on the bound device;
//  - InputUnitHost: the input unit's life cycle (configure, start, stop,
//    teardown) and the buffers it renders into;
//  - CapturePipeline: the level meter, the hand-off and the recording at
//    16 kHz.
// The manager owns the audio queue, orders every operation on it and
// answers on the main queue; the contract below holds for all three parts.
//
// Threading:
//  - Every public operation is called on the main queue and returns at once.
//    Its body runs on the serial audio queue (label: bundle identifier +
//    ".audio"), in call order, holding the manager weakly; completions run on
//    the main queue.
//  - The unit's input callback runs on the backend's audio thread. It never
//    blocks, takes no lock and does not allocate: it renders into buffers
//    built at configuration time, meters the level and pushes the first
//    channel into a lock-free ring (SampleHandoff). The audio queue drains
//    the ring every 20 ms while a capture runs and before every operation
//    that depends on the recorded frames, so frames handed off before a stop
//    are kept and later ones are dropped. Levels reach the main queue from
//    those drains.
//  - currentLevel() and setOnCaptureInterrupted() belong to the main queue.
//
// The manager is made by create() and owned through a shared pointer. A
// body running on the audio queue holds it for its duration, so the last
// reference may be let go there, just after the owner's; the dispatcher,
// the hardware, the authorisation and the log must outlive the manager
// itself (the application keeps them for the whole run; a test waits for a
// weak pointer to expire before tearing them down).

#include "audio/AudioDeviceSelection.h"
#include "audio/CapturePipeline.h"
#include "audio/CaptureStartResult.h"
#include "audio/InputUnitHost.h"
#include "dispatch/Queue.h"
#include "platform/AudioHardware.h"
#include "platform/InputUnit.h"
#include "platform/MediaAuthorization.h"
#include "platform/UnifiedLog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wordlark {

class AudioCaptureManager {
public:
    struct Dependencies {
        dispatch::Dispatcher& dispatcher;
        AudioHardware& hardware;
        MediaAuthorization& authorization;
        UnifiedLog& unifiedLog;
        // The application identifier; the audio queue is labelled with it
        // followed by ".audio".
        std::string bundleIdentifier;
        // Blocks the audio queue for the given seconds (the short pause
        // before building a unit for a Bluetooth device). Defaults to a
        // thread sleep; tests record it.
        std::function<void(double seconds)> blockingPause = {};
    };

    using ReadyCompletion = std::function<void(bool)>;
    using StartCompletion = std::function<void(CaptureStartResult)>;
    using SamplesCompletion = std::function<void(std::optional<std::vector<float>>)>;

    static std::shared_ptr<AudioCaptureManager> create(Dependencies dependencies);
    ~AudioCaptureManager();
    AudioCaptureManager(const AudioCaptureManager&) = delete;
    AudioCaptureManager& operator=(const AudioCaptureManager&) = delete;

    // Reads the default device's rate and builds the unit for the current
    // choice when microphone access is authorised. The completion receives
    // whether a unit is ready.
    void warmUp(ReadyCompletion completion = {});
    // Starts recording the selected device, falling back once to the system
    // default. Ignored (the completion is not called) while capturing.
    void startCapture(StartCompletion completion = {});
    // Keeps recording for `tail` seconds, then stops and delivers the
    // recording at 16000 Hz; none when nothing was recorded or no capture
    // ran. The completion is always called exactly once.
    void stopCapture(double tail, SamplesCompletion completion);
    // The running capture's samples at 16000 Hz from index `from` on, as
    // converted so far; an empty array when no capture runs. The recording
    // that stopCapture delivers begins with exactly these samples.
    void readRecording(std::size_t from, std::function<void(std::vector<float>)> completion);
    // Records the user's choice and builds the unit for it ahead of the next
    // capture (only records it while a capture runs).
    void selectDevice(std::string uid);
    void selectSystemDefault();
    // Whether the device can deliver audio, retrying while it comes up
    // (none: the system default, always usable).
    void validateDevice(std::optional<std::string> uid, ReadyCompletion completion = {});

    // Called on the main queue when the device went away during a capture;
    // the capture then ends with stopCapture, which delivers what was
    // recorded before the loss.
    void setOnCaptureInterrupted(std::function<void()> callback);

    // Input level 0 to 1 for the recording indicator (main queue).
    float currentLevel() const { return currentLevel_; }

    static constexpr double sampleRate = 16000;
    static constexpr std::uint32_t channels = 1;

    bool isCapturing() const { return pipeline_.isCapturing(); }
    bool isWarmedUp() const { return isWarmedUp_; }

    // The parts, owned by the audio queue; read them there, or from tests
    // on the virtual clock.
    const AudioDeviceSelection& devices() const { return devices_; }
    const InputUnitHost& inputUnit() const { return unit_; }
    const CapturePipeline& pipeline() const { return pipeline_; }

private:
    struct Passkey {};

public:
    AudioCaptureManager(Passkey, Dependencies dependencies);

private:
    // Schedules `body` on the audio queue with a strong reference to the
    // manager, or runs `gone` there when the manager no longer exists.
    dispatch::Task holdingWeakly(std::function<void(AudioCaptureManager&)> body, std::function<void()> gone) const;
    void onAudioQueue(std::function<void(AudioCaptureManager&)> body, std::function<void()> gone = {});
    void onAudioQueueAfter(double seconds, std::function<void(AudioCaptureManager&)> body,
                           std::function<void()> gone = {});
    void postToMain(std::function<void()> task);
    // Wraps an optional completion so that calling the result from any
    // queue answers on the main queue (and does nothing without one).
    template <typename Value>
    std::function<void(Value)> answerOnMain(std::function<void(Value)> completion) {
        return [main = &dispatcher_.mainQueue(), completion = std::move(completion)](Value value) {
            if (completion) main->async([completion, value = std::move(value)]() mutable { completion(std::move(value)); });
        };
    }
    bool microphoneAuthorized();

    // The input callback, on the audio thread: renders through the unit and
    // hands the frames to the pipeline.
    static OSStatus renderInput(void* refCon, RenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                std::uint32_t busNumber, std::uint32_t numberFrames, AudioBufferList* ioData);
    // Drains the hand-off into the recording and passes the level on.
    void appendCapturedSamples();
    void startHandoffDrain();
    void stopHandoffDrain();
    bool beginRecording(const std::optional<std::string>& uid);
    void stopCaptureBody(double tail, const SamplesCompletion& deliver);
    const Logger& captureLogger();
    void validateDeviceAttempt(std::optional<std::string> uid, int retriesLeft, double delay,
                               ReadyCompletion completion);
    void handleDeviceNotAlive();

    dispatch::Dispatcher& dispatcher_;
    MediaAuthorization& authorization_;
    UnifiedLog& unifiedLog_;
    std::weak_ptr<AudioCaptureManager> weakSelf_;
    std::shared_ptr<dispatch::Queue> audioQueue_;

    AudioDeviceSelection devices_;
    InputUnitHost unit_;
    CapturePipeline pipeline_;

    bool isWarmedUp_ = false;
    float currentLevel_ = 0;
    std::function<void()> onCaptureInterrupted_;
    std::shared_ptr<dispatch::Timer> drainTimer_;
    std::optional<Logger> captureLogger_;
};

}  // namespace wordlark
