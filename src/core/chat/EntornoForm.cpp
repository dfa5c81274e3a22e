/*
 * Holds the Entornos form's state and turns it into an EntornoMessage once an audience and a
 * postal code are both present.
 */
#include "core/chat/EntornoForm.h"

namespace kaleidra {

void EntornoForm::chooseAudience(const QString& label) {
    if (EntornoMessage::audienceFor(label)) audience_ = label;
}

// Both error flags are recomputed on every call, so fixing one clears its flag on the next try. On
// error the form stays open and keeps its text.
std::optional<EntornoMessage> EntornoForm::enviar() {
    const QString text = text_.trimmed();
    const std::optional<QString> postal = EntornoMessage::extraerPostal(text);
    const std::optional<EntornoMessage::Audience> audience =
        audience_ ? EntornoMessage::audienceFor(*audience_) : std::nullopt;
    audienceError_ = !audience;
    postalError_ = !postal;
    if (audienceError_ || postalError_) return std::nullopt;
    EntornoMessage message{audience->label, text, *postal, audience->teams};
    open_ = false;
    text_.clear();
    audience_.reset();
    return message;
}

}  // namespace kaleidra
