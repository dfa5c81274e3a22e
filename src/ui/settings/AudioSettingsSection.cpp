/*
 * Builds the audio settings section as one vertical column. The column holds the device drop-downs
 * with counted titles, the voice mode and push-to-talk tail, the input level label and bar, the
 * test toggle and its note, three device-status notes, and the troubleshooting buttons. The
 * section is passive: setters draw the state they are given, blocking signals where a value is
 * pushed back in, and user actions leave only through the section's signals. Which note shows
 * depends on two stored facts, the device status and whether the input list is empty, and
 * showDeviceNote combines them whenever either changes. The constructor ends by calling each
 * setter once, so every widget starts in a consistent state.
 */
#include "AudioSettingsSection.h"

#include "DeviceComboBox.h"
#include "LevelMeterBar.h"
#include "SectionParts.h"
#include "core/settingswindow/LevelMeter.h"
#include "ui/style/Buttons.h"
#include "ui/style/Fonts.h"
#include "ui/style/InfoBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kaleidra {

namespace {
// Shared colours: blue and red mark the idle and running test button, and the notes use green,
// orange or blue by their meaning.
const QColor kBlue(0xFF2196F3);
const QColor kRed(0xFFE53935);
const QColor kGreen(0xFF66BB6A);
const QColor kOrange(0xFFFFA726);

// A line of coloured text with an icon before it.
QWidget* note(Icon icon, const QString& text, const QColor& color, QWidget* parent) {
    // The icon is top-aligned and the label takes the stretch, so if the text grows taller the
    // icon stays by its first line.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(settingsui::iconLabel(icon, 16, row, color), 0, Qt::AlignTop);
    layout->addWidget(makeLabel(text, 9.5, QFont::Normal, color, row), 1);
    return row;
}
}  // namespace

