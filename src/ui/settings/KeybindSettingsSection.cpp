/*
 * Builds the shortcut settings panel from the fixed action table, one labelled KeybindRecorder row
 * per action. Each row is seeded from the keybinds read from the settings at construction. A
 * recorder's delivered signal goes to deliver, which passes the change to the keybind service,
 * updates the local copy in bindings_ and only then shows it on the recorder. recorders_ maps
 * action ids to their rows for that lookup.
 */
#include "KeybindSettingsSection.h"

#include "KeybindRecorder.h"
#include "SectionParts.h"
#include "ShortcutSupportNotice.h"
#include "core/overlay/KeybindService.h"
#include "core/settings/SettingsService.h"
#include "ui/style/InfoBox.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kaleidra {

const QList<KeybindSettingsSection::Action>& KeybindSettingsSection::actions() {
    // A function-local static, built once on the first call and shared by every section. The ids
    // are the keys passed to the keybind map and the service.
    static const QList<Action> list = {
        {"mute", "Mutear/Desmutear Micrófono"},
        {"leave", "Salir de la Escena"},
        {"lock", "Bloquear/Desbloquear Escena"},
        {"hide", "Ocultar/Mostrar Overlay"},
        {"ptt", "Pulsar para hablar (mantener)"},
    };
    return list;
}

KeybindSettingsSection::KeybindSettingsSection(SettingsService& settings, KeybindService& keybinds, QWidget* parent)
    : QWidget(parent), keybinds_(keybinds), bindings_(settings.getKeybinds()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(settingsui::heading(QStringLiteral("Atajos de Teclado (Globales)"), this));
    // Hidden until the main window says its desktop has no global shortcuts.
    notice_ = new ShortcutSupportNotice(true, this);
    layout->addWidget(notice_);
    auto* box = new settingsui::Box(this);
    const QList<Action>& list = actions();
    for (int i = 0; i < list.size(); ++i) {
        const QString id = QString::fromUtf8(list[i].id);
        const QString label = QString::fromUtf8(list[i].label);
        // Separators go only between rows, so n actions give n - 1 lines.
        if (i > 0) box->content()->addWidget(settingsui::separator(box));
        auto* row = new QHBoxLayout();
        row->setContentsMargins(12, 8, 8, 8);
        row->setSpacing(8);
        row->addWidget(makeThemedLabel(label, 10, QFont::Normal, QPalette::WindowText, box), 1);
        auto* recorder = new KeybindRecorder(label, box);
        recorder->setRecord(bindings_.record(id));
        connect(recorder, &KeybindRecorder::delivered, this,
                [this, id](const std::optional<HotkeyRecord>& record) { deliver(id, record); });
        row->addWidget(recorder);
        box->content()->addLayout(row);
        recorders_.append({id, recorder});
    }
    layout->addWidget(box);
}

void KeybindSettingsSection::setShortcutsSupported(bool supported) { notice_->setSupported(supported); }

KeybindRecorder* KeybindSettingsSection::recorder(const QString& action) const {
    for (const auto& [id, recorder] : recorders_) {
        if (id == action) return recorder;
    }
    return nullptr;
}

void KeybindSettingsSection::deliver(const QString& action, const std::optional<HotkeyRecord>& record) {
    // The service is told first; the local map and the recorder only mirror what was sent. A null
    // record removes the entry rather than storing an empty one.
    keybinds_.updateKeybind(action, record);
    if (record) {
        bindings_.set(action, record);
    } else {
        bindings_.remove(action);
    }
    // The recorder shows the new binding only here, since it does not update itself on delivery.
    // An action id with no row finds no recorder and is skipped.
    if (KeybindRecorder* r = recorder(action)) r->setRecord(record);
}

}  // namespace kaleidra
