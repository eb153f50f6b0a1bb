#pragma once

#include <QString>
#include <stdexcept>

// Why the audio core could not open or play a source. The kind lets the interface pick its own
// words; the text is the technical reason, for logs and reports.
class AudioCoreError : public std::runtime_error {
public:
    enum class Kind {
        // The file does not exist, or the download behind it failed (a 404 among others).
        unreadable,
        // Bytes arrived, but they are no audio the decoders understand.
        notAudio,
        // No output device, or the sink would not start.
        noOutput,
    };

    AudioCoreError(Kind kind, const QString &reason)
        : std::runtime_error(reason.toStdString())
        , m_kind(kind)
        , m_reason(reason) {}
    Kind kind() const { return m_kind; }
    QString reason() const { return m_reason; }

private:
    Kind m_kind;
    QString m_reason;
};