AudioSettingsSection::AudioSettingsSection(Scheduler& scheduler, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(settingsui::heading(QStringLiteral("Audio"), this));

    inputTitle_ = makeThemedLabel(QString(), 10, QFont::DemiBold, QPalette::WindowText, this);
    layout->addWidget(inputTitle_);
    inputs_ = new DeviceComboBox(QStringLiteral("Seleccionar micrófono"), this);
    inputs_->setAccessibleName(QStringLiteral("Micrófono"));
    layout->addWidget(inputs_);

    outputTitle_ = makeThemedLabel(QString(), 10, QFont::DemiBold, QPalette::WindowText, this);
    layout->addWidget(outputTitle_);
    outputs_ = new DeviceComboBox(QStringLiteral("Seleccionar salida de audio"), this);
    outputs_->setAccessibleName(QStringLiteral("Auriculares / Salida"));
    layout->addWidget(outputs_);

    // How the microphone opens: always, or while the push-to-talk combination is held.
    auto* modeLabel = makeThemedLabel(QStringLiteral("Modo de voz"), 10, QFont::DemiBold, QPalette::WindowText, this);
    layout->addWidget(modeLabel);
    voiceMode_ = new QComboBox(this);
    // Screen readers on Linux read a drop-down by its value and its label.
    modeLabel->setBuddy(voiceMode_);
    voiceMode_->setFont(Fonts::ui(10));
    voiceMode_->setMinimumHeight(36);
    voiceMode_->addItem(QStringLiteral("Voz abierta"));
    voiceMode_->addItem(QStringLiteral("Pulsar para hablar"));
    voiceMode_->setAccessibleName(QStringLiteral("Modo de voz"));
    layout->addWidget(voiceMode_);
    auto* tailRow = new QHBoxLayout();
    auto* tailLabel = makeThemedLabel(QStringLiteral("Margen al soltar (pulsar para hablar)"), 10, QFont::Normal,
                                      QPalette::WindowText, this);
    tailRow->addWidget(tailLabel, 1);
    tail_ = new QSpinBox(this);
    // The upper bound comes from SettingsService, so the spin box cannot offer a tail above the
    // service's maximum.
    tail_->setRange(0, int(SettingsService::kMaxPushToTalkTailMs));
    tail_->setSingleStep(50);
    tail_->setSuffix(QStringLiteral(" ms"));
    // With keyboard tracking off, valueChanged fires only on Enter, focus loss or the arrows.
    // Typing "250" therefore emits one tailChosen(250), not 2, 25 and 250.
    tail_->setKeyboardTracking(false);
    tail_->setFont(Fonts::ui(10));
    tail_->setMinimumHeight(32);
    tail_->setAccessibleName(QStringLiteral("Margen al soltar"));
    tail_->setToolTip(QStringLiteral("El micrófono sigue abierto este tiempo tras soltar la tecla, "
                                     "para no cortar la última sílaba"));
    // The spin box's inner line edit gets the same accessible name, so a tool that lands on the
    // text field reads it too. findChild may return null, hence the check.
    if (auto* field = tail_->findChild<QLineEdit*>()) field->setAccessibleName(tail_->accessibleName());
    tailLabel->setBuddy(tail_);
    tailRow->addWidget(tail_);
    layout->addLayout(tailRow);

    auto* levelRow = new QHBoxLayout();
    levelRow->addWidget(makeThemedLabel(QStringLiteral("Nivel de entrada"), 10, QFont::DemiBold,
                                        QPalette::WindowText, this), 1);
    // Left without a colour here, because setLevel sets it from the level's band each time.
    level_ = makeLabel(QString(), 10, QFont::Bold, QColor(), this, Qt::AlignRight | Qt::AlignVCenter);
    level_->setAccessibleName(QStringLiteral("Nivel de entrada"));
    levelRow->addWidget(level_);
    layout->addSpacing(4);
    layout->addLayout(levelRow);
    meter_ = new LevelMeterBar(scheduler, this);
    layout->addWidget(meter_);

    test_ = Button::filled(QStringLiteral("Probar Audio"), Icon::PlayArrow, this);
    test_->setMinimumHeight(40);
    test_->setColors(kBlue, Qt::white);
    layout->addSpacing(4);
    layout->addWidget(test_);
    testNote_ = note(Icon::CheckCircle,
                     QStringLiteral("Habla por el micrófono. Deberías escucharte en los auriculares."), kGreen, this);
    layout->addWidget(testNote_);
    noInputs_ = note(Icon::WarningAmber, QStringLiteral("No se encontraron micrófonos. Conecta uno y reinicia."),
                     kOrange, this);
    layout->addWidget(noInputs_);
    readingDevices_ = note(Icon::Search, QStringLiteral("Buscando dispositivos de audio…"), kBlue, this);
    layout->addWidget(readingDevices_);
    unreadableDevices_ = note(Icon::WarningAmber,
                              QStringLiteral("No se pueden leer los dispositivos de audio: el servidor de sonido "
                                             "(PulseAudio o PipeWire) no responde. Revisa que esté en marcha."),
                              kOrange, this);
    layout->addWidget(unreadableDevices_);

    layout->addSpacing(4);
    layout->addWidget(settingsui::separator(this));
    layout->addSpacing(4);
    layout->addWidget(makeThemedLabel(QStringLiteral("Solución de problemas"), 10, QFont::DemiBold,
                                      QPalette::WindowText, this));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    auto* diagnostics = Button::outlined(QStringLiteral("Diagnóstico"), Icon::Build, this);
    auto* reset = Button::outlined(QStringLiteral("Restablecer"), Icon::Restore, this);
    diagnostics->setMinimumHeight(36);
    reset->setMinimumHeight(36);
    buttons->addWidget(diagnostics, 1);
    buttons->addWidget(reset, 1);
    layout->addLayout(buttons);

    connect(inputs_, &DeviceComboBox::deviceChosen, this, &AudioSettingsSection::inputChanged);
    connect(outputs_, &DeviceComboBox::deviceChosen, this, &AudioSettingsSection::outputChanged);
    // Index 1 is "Pulsar para hablar", in the order added above, and every other index maps to
    // Open. activated fires only on a user's choice.
    connect(voiceMode_, &QComboBox::activated, this, [this](int index) {
        emit voiceModeChosen(index == 1 ? VoiceMode::PushToTalk : VoiceMode::Open);
    });
    // The spin box's int milliseconds widen to the double that tailChosen carries.
    connect(tail_, &QSpinBox::valueChanged, this, [this](int ms) { emit tailChosen(ms); });
    connect(test_, &QPushButton::clicked, this, &AudioSettingsSection::testToggled);
    connect(diagnostics, &QPushButton::clicked, this, &AudioSettingsSection::diagnosticsRequested);
    connect(reset, &QPushButton::clicked, this, &AudioSettingsSection::resetRequested);

    // Start with no devices, a zero level and the default voice settings. Because status_ starts
    // as Listed, the empty list first shows the no-microphones note.
    setInputs({}, std::nullopt);
    setOutputs({}, std::nullopt);
    setLevel(0.0);
    setVoiceSettings(VoiceMode::Open, SettingsService::kDefaultPushToTalkTailMs);
    // running_ is set to true first, so setTestRunning(false) passes its early return and actually
    // applies the idle text, glyph and colours and hides testNote_.
    running_ = true;
    setTestRunning(false);
}

