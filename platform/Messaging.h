#pragma once
// Window messages between workers and forms.
//
// A message is an identifier and two signed parameters. BroadcastMessage posts
// one event per registered receiver (every form, shown or hidden), so handlers
// always run later on the GUI thread in posting order. Only the receivers that
// exist when the message is posted get it: a form created afterwards never
// sees a late message, and a form destroyed before delivery simply loses it.
#include <QEvent>
#include <QObject>
#include <cstdint>

namespace oi {

constexpr uint32_t WM_APP = 0x8000;

enum : uint32_t {
    WM_DISPLAY_BITMAP_CREATED = WM_APP + 1,
    WM_ADJUST_PREVIEW_DONE = WM_APP + 2,
    WM_UNDO_STATE_CHANGED = WM_APP + 4,
    WM_ADJUST_APPLY_DONE = WM_APP + 5,
    WM_DCT_DENOISE_DONE = WM_APP + 6,
    WM_DCT_DENOISE_PREVIEW_DONE = WM_APP + 7,
    WM_DCT_DENOISE_THREAD_EXIT = WM_APP + 8,
    WM_DCT_DENOISE_PROGRESS = WM_APP + 9,
    WM_WAVELET_SHARPEN_DONE = WM_APP + 10,
    WM_WAVELET_LAYERS_READY = WM_APP + 11,
    WM_WAVELET_PREVIEW_DONE = WM_APP + 12,
    WM_WAVELET_THREAD_EXIT = WM_APP + 13,
    WM_WAVELET_PROGRESS = WM_APP + 14,
    WM_REDRAW_DISPLAY = WM_APP + 15,
    WM_DECONV_DONE = WM_APP + 16,
    WM_DECONV_ITERATION = WM_APP + 17,
    WM_DECONV_PREVIEW_DONE = WM_APP + 18,
    WM_CONVOLUTION_DONE = WM_APP + 20,
    WM_ARITHMETIC_FILTER_DONE = WM_APP + 22,
    WM_NONLINEAR_FILTER_DONE = WM_APP + 24,
    WM_UNSHARP_BLUR_READY = WM_APP + 25,
    WM_UNSHARP_MASK_DONE = WM_APP + 26,
    WM_PIXEL_MATH_DONE = WM_APP + 27,
    WM_SHOW_ORIGINAL = WM_APP + 33,
    WM_SD_DECONV_DONE = WM_APP + 34,
    WM_SD_DECONV_ITERATION = WM_APP + 35,
    WM_SD_DECONV_PREVIEW_DONE = WM_APP + 36,
    WM_DECONV_STAGE = WM_APP + 37,
    WM_TONE_MAP_DONE = WM_APP + 38,
    WM_MICRO_CONTRAST_DONE = WM_APP + 44,
    WM_MS_CONTRAST_PROGRESS = WM_APP + 54,
    WM_MS_CONTRAST_DONE = WM_APP + 56,
    WM_MS_CONTRAST_LAYERS_READY = WM_APP + 57,
    WM_MS_CONTRAST_LAYERS_FAILED = WM_APP + 58,
    WM_MS_PROCESS_DONE = WM_APP + 62,
    WM_MS_PROCESS_PROGRESS = WM_APP + 63,
    WM_MS_BASE_READY = WM_APP + 64,
    WM_SHADOWS_DONE = WM_APP + 65,
    WM_SHADOWS_PROGRESS = WM_APP + 66,
    WM_RESERVED_SHADOWS = WM_APP + 67,
    WM_SHADOWS_BASE_READY = WM_APP + 68,
    WM_MS_SHARPEN_DONE = WM_APP + 69,
    WM_MS_SHARPEN_LAYERS_READY = WM_APP + 70,
    WM_MS_SHARPEN_PROGRESS = WM_APP + 71,
    WM_SHAKE_SNAPSHOT = WM_APP + 73,
    WM_SHAKE_STAGE = WM_APP + 74,
    WM_SHAKE_KERNEL_DONE = WM_APP + 75,
    WM_SHAKE_PROGRESS = WM_APP + 77,
    WM_NB_DECONV_STAGE = WM_APP + 78,
    WM_NB_DECONV_PREVIEW_DONE = WM_APP + 79,
    WM_NB_DECONV_DONE = WM_APP + 80,
    WM_COLOR_BALANCE_DONE = WM_APP + 81,
    WM_CHANNEL_MIXER_DONE = WM_APP + 82,
    WM_COLOR_TEMP_DONE = WM_APP + 83,
    WM_LENS_CORRECTION_DONE = WM_APP + 84,
    WM_RESERVED_MAIN = WM_APP + 254,
    WM_WORK_PROGRESS = WM_APP + 255,
};

// The one Qt event type that carries every message.
class OIMessageEvent : public QEvent
{
public:
    OIMessageEvent(uint32_t msg, intptr_t wParam, intptr_t lParam)
        : QEvent(eventType()), msg(msg), wParam(wParam), lParam(lParam) {}
    static QEvent::Type eventType();

    const uint32_t msg;
    const intptr_t wParam; // sign-extended: -1 arrives as -1
    const intptr_t lParam;
};

// Posts (never sends) the message to every registered receiver. Thread-safe.
void BroadcastMessage(uint32_t msg, int32_t wParam, int32_t lParam);

// Receivers: every form registers itself for its lifetime.
void registerMessageReceiver(QObject *receiver);
void unregisterMessageReceiver(QObject *receiver);

// RAII registration, a member of every form that handles messages. Declare it
// last among the members so it unregisters first on destruction.
class MessageReceiverRegistration
{
public:
    explicit MessageReceiverRegistration(QObject *receiver) : m_receiver(receiver) { registerMessageReceiver(receiver); }
    ~MessageReceiverRegistration() { unregisterMessageReceiver(m_receiver); }
    MessageReceiverRegistration(const MessageReceiverRegistration &) = delete;
    MessageReceiverRegistration &operator=(const MessageReceiverRegistration &) = delete;

private:
    QObject *m_receiver;
};

} // namespace oi
