#pragma once

#include "core/chat/EntornoMessage.h"

#include <QString>

#include <optional>

namespace kaleidra {

// The Entornos tab's form: "Alertar a" (one of the four audiences), the text that
// must name "postal NNN", and the two errors. Cancelling keeps what was typed.
class EntornoForm {
public:
    static constexpr int kMaxLength = 350;

    bool isOpen() const { return open_; }
    const QString& text() const { return text_; }
    const std::optional<QString>& audience() const { return audience_; }
    bool audienceError() const { return audienceError_; }
    bool postalError() const { return postalError_; }

    void open() { open_ = true; }
    // Back to the list; the text and the audience stay for the next opening.
    void cancel() { open_ = false; }
    void setText(const QString& text) { text_ = text.left(kMaxLength); }
    // An unknown label chooses nothing.
    void chooseAudience(const QString& label);

    // `enviar`: the entorno to send, or none when an error is now shown. A sent
    // form closes, empties its text and forgets the audience.
    std::optional<EntornoMessage> enviar();

private:
    bool open_ = false;
    QString text_;
    std::optional<QString> audience_;
    bool audienceError_ = false;
    bool postalError_ = false;
};

}  // namespace kaleidra