void AudioSettingsSection::setInputs(const QList<AudioInputDevice>& devices, const std::optional<QString>& selectedId) {
    // The title counts the devices: three microphones read "Micrófono (3)", and none reads
    // "Micrófono (0)".
    inputTitle_->setText(QStringLiteral("Micrófono (%1)").arg(devices.size()));
    inputs_->setDevices(devices, selectedId);
    // Stored so the no-microphones note can be recomputed when only the status changes later.
    noInputDevices_ = devices.isEmpty();
    showDeviceNote();
}

void AudioSettingsSection::setDeviceStatus(SettingsWindowState::DeviceStatus status) {
    status_ = status;
    showDeviceNote();
}

void AudioSettingsSection::showDeviceNote() {
    using Status = SettingsWindowState::DeviceStatus;
    // At most one note shows. The no-microphones warning needs a successful listing with an empty
    // list, so status Reading with an empty list shows only the reading note.
    noInputs_->setVisible(status_ == Status::Listed && noInputDevices_);
    readingDevices_->setVisible(status_ == Status::Reading);
    unreadableDevices_->setVisible(status_ == Status::Unreadable);
}

QString AudioSettingsSection::deviceNote() const {
    // Checked in this order, and the first visible note wins. isVisibleTo(this) ignores whether
    // the section itself is on screen. note() adds the text label after the icon, so the last
    // QLabel found holds the text.
    for (QWidget* note : {noInputs_, readingDevices_, unreadableDevices_}) {
        if (note->isVisibleTo(this)) return note->findChildren<QLabel*>().last()->text();
    }
    return {};
}

void AudioSettingsSection::setOutputs(const QList<AudioOutputDevice>& devices,
                                      const std::optional<QString>& selectedId) {
    outputTitle_->setText(QStringLiteral("Auriculares / Salida (%1)").arg(devices.size()));
    outputs_->setDevices(devices, selectedId);
}

void AudioSettingsSection::setLevel(double level) {
    // The label shows levelmeter's percent followed by "%" and is coloured by the level's band,
    // while the bar gets the raw level.
    level_->setText(QString::number(levelmeter::percent(level)) + QLatin1Char('%'));
    setTextColor(level_, levelmeter::bandColor(levelmeter::band(level)));
    meter_->setLevel(level);
}

void AudioSettingsSection::setVoiceSettings(VoiceMode mode, double tailMs) {
    // Both blockers stop stored settings that are pushed in from coming back out as
    // voiceModeChosen or tailChosen, since setValue emits valueChanged.
    const QSignalBlocker modeBlock(voiceMode_);
    const QSignalBlocker tailBlock(tail_);
    voiceMode_->setCurrentIndex(mode == VoiceMode::PushToTalk ? 1 : 0);
    // qRound turns, for example, 249.6 into 250, and the spin box also clamps the value to its
    // range.
    tail_->setValue(qRound(tailMs));
}

QString AudioSettingsSection::levelText() const { return level_->text(); }

void AudioSettingsSection::setTestRunning(bool running) {
    // Repeating the current state does nothing, so the button is only restyled on an actual
    // change.
    if (running == running_) return;
    running_ = running;
    test_->setText(running ? QStringLiteral("Detener prueba") : QStringLiteral("Probar Audio"));
    // The accessible name follows the visible text, so a screen reader announces the button's
    // current action.
    test_->setAccessibleName(test_->text());
    test_->setGlyph(running ? Icon::Stop : Icon::PlayArrow);
    test_->setColors(running ? kRed : kBlue, Qt::white);
    testNote_->setVisible(running);
}

}  // namespace kaleidra
