#pragma once

#include <QWidget>

#include <functional>

namespace kaleidra {

class PreferencesStore;

// The age gate shown once, before the login page: confirming is remembered for
// this user; declining ends the program.
class AgeVerificationPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPreferenceKey = "age_verified_dev";
    using ExitProcess = std::function<void(int code)>;

    // `exitProcess` ends the program (the default quits the event loop with the code).
    AgeVerificationPage(PreferencesStore& store, std::function<void()> onConfirmed, QWidget* parent = nullptr,
                        ExitProcess exitProcess = {});

    // Asynchronous: the stored flag (reloaded first), false when absent; `done`
    // runs later from the event loop, never once `context` is gone.
    static void hasVerifiedAge(PreferencesStore& store, QObject* context, std::function<void(bool)> done);
    static void setAgeVerified(PreferencesStore& store);

    void _onYesPressed();
    void _onNoPressed();

private:
    PreferencesStore& store_;
    std::function<void()> onConfirmed_;
    ExitProcess exitProcess_;
};

}  // namespace kaleidra
